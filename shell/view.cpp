// Painting the client window from the display bitmap, the size and scroll
// handlers, the scroll bars, and fitting the frame to a new picture.
#include "edit/edit.h"
#include "platform/core/gpi.h"
#include "shell/display.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "work/worker.h"

// Draws the display bitmap into the client window and keeps scroll offsets, scroll bars and frame
// size in step with the picture. A new window size goes through size_client, which decides on the
// bars, has update_scroll_bars clamp the offsets and invalidates the window for paint_picture. For
// a new picture fit_window chooses the bars and the frame size itself, and fitting_window keeps
// size_client from deciding again. Window coordinates count y from the bottom, while scroll_y
// counts from the picture's top.
LONG client_cx, client_cy;
LONG scroll_x, scroll_y;
// The needed flags are the wish and the shown flags the present state; show_scroll_bars acts only
// where they differ.
bool hscroll_needed = true, vscroll_needed = true;
bool hscroll_shown = true, vscroll_shown = true;
// Makes the next paint that reaches the drawing code blacken its rectangle first, which clears
// remains of an older size or picture.
bool erase_pending = true;
bool fitting_window = false;

namespace {

void set_bar(HWND bar, LONG pos, LONG first, LONG last) {
  WinSendMsg(bar, SBM_SETSCROLLBAR, MPFROMSHORT(pos), MPFROM2SHORT(first, last));
}

void set_thumb(HWND bar, LONG visible, LONG total) {
  WinSendMsg(bar, SBM_SETTHUMBSIZE, MPFROM2SHORT(visible, total), MPVOID);
}

void set_pos(HWND bar, LONG pos) { WinSendMsg(bar, SBM_SETPOS, MPFROMSHORT(pos), MPVOID); }

LONG sys(LONG index) { return WinQuerySysValue(HWND_DESKTOP, index); }

}  // namespace

void paint_picture(HWND, const RECTL& r) {
  ULONG posts = 0;
  DosQueryEventSem(bitmap_ready, &posts);
  // Until bitmap_ready is posted the display bitmap is not touched. erase_pending stays set, so
  // the first real paint still clears its area.
  if (posts == 0) {
    WinFillRect(window_ps, &r, CLR_BLACK);
    return;
  }
  if (!picture.picture_shown) return;
  const ULONG bw = static_cast<ULONG>(display_bitmap.width);
  const ULONG bh = static_cast<ULONG>(display_bitmap.height);
  // Clipping compares unsigned, so a coordinate left of or below the window counts as past the bitmap.
  auto umin = [](LONG v, ULONG limit) { return static_cast<ULONG>(v) < limit ? v : static_cast<LONG>(limit); };
  // With a bitmap 400 wide, a rectangle from 450 to 500 becomes 400 to 400. The source is then
  // empty and the test before drawing returns.
  const LONG xl = umin(r.xLeft, bw), xr = umin(r.xRight, bw);
  const LONG yb = umin(r.yBottom, bh), yt = umin(r.yTop, bh);
  const LONG lbw = static_cast<LONG>(bw), lbh = static_cast<LONG>(bh);
  // A rectangle that covers both picture and margin is blackened first, since the bitmap fills
  // only part of it. The picture hangs from the top, so with a client 600 high and a bitmap 400
  // high the lower margin ends at y 200.
  const bool straddles_right = client_cx > lbw && r.xLeft < lbw && lbw < r.xRight;
  const bool straddles_bottom = client_cy > lbh && r.yBottom < client_cy - lbh && client_cy - lbh < r.yTop;
  if (erase_pending || straddles_right || straddles_bottom) {
    WinFillRect(window_ps, &r, CLR_BLACK);
    erase_pending = false;
  }
  RECTL src;
  src.xLeft = xl + scroll_x;
  src.xRight = xr + scroll_x;
  POINTL dest;
  dest.x = r.xLeft;
  if (client_cy > lbh) {
    src.yBottom = 0;
    src.yTop = lbh;
    dest.y = client_cy - lbh;
  } else {
    // Maps window rows to bitmap rows, both counted from the bottom. With a bitmap 1000 high, a
    // client 600 high and scroll_y 0, window rows 0 to 600 come from 400 to 1000, the top of the
    // picture; scroll_y 100 gives 300 to 900.
    src.yBottom = yb - scroll_y + lbh - client_cy;
    src.yTop = yt - scroll_y + lbh - client_cy;
    dest.y = r.yBottom;
  }
  if (src.xRight <= src.xLeft || src.yTop <= src.yBottom) return;
  WinSetPointer(HWND_DESKTOP, wait_pointer);
  WinDrawBitmap(window_ps, display_bitmap.bitmap, &src, &dest, CLR_BACKGROUND, CLR_BLUE, DBM_NORMAL);
  WinSetPointer(HWND_DESKTOP, arrow_pointer);
}

