// The crop selection: the rubber band dragged with button 1 (its own mouse
// loop, scrolling while the pointer is outside the window), drawn by
// inversion with its size in the middle, kept in window and picture
// coordinates, and the crop itself.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "edit/edit.h"
#include "edit/edit_internal.h"
#include "edit/pixels.h"
#include "picture/memory.h"
#include "picture/picture.h"
#include "platform/core/gpi.h"
#include "shell/display.h"
#include "shell/main_window.h"
#include "work/worker.h"

RECTL selection_rect;
RECTL crop_rect;
bool selection_exists;

namespace {

// Columns the view scrolls in one pass of the drag while the pointer is
// outside the window.
constexpr LONG kDragScroll = 5;

bool empty_rect(const RECTL& r) { return r.xRight <= r.xLeft || r.yTop <= r.yBottom; }

LONG picture_w() { return static_cast<LONG>(picture.width); }
LONG picture_h() { return static_cast<LONG>(picture.height); }

// Picture row shown at window y is y + k.
LONG row_offset() { return picture_h() - scroll_y - client_cy; }

// The view's position and its scroll bar's, moved by the drag.
void set_scroll(bool vertical, LONG position) {
  (vertical ? scroll_y : scroll_x) = position;
  WinSendMsg(vertical ? vertical_scroll_bar : horizontal_scroll_bar, SBM_SETPOS, MPFROMSHORT(position), MPVOID);
}

// One pass of the drag with the pointer at (x, y): the box from the anchor to
// the pointer, the view scrolled when the pointer is outside the window, the
// box kept on the picture. True when the view scrolled.
bool drag_pass(HWND client, HPS ps, POINTL& anchor, LONG x, LONG y) {
  draw_selection(ps);
  RECTL& r = selection_rect;
  r = {std::min(anchor.x, x), std::min(anchor.y, y), std::max(anchor.x, x), std::max(anchor.y, y)};
  const LONG W = picture_w(), H = picture_h(), cx = client_cx, cy = client_cy;
  LONG hstep = 0, vstep = 0;
  if (x < 0) {
    r.xLeft = 0;
    hstep = W < cx ? 0 : scroll_x < kDragScroll ? -scroll_x : -kDragScroll;
    r.xRight -= hstep;
  } else if (x > cx) {
    r.xRight = cx - 1;
    hstep = W < cx ? 0 : scroll_x + cx + kDragScroll > W ? W - cx - scroll_x : kDragScroll;
    r.xLeft -= hstep;
  }
  anchor.x -= hstep;
  if (y > cy) {
    r.yTop = cy - 1;
    vstep = H < cy ? 0 : scroll_y < kDragScroll ? -scroll_y : -kDragScroll;
    r.yBottom += vstep;
  } else if (y < 0) {
    r.yBottom = 0;
    vstep = H < cy ? 0 : cy + scroll_y + kDragScroll > H ? H - cy - scroll_y : kDragScroll;
    r.yTop += vstep;
  }
  anchor.y += vstep;
  if (hstep) set_scroll(false, scroll_x + hstep);
  if (vstep) set_scroll(true, scroll_y + vstep);
  if (hstep || vstep) {
    const RECTL whole = {0, 0, cx, cy};
    paint_picture(client, whole);
  }
  if (scroll_x + r.xLeft < 0) r.xLeft = 0;
  if (scroll_x + r.xRight > W) r.xRight = W - scroll_x;
  if (scroll_y + r.yTop < 0) r.yTop = 0;
  if (H < cy && r.yBottom < cy - H) r.yBottom = cy - H;
  draw_selection(ps);
  return hstep != 0 || vstep != 0;
}

LONG position_x(const QMSG& m) { return static_cast<SHORT>(SHORT1FROMMP(m.mp1)); }
LONG position_y(const QMSG& m) { return static_cast<SHORT>(SHORT2FROMMP(m.mp1)); }

// Waits for the next mouse message of the client. False when the queue ended.
bool next_mouse_message(HAB hab, HWND client, QMSG* m) {
  for (;;) {
    if (!WinWaitMsg(hab, WM_MOUSEFIRST, WM_MOUSELAST)) return false;
    if (WinPeekMsg(hab, m, client, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) return true;
    // A mouse message for another window of this thread: dropped, so the
    // wait does not find it again.
    QMSG other;
    WinPeekMsg(hab, &other, NULLHANDLE, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE);
  }
}

}  // namespace

void clear_selection() {
  selection_rect = {0, 0, 0, 0};
  selection_exists = false;
}

void track_selection(HWND client, HPS ps, HAB hab, POINTL start) {
  WinSetCapture(HWND_DESKTOP, client);
  draw_selection(ps);
  POINTL anchor = start;
  selection_rect = {start.x, start.y, start.x, start.y};
  QMSG current;
  bool released = false;
  while (!released && next_mouse_message(hab, client, &current)) {
    for (;;) {
      const LONG x = position_x(current), y = position_y(current);
      const bool scrolled = drag_pass(client, ps, anchor, x, y);
      if (current.msg == WM_BUTTON1UP) {
        released = true;
        break;
      }
      if (x >= 0 && x <= client_cx && y >= 0 && y <= client_cy) break;
      // Outside: the newest pointer position, without waiting.
      QMSG queued;
      if (WinPeekMsg(hab, &queued, client, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
        if (queued.msg == WM_BUTTON1UP) {
          released = true;
          break;
        }
        if (queued.msg == WM_MOUSEMOVE) current = queued;
      }
      if (!scrolled) break;
    }
  }
  const RECTL& r = selection_rect;
  const LONG k = row_offset();
  crop_rect = {std::max<LONG>(scroll_x + r.xLeft, 0), std::max<LONG>(r.yBottom + k - 1, 0),
               std::min<LONG>(scroll_x + r.xRight - 1, picture_w() - 1),
               std::min<LONG>(r.yTop + k, picture_h() - 1)};
  WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  selection_exists = !empty_rect(selection_rect);
}

void draw_selection(HPS ps) {
  const RECTL r = selection_rect;
  if (empty_rect(r)) return;
  GpiSetMix(ps, FM_INVERT);
  const POINTL top_left = {r.xLeft, r.yTop}, bottom_right = {r.xRight, r.yBottom};
  GpiMove(ps, &top_left);
  GpiBox(ps, DRO_OUTLINE, &bottom_right, 0, 0);
  GpiSetMix(ps, FM_DEFAULT);
  GpiSetLineWidth(ps, LINEWIDTH_THICK);

  // The size Crop will produce (before its clamps).
  char label[32];
  std::snprintf(label, sizeof label, "%ldx%ld", static_cast<long>(r.xRight - r.xLeft),
                static_cast<long>(r.yTop - r.yBottom + 2));
  const LONG length = static_cast<LONG>(std::strlen(label));
  POINTL box[TXTBOX_COUNT];
  if (!GpiQueryTextBox(ps, length, label, TXTBOX_COUNT, box)) return;
  const LONG tw = box[TXTBOX_BOTTOMRIGHT].x - box[TXTBOX_BOTTOMLEFT].x;
  const LONG th = box[TXTBOX_TOPLEFT].y - box[TXTBOX_BOTTOMLEFT].y;
  if (tw <= 0 || th <= 0) return;

  // White text on black in a memory bitmap, exclusive-ored into the window:
  // the glyphs invert what is under them, and a second drawing restores it.
  HDC dc = DevOpenDC(window_hab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
  SIZEL page = {0, 0};
  HPS memory_ps = dc ? GpiCreatePS(window_hab, dc, &page, PU_PELS | GPIA_ASSOC) : NULLHANDLE;
  BITMAPINFOHEADER2 header{};
  if (picture.info) header = picture.info->hdr;
  header.cbFix = sizeof header;
  header.cPlanes = 1;
  header.cx = static_cast<ULONG>(tw);
  header.cy = static_cast<ULONG>(th);
  header.cBitCount = 24;
  HBITMAP bitmap = memory_ps ? GpiCreateBitmap(memory_ps, &header, 0, nullptr, nullptr) : NULLHANDLE;
  if (bitmap) {
    GpiSetBitmap(memory_ps, bitmap);
    GpiSetColor(memory_ps, CLR_WHITE);
    const POINTL origin = {0, 0};
    GpiCharStringAt(memory_ps, &origin, length, label);
    const LONG x = (r.xLeft + r.xRight - tw) / 2, y = (r.yTop + r.yBottom - th) / 2;
    const POINTL points[3] = {{x, y}, {x + tw, y + th}, {0, 0}};
    GpiBitBlt(ps, memory_ps, 3, points, ROP_SRCINVERT, BBO_IGNORE);
    GpiSetBitmap(memory_ps, NULLHANDLE);
    GpiDeleteBitmap(bitmap);
  }
  if (memory_ps) {
    GpiAssociate(memory_ps, NULLHANDLE);
    GpiDestroyPS(memory_ps);
  }
  if (dc) DevCloseDC(dc);
}

void selection_scrolled(bool vertical, LONG step) {
  draw_selection(window_ps);
  if (vertical) {
    selection_rect.yBottom += step;
    selection_rect.yTop += step;
  } else {
    selection_rect.xLeft -= step;
    selection_rect.xRight -= step;
  }
}

void selection_client_sized() {
  if (!selection_exists) return;
  const LONG k = row_offset();
  selection_rect = {crop_rect.xLeft - scroll_x, crop_rect.yBottom - k + 1, crop_rect.xRight - scroll_x + 1,
                    crop_rect.yTop - k};
}

int crop_picture() {
  WinSetPointer(HWND_DESKTOP, wait_pointer);
  // Clamped to the picture being cut, whatever the box was drawn over.
  const LONG left = std::max<LONG>(crop_rect.xLeft, 0), bottom = std::max<LONG>(crop_rect.yBottom, 0);
  const LONG right = std::min<LONG>(crop_rect.xRight, picture_w() - 1);
  const LONG top = std::min<LONG>(crop_rect.yTop, picture_h() - 1);
  const uint32_t bits = picture.info ? picture.info->hdr.cBitCount : 0;
  const uint32_t bpp = pixel_bytes(bits);
  if (!picture.pixels || !bpp || right < left || top < bottom) {
    WinSetPointer(HWND_DESKTOP, arrow_pointer);
    return 0;
  }
  const uint32_t w = static_cast<uint32_t>(right - left + 1), h = static_cast<uint32_t>(top - bottom + 1);
  const uint32_t stride = picture_stride(w, bits);
  auto bytes = checked_size(stride, h);
  auto* cropped = bytes ? static_cast<uint8_t*>(checked_alloc(*bytes)) : nullptr;
  if (!cropped) {
    edit_error_box(client_window, "Insufficient memory to crop!");
    WinSetPointer(HWND_DESKTOP, arrow_pointer);
    return 0;
  }
  crop_pixels(picture.pixels, picture.stride, bpp, static_cast<uint32_t>(left), static_cast<uint32_t>(bottom), w,
              h, cropped, stride);
  install_picture_pixels(cropped, w, h, stride);
  reset_scroll_positions();
  WinSetPointer(HWND_DESKTOP, arrow_pointer);
  return 1;
}
