// The picture on the screen: the display bitmap and palette built from the
// picture, the painter, scrolling, window fitting, and the load and save
// commands of the main window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/pm.h"
#include "work/file_names.h"

struct DisplayBitmap {
  HBITMAP bitmap = NULLHANDLE;
  HDC memory_dc = NULLHANDLE;  // the memory path's device context and
  HPS memory_ps = NULLHANDLE;  // presentation space, or none on the palette path
  HPAL palette = NULLHANDLE;
  LONG width = 0;
  LONG height = 0;
};

extern DisplayBitmap display_bitmap;
extern bool palette_in_use;

// Builds the bitmap from the picture (0 without pixels); releases it.
int build_display_bitmap(HAB hab, HWND client, DisplayBitmap& dbm);
void release_display_bitmap(HAB hab, HWND client, DisplayBitmap& dbm);
// A palette of the picture's colours, selected and realized (4 and 8 bits only).
int create_picture_palette(const BITMAPINFO2* info);
// WM_REALIZEPALETTE; true when handled (result 0, no default processing).
bool realize_picture_palette(HWND client);

// View state.
extern LONG client_cx, client_cy;
extern LONG scroll_x, scroll_y;
extern bool hscroll_needed, vscroll_needed;
extern bool hscroll_shown, vscroll_shown;
extern bool erase_pending;
extern bool fitting_window;

void paint_picture(HWND client, const RECTL& update);
void size_client(HWND client, LONG cx, LONG cy);
// WM_HSCROLL / WM_VSCROLL; false for a command that is not handled (result 0).
bool scroll_client(HWND client, bool vertical, USHORT command, SHORT slider_position);
void update_scroll_bars();
void show_scroll_bars();
// No picture shown: neither bar is needed, both leave the frame.
void remove_scroll_bars();
void fit_window(HWND client);
// Both scroll positions and the bars' positions back to 0 (a new picture).
void reset_scroll_positions();

// The load sequence of the Open command and the slideshow.
extern std::string load_path;
extern uint16_t format_code;
// 0 when nothing was loaded and nothing changed, else show_loaded_picture's result.
int open_and_load(HAB hab, HWND client, DisplayBitmap& dbm);
int show_loaded_picture(HAB hab, HWND client, DisplayBitmap& dbm);

// The Save command: 0 when the Save As dialog was cancelled, else 1.
extern std::string save_path;
extern uint16_t save_format;
int save_picture(HAB hab, HWND client, DisplayBitmap& dbm);

// Files dropped on the window (DM_DROPFILES): one opens as File > Open
// would, several start a slideshow as the command line does; ignored while a
// job or a slideshow runs.
void open_dropped_files(HWND client, ULONG drop);

// The Delete command.
void delete_shown_file(HWND client);