void update_scroll_bars() {
  const LONG w = static_cast<LONG>(picture.width), h = static_cast<LONG>(picture.height);
  // Pulls the view back when it would show space past the picture: width 1000, client 600 and
  // offset 500 give 400. For a picture smaller than the client the result is negative, and the
  // tests below turn it into 0, so they must come after.
  if (static_cast<ULONG>(scroll_x + client_cx) > static_cast<ULONG>(w)) scroll_x = w - client_cx;
  if (static_cast<ULONG>(scroll_y + client_cy) > static_cast<ULONG>(h)) scroll_y = h - client_cy;
  if (w <= client_cx || scroll_x < 0) scroll_x = 0;
  if (h <= client_cy || scroll_y < 0) scroll_y = 0;
  if (hscroll_needed) {
    set_bar(horizontal_scroll_bar, 0, 0, w - client_cx);
    set_thumb(horizontal_scroll_bar, client_cx, w);
    set_pos(horizontal_scroll_bar, scroll_x);
  }
  if (vscroll_needed) {
    set_bar(vertical_scroll_bar, 0, 0, h - client_cy);
    set_thumb(vertical_scroll_bar, client_cy, h);
    set_pos(vertical_scroll_bar, scroll_y);
  }
  show_scroll_bars();
}

void show_scroll_bars() {
  struct Bar {
    HWND bar;
    bool needed;
    bool* shown;
    ULONG flag;
  };
  Bar bars[] = {{horizontal_scroll_bar, hscroll_needed, &hscroll_shown, FCF_HORZSCROLL},
                {vertical_scroll_bar, vscroll_needed, &vscroll_shown, FCF_VERTSCROLL}};
  for (Bar& b : bars) {
    if (b.needed == *b.shown) continue;
    // A hidden bar is moved under HWND_OBJECT instead of being destroyed, so its handle stays
    // usable. WM_UPDATEFRAME then makes the frame lay out its controls again.
    WinSetParent(b.bar, b.needed ? frame_window : HWND_OBJECT, FALSE);
    WinSendMsg(frame_window, WM_UPDATEFRAME, MPFROMLONG(b.flag), MPVOID);
    *b.shown = b.needed;
  }
}

void remove_scroll_bars() {
  hscroll_needed = vscroll_needed = false;
  show_scroll_bars();
}

void size_client(HWND client, LONG cx, LONG cy) {
  client_cx = cx;
  client_cy = cy;
  if (!picture.picture_shown) return;
  // The flag counts for one size message only; later ones decide on the bars from the client size
  // again.
  if (fitting_window) {
    fitting_window = false;
  } else {
    hscroll_needed = static_cast<LONG>(picture.width) > client_cx;
    vscroll_needed = static_cast<LONG>(picture.height) > client_cy;
  }
  update_scroll_bars();
  erase_pending = true;
  WinInvalidateRect(client, nullptr, FALSE);
  selection_client_sized();
}

bool scroll_client(HWND client, bool vertical, USHORT command, SHORT slider_position) {
  // A reference, so the assignment to current further down moves the real offset.
  LONG& current = vertical ? scroll_y : scroll_x;
  const LONG extent = static_cast<LONG>(vertical ? picture.height : picture.width);
  const LONG client_extent = vertical ? client_cy : client_cx;
  LONG step;
  switch (command) {
    case SB_LINEUP: step = -1; break;
    case SB_LINEDOWN: step = 1; break;
    case SB_PAGEUP: step = -(client_extent / 3); break;
    case SB_PAGEDOWN: step = client_extent / 3; break;
    // The view follows the thumb while it is dragged, not only where it is let go.
    case SB_SLIDERTRACK:
    // The slider reports an absolute position, which becomes a distance like the other commands.
    case SB_SLIDERPOSITION: step = static_cast<LONG>(slider_position) - current; break;
    default: return false;
  }
  if (step == 0) return true;
  LONG next = current + step;
  // Stops at the far end and corrects step to the distance really moved, which selection_scrolled
  // needs. With extent 1000, client 600 and offset 350, a page of 200 asks for 550 but gets 400, a
  // step of 50.
  if (static_cast<ULONG>(next + client_extent) > static_cast<ULONG>(extent)) {
    next = extent - client_extent;
    step = next - current;
  }
  if (extent <= client_extent || next < 0) {
    next = 0;
    step = -current;
  }
  current = next;
  set_pos(vertical ? vertical_scroll_bar : horizontal_scroll_bar, current);
  selection_scrolled(vertical, step);
  WinInvalidateRect(client, nullptr, FALSE);
  return true;
}

