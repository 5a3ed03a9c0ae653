// The editing commands of the main window, as the window procedure and the
// view call them: the crop selection and Crop, Rotate and the flips, the
// colour adjustments and Grayscale, Resize. All run on the window thread.
#pragma once

#include <cstdint>

#include "platform/core/pm.h"

// ---------------------------------------------------------------- crop selection
// The box as drawn (client coordinates), the pixels Crop keeps (picture
// coordinates, inclusive: xLeft = left column, yBottom = bottom row, xRight =
// right column, yTop = top row), and whether a box is there.
extern RECTL selection_rect;
extern RECTL crop_rect;
extern bool selection_exists;

void clear_selection();
// Button 1 pressed at `start` on the client: follows the mouse until the
// button is released (scrolling while the pointer is outside the window) and
// leaves the selection, if the box is not empty.
void track_selection(HWND client, HPS ps, HAB hab, POINTL start);
// Inverts the box and its size label; drawn twice it is gone.
void draw_selection(HPS ps);
// The view scrolled by `step` rows (vertical) or columns: the box is erased
// and moved with the picture (the repaint draws it again).
void selection_scrolled(bool vertical, LONG step);
// The client changed size: the box is drawn from crop_rect again.
void selection_client_sized();
// Cuts the picture to crop_rect: 1, or 0 when memory ran out (after saying so).
int crop_picture();

// ---------------------------------------------------------------- rotate and flip
// 90 degrees clockwise into a new buffer: 1, or 0 when memory ran out (all
// four unchanged).
int rotate_picture(uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t& stride, uint32_t bit_count);
// In place: left-right, or top-bottom when `vertical`.
void flip_picture(uint8_t* pixels, const BITMAPINFOHEADER2& header, uint32_t width, uint32_t height,
                  uint32_t stride, bool vertical);

// ---------------------------------------------------------------- colour
void grayscale_picture(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride);
// Set before RGBHSVDLGPROC opens: HSV (dialog 7) or balance (dialog 6).
extern bool adjust_hsv_mode;
// Slider notifications are ignored while the dialog sets its sliders up; the
// Contrast command sets it before its dialog opens.
extern bool adjust_initialising;
MRESULT RGBHSVDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT CONTRASTDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---------------------------------------------------------------- resize
// Nearest-neighbour to width x height: 1, or 0 when memory ran out (after a
// message box owned by `owner`; the picture is unchanged).
int resize_picture(HWND owner, uint32_t width, uint32_t height);
MRESULT RESIZEDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---------------------------------------------------------------- the commands
void crop_command(HWND client);
void rotate_command(HWND client);
void flip_command(HWND client, bool vertical);
// HSV Adjustment, Color Balance or Contrast Enhancement by its command id.
void color_adjust_command(HWND client, USHORT command);
void grayscale_command(HWND client);
void resize_command(HWND client);
