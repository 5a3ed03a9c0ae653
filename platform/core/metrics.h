// The one source of the screen's metrics: its size, the decoration around
// windows and the dialog font. Fixed defaults headless (a 1024 x 768 screen);
// the screen backend sets what the real screen and decoration measure.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pm.h"

struct ScreenMetrics {
  LONG screen_cx = 1024, screen_cy = 768;
  LONG titlebar_cy = 20;  // 0 where no window manager draws title bars
  LONG menu_cy = 20;
  LONG size_border = 4;  // sizing border of frames, each side
  LONG dlg_border = 4;   // dialog border, each side
  LONG vscroll_cx = 16, hscroll_cy = 16;
  LONG char_cx = 8, char_cy = 16;  // dialog font: a dialog unit is char_cx / 4 by char_cy / 8
  // The menu bar: each item is its text and menu_item_pad wide, the bar
  // menu_bar_pad wider than its items; text in pels of ' ' to '~' in the
  // menu font (0: char_cx), other characters char_cx.
  LONG menu_item_pad = 16, menu_bar_pad = 8;
  std::array<uint8_t, 95> text_advance{};
};

ScreenMetrics metrics_get();
void metrics_set(const ScreenMetrics& m);
// The screen's pointer position on the desktop (origin bottom-left) for
// WinQueryPointerPos; may wait for the screen's thread. Headless there is
// none and the position reads 0, 0.
using PointerQuery = void (*)(POINTL* pt);
void metrics_set_pointer_query(PointerQuery query);
// A menu text's width in pels ('~' marks a mnemonic and takes no room).
LONG metrics_text_cx(const ScreenMetrics& m, const std::string& text);
// Dialog units to pixels.
LONG metrics_dlg_x(const ScreenMetrics& m, LONG units);
LONG metrics_dlg_y(const ScreenMetrics& m, LONG units);
