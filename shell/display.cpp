// The display bitmap: the picture turned into a bitmap the painter blits,
// by the palette path (8-bit pictures on a palette display) or the memory
// path (a memory presentation space holding the bitmap).
#include "shell/display.h"

#include <vector>

#include "platform/core/gpi.h"
#include "shell/shell.h"
#include "work/worker.h"

DisplayBitmap display_bitmap;
bool palette_in_use = false;

int create_picture_palette(const BITMAPINFO2* info) {
  const USHORT bits = info->hdr.cBitCount;
  if (bits != 4 && bits != 8) return 0;
  const size_t entries = bits == 4 ? 16 : 256;
  std::vector<ULONG> table;
  try {
    table.assign(entries, 0);
  } catch (const std::bad_alloc&) {
    fatal_error("Unable to allocate memory for color table");
  }
  ULONG count = picture.color_count < entries ? picture.color_count : static_cast<ULONG>(entries);
  for (ULONG i = 0; i < count; ++i) {
    const RGB2& c = info->argbColor[i];
    table[i] = (static_cast<ULONG>(c.bRed) << 16) | (static_cast<ULONG>(c.bGreen) << 8) | c.bBlue;
  }
  display_bitmap.palette = GpiCreatePalette(window_hab, 0, LCOLF_CONSECRGB, count, table.data());
  GpiSelectPalette(window_ps, display_bitmap.palette);
  ULONG colors = 0;
  WinRealizePalette(client_window, window_ps, &colors);
  palette_in_use = true;
  return 1;
}

int build_display_bitmap(HAB hab, HWND client, DisplayBitmap& dbm) {
  if (!picture.pixels) return 0;
  const BITMAPINFOHEADER2& hdr = picture.info->hdr;
  const uint64_t n = hdr.cBitCount >= 32 ? UINT64_MAX : (uint64_t{1} << hdr.cBitCount);
  // The device's colour count as a 16-bit value: 65,536 and more read 0.
  const bool palette_path = palette_manager && n <= device_colors && n <= 256;
  if (palette_path) {
    create_picture_palette(picture.info);
    // A failure here is not reported: the painter then has nothing to draw.
    dbm.bitmap = GpiCreateBitmap(window_ps, &hdr, CBM_INIT, picture.pixels, picture.info);
  } else {
    dbm.memory_dc = DevOpenDC(hab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
    if (dbm.memory_dc == NULLHANDLE) fatal_error("Unable to create memory device context");
    SIZEL page = {0, 0};
    dbm.memory_ps = GpiCreatePS(hab, dbm.memory_dc, &page, PU_PELS | GPIA_ASSOC);
    if (dbm.memory_ps == NULLHANDLE) fatal_error("Unable to create memory presentation space");
    dbm.bitmap = GpiCreateBitmap(dbm.memory_ps, &hdr, 0, nullptr, nullptr);
    if (dbm.bitmap == NULLHANDLE) fatal_error("Unable to create bitmap");
    GpiSetBitmap(dbm.memory_ps, dbm.bitmap);
    WinSetPointer(HWND_DESKTOP, wait_pointer);
    GpiSetBitmapBits(dbm.memory_ps, 0, static_cast<LONG>(picture.height), picture.pixels, picture.info);
    WinSetPointer(HWND_DESKTOP, arrow_pointer);
    WinRealizePalette(client, NULLHANDLE, nullptr);
    palette_in_use = false;
  }
  dbm.width = static_cast<LONG>(picture.width);
  dbm.height = static_cast<LONG>(picture.height);
  DosPostEventSem(bitmap_ready);
  return 1;
}

void release_display_bitmap(HAB, HWND, DisplayBitmap& dbm) {
  if (dbm.bitmap) {
    GpiSetBitmap(window_ps, NULLHANDLE);
    if (dbm.memory_ps) {
      GpiSetBitmap(dbm.memory_ps, NULLHANDLE);
      GpiDeleteBitmap(dbm.bitmap);
      GpiAssociate(dbm.memory_ps, NULLHANDLE);
      GpiDestroyPS(dbm.memory_ps);
      dbm.memory_ps = NULLHANDLE;
      DevCloseDC(dbm.memory_dc);
      dbm.memory_dc = NULLHANDLE;
    } else {
      GpiDeleteBitmap(dbm.bitmap);
    }
    dbm.bitmap = NULLHANDLE;
  } else if (dbm.memory_ps) {
    // A memory path whose bitmap could not be made never gets here (fatal);
    // kept so that no presentation space outlives its bitmap.
    GpiAssociate(dbm.memory_ps, NULLHANDLE);
    GpiDestroyPS(dbm.memory_ps);
    dbm.memory_ps = NULLHANDLE;
    DevCloseDC(dbm.memory_dc);
    dbm.memory_dc = NULLHANDLE;
  }
  if (dbm.palette) {
    GpiSelectPalette(window_ps, NULLHANDLE);
    GpiDeletePalette(dbm.palette);
    dbm.palette = NULLHANDLE;
  }
  GpiResetPS(window_ps, GRES_ALL);
  ULONG count;
  DosResetEventSem(bitmap_ready, &count);
}

bool realize_picture_palette(HWND client) {
  if (!palette_in_use) return false;
  if (WinRealizePalette(client, window_ps, nullptr) > 0) WinInvalidateRect(client, nullptr, FALSE);
  return true;
}