void reset_scroll_positions() {
  scroll_x = scroll_y = 0;
  set_pos(horizontal_scroll_bar, 0);
  set_pos(vertical_scroll_bar, 0);
}

void fit_window(HWND) {
  const ULONG W = picture.width, H = picture.height;
  const LONG FX = sys(SV_CXFULLSCREEN), FY = sys(SV_CYFULLSCREEN);
  const LONG BX = sys(SV_CXSIZEBORDER), BY = sys(SV_CYSIZEBORDER);
  const LONG T = sys(SV_CYTITLEBAR), M = sys(SV_CYMENU), S = sys(SV_CXVSCROLL);
  const LONG w = static_cast<LONG>(W), h = static_cast<LONG>(H);
  reset_scroll_positions();
  hscroll_needed = vscroll_needed = false;
  const bool wide = W > static_cast<ULONG>(FX), tall = H > static_cast<ULONG>(FY);
  LONG fw, fh;
  if (wide && tall) {
    fw = FX - BX;
    fh = T + FY;
    hscroll_needed = vscroll_needed = true;
  } else if (wide) {
    fw = FX - BX;
    // Title bar, picture, menu, both borders, 2 extra pixels and the scroll bar, but at most the
    // full screen height with title. For T 20, h 500, M 20, BY 4 and S 16 that is 566.
    LONG want = T + h + M + 2 * BY + 2 + S;
    fh = static_cast<ULONG>(want) < static_cast<ULONG>(T + FY) ? want : T + FY;
    hscroll_needed = true;
  } else if (tall) {
    LONG want = 2 * BX + w + S;
    fw = static_cast<ULONG>(want) < static_cast<ULONG>(FX - BX) ? want : FX - BX;
    fh = T + FY;
    vscroll_needed = true;
  } else {
    fw = 2 * BX + w;
    fh = T + h + M + 2 * BY + 2;
  }
  if (hscroll_needed) {
    // A first range measured against the screen, as the client does not have its new size yet.
    // update_scroll_bars sets it again from the real client size.
    set_bar(horizontal_scroll_bar, 0, 0, w - FX);
    set_thumb(horizontal_scroll_bar, client_cx, w);
    set_pos(horizontal_scroll_bar, 0);
  }
  if (vscroll_needed) {
    set_bar(vertical_scroll_bar, 0, 0, h - FY);
    set_thumb(vertical_scroll_bar, client_cy, h);
    set_pos(vertical_scroll_bar, 0);
  }
  // Set before the bars and the frame change, because either can bring a WM_SIZE that would
  // otherwise overwrite the needed flags chosen above.
  fitting_window = true;
  show_scroll_bars();
  SWP swp;
  WinQueryWindowPos(frame_window, &swp);
  if (!(swp.fl & SWP_MINIMIZE)) {
    // With y counted from the bottom, both branches fix the top edge. The first puts it at FY + T;
    // the second keeps it where it was: y 100, height 500 and new height 300 give y 300, with the
    // top still at 600.
    if (options.move_window)
      WinSetWindowPos(frame_window, HWND_TOP, 0, FY - fh + T, fw, fh, SWP_SIZE | SWP_MOVE | SWP_ZORDER);
    else
      WinSetWindowPos(frame_window, HWND_TOP, swp.x, swp.y + swp.cy - fh, fw, fh,
                      SWP_SIZE | SWP_MOVE | SWP_ZORDER);
  }
  // Cleared here as well, since no WM_SIZE may have come to use it up, and a later resize by the
  // user must decide on the bars again.
  fitting_window = false;
}
