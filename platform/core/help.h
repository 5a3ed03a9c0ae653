// The help manager's side for the screen and the test driver: what a help
// window shows, and F1 from the menu. Private to the platform libraries.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pm.h"

struct HelpView {
  uint16_t panel = 0;  // the panel shown; 0 while the help window is hidden
  std::string panel_title;
  std::string body;  // the panel's text with its [[N|text]] links
  std::vector<std::pair<uint16_t, std::string>> contents;
  uint64_t serial = 0;  // changes whenever another panel is shown
};

// What help window `help_window` shows; false when it is not a help window.
bool help_window_view(HWND help_window, HelpView* out);

// F1 with `item` highlighted in the menu of `frame` (0: no item, help for the
// window itself). Runs on the thread of the frame's help instance.
void help_for_item(HWND frame, USHORT item);
