// The seam between the window core and the graphics code: every window has a
// 32-bit pixel surface (0x00RRGGBB) that presentation spaces on the window
// draw into. Rows count from the bottom (row 0) as everywhere in the core;
// in memory the top row comes first, as the screen shows it, so the screen
// reads a surface as it is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pm.h"

struct SurfaceView {
  uint32_t* pixels;  // row 0 (the bottom row), x left to right
  ptrdiff_t stride;  // pels from a row to the one above: -cx
  LONG cx, cy;
  uint32_t* row(LONG y) const { return pixels + y * stride; }
};

// Window core side (windows.cpp). Locks the core and gives the window's
// surface; false for an unknown window. Every lock is paired with an unlock,
// which tells the screen mirror about the changed rectangle (null = none).
bool core_lock_surface(HWND hwnd, SurfaceView* view);
void core_unlock_surface(HWND hwnd, const RECTL* changed);

// Graphics side (gpi.cpp). A presentation space that draws into a window's
// surface, clipped to `clip` when given (window coordinates); used by
// WinGetPS, WinBeginPaint and GpiCreatePS on a window DC.
HPS gpi_create_window_ps(HWND hwnd, const RECTL* clip);
void gpi_destroy_window_ps(HPS hps);
// WinBeginPaint with the program's own PS: drawing is limited to the update
// rectangle (within any clip the PS has) until the paint ends, as a paint
// PS would be. False for an unknown PS.
bool gpi_begin_paint_clip(HPS hps, const RECTL& update);
void gpi_end_paint_clip(HPS hps);
HWND gpi_ps_window(HPS hps);
