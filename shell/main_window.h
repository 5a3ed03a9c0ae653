// The main window's handles and helpers that the editing commands use: the
// program's title, the anchor block, the frame and client windows, the
// window's presentation space, the pointers, the scroll bars, the title bar,
// dialog centring and the slider set-up.
#pragma once

#include "platform/core/pm.h"

constexpr const char* PROGRAM_TITLE = "LUMIVU";

extern HAB window_hab;
extern HWND frame_window;
extern HWND client_window;
extern HWND horizontal_scroll_bar, vertical_scroll_bar;
extern HPOINTER arrow_pointer, wait_pointer;
extern HPS window_ps;

void update_title(HWND frame);
void center_window(HWND window, HWND reference);

void setup_slider(HWND dlg, USHORT slider_id, int shaft_factor, int tick1_step, int tick1_size, int tick2_step,
                  int tick2_size, int detent_step, int first_value, int value_step, int text_step,
                  const char* font);
