// Copy and Paste: the picture to and from the clipboard as a bitmap, through
// a memory device context (the clipboard exchanges bitmaps, not pixels).
#include <cstdlib>
#include <cstring>

#include "edit/edit.h"
#include "picture/memory.h"
#include "platform/core/gpi.h"
#include "shell/display.h"
#include "shell/shell.h"
#include "work/worker.h"

void copy_to_clipboard(HAB hab, const BITMAPINFO2* info, const uint8_t* pixels) {
  if (!info || !pixels || !WinOpenClipbrd(hab)) {
    return;
  }
  WinSetPointer(HWND_DESKTOP, wait_pointer);
  const BITMAPINFOHEADER2& hdr = info->hdr;
  HDC dc = DevOpenDC(hab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
  SIZEL page = {static_cast<LONG>(hdr.cx), static_cast<LONG>(hdr.cy)};
  HPS ps = dc ? GpiCreatePS(hab, dc, &page, PU_PELS | GPIA_ASSOC) : NULLHANDLE;
  HBITMAP hbm = ps ? GpiCreateBitmap(ps, &hdr, 0, nullptr, nullptr) : NULLHANDLE;
  if (hbm) {
    GpiSetBitmap(ps, hbm);
    GpiSetBitmapBits(ps, 0, static_cast<LONG>(hdr.cy), pixels, info);
    GpiSetBitmap(ps, NULLHANDLE);
    WinEmptyClipbrd(hab);
    // From here the clipboard owns the bitmap.
    if (!WinSetClipbrdData(hab, static_cast<ULONG>(hbm), CF_BITMAP, CFI_HANDLE)) GpiDeleteBitmap(hbm);
  }
  if (ps) GpiDestroyPS(ps);
  if (dc) DevCloseDC(dc);
  WinCloseClipbrd(hab);
  WinSetPointer(HWND_DESKTOP, arrow_pointer);
}

namespace {

// A display without 24-bit bitmap formats gets 24-bit bitmaps as 8-bit
// indexes with the device's palette.
bool device_has_24_bit(HPS ps) {
  LONG formats[24] = {};
  if (!GpiQueryDeviceBitmapFormats(ps, 24, formats)) return false;
  for (int pair = 0; pair < 12; ++pair) {
    LONG bit_count = formats[2 * pair + 1];
    if (bit_count == 0) return false;
    if (bit_count == 24) return true;
  }
  return false;
}

void end_paste(HAB hab, HDC dc, HPS ps) {
  if (ps) {
    GpiSetBitmap(ps, NULLHANDLE);
    GpiDestroyPS(ps);
  }
  if (dc) DevCloseDC(dc);
  WinCloseClipbrd(hab);
}

}  // namespace

int paste_from_clipboard(HAB hab, HWND client) {
  if (!WinOpenClipbrd(hab)) return 0;
  auto hbm = static_cast<HBITMAP>(WinQueryClipbrdData(hab, CF_BITMAP));
  if (!hbm) {
    WinCloseClipbrd(hab);
    return 0;
  }
  WinSetPointer(HWND_DESKTOP, wait_pointer);
  BITMAPINFOHEADER2 hdr;
  std::memset(&hdr, 0, sizeof hdr);
  hdr.cbFix = sizeof(BITMAPINFOHEADER2);
  HDC dc = NULLHANDLE;
  HPS ps = NULLHANDLE;
  if (GpiQueryBitmapInfoHeader(hbm, &hdr) && hdr.cx && hdr.cy) {
    dc = DevOpenDC(hab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
    SIZEL page = {static_cast<LONG>(hdr.cx), static_cast<LONG>(hdr.cy)};
    ps = dc ? GpiCreatePS(hab, dc, &page, PU_PELS | GPIT_MICRO | GPIA_ASSOC) : NULLHANDLE;
  }
  if (!ps || GpiSetBitmap(ps, hbm) == HBM_ERROR) {
    end_paste(hab, dc, ps);
    WinSetPointer(HWND_DESKTOP, arrow_pointer);
    return 0;
  }
  // The picture holds 8- and 24-bit pixels only: 1- and 4-bit bitmaps come
  // as 8-bit indexes, deeper ones as 24-bit.
  if (hdr.cBitCount != 8 && hdr.cBitCount != 24) hdr.cBitCount = hdr.cBitCount < 8 ? 8 : 24;
  if (hdr.cBitCount == 24 && !device_has_24_bit(ps)) hdr.cBitCount = 8;
  hdr.ulCompression = 0;
  hdr.cPlanes = 1;
  const uint32_t stride = picture_stride(hdr.cx, hdr.cBitCount);
  auto bytes = checked_size(size_t{hdr.cy} + 1, stride);
  auto image = checked_size(hdr.cy, stride);
  hdr.cbImage = image && *image <= 0xFFFFFFFFu ? static_cast<ULONG>(*image) : 0;

  picture.info->hdr = hdr;
  picture.width = hdr.cx;
  picture.height = hdr.cy;
  picture.stride = stride;
  picture.color_count = hdr.cclrUsed ? hdr.cclrUsed : (hdr.cBitCount >= 24 ? COLORS_24_BIT : 1u << hdr.cBitCount);
  // Pixels another owner holds (a slideshow's buffered picture) stay its own.
  free_picture_pixels();
  picture.pixels = stride && bytes ? static_cast<uint8_t*>(checked_alloc(*bytes)) : nullptr;
  if (!picture.pixels) {
    release_display_bitmap(hab, client, display_bitmap);
    end_paste(hab, dc, ps);
    picture.picture_shown = false;
    update_title(frame_window);
    WinInvalidateRect(client, nullptr, FALSE);
    WinSetPointer(HWND_DESKTOP, arrow_pointer);
    return 0;
  }
  picture.pixels_owned = true;
  std::memset(picture.info->argbColor, 0, sizeof picture.info->argbColor);
  GpiQueryBitmapBits(ps, 0, static_cast<LONG>(hdr.cy), picture.pixels, picture.info);
  end_paste(hab, dc, ps);

  release_display_bitmap(hab, client, display_bitmap);
  picture.display_name = "clipbrd.bmp";
  // A new picture: no selection, not grey, and no file behind it to delete.
  picture.is_grayscale = false;
  clear_selection();
  shown_path.clear();
  load_succeeded = true;
  WinSetPointer(HWND_DESKTOP, arrow_pointer);
  return show_loaded_picture(hab, client, display_bitmap);
}
