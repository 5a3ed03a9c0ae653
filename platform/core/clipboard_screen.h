// The seam between the clipboard store and the system clipboard of a screen.
#pragma once

#include "pm.h"

struct ClipboardScreen {
  // The store took a bitmap: show it on the system clipboard (a copy of its
  // pels; must not block).
  void (*put)(HBITMAP hbm);
  // A new bitmap of the picture another program put on the system clipboard
  // since the store's own, or 0. May wait for the screen's thread.
  HBITMAP (*take)();
};

void clipboard_set_screen(const ClipboardScreen& screen);
