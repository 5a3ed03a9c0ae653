// Presentation spaces and device contexts, their attributes (colours, mixes,
// logical colour tables, current position), device capabilities and the
// window seam. Pels are 0x00RRGGBB, row 0 at the bottom.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

#include "gpi_internal.h"
#include "metrics.h"

namespace gpi {

// Not recursive. The helpers in this namespace that touch the tables take no lock themselves and
// rely on the caller holding it, so code that holds it must not call a public function that locks
// again.
std::mutex g_lock;
// PSs, device contexts and palettes draw from this one counter, so until it wraps a handle of one
// kind is not found in the table of another.
LHANDLE g_next_handle = 0x01000000;
std::unordered_map<LHANDLE, std::shared_ptr<Bitmap>> g_bitmaps;
std::unordered_map<LHANDLE, std::shared_ptr<Palette>> g_palettes;
std::unordered_map<LHANDLE, Dc> g_dcs;
std::unordered_map<LHANDLE, Ps> g_ps;
std::unordered_map<HWND, HDC> g_window_dcs;
std::unordered_map<HWND, std::vector<uint32_t>> g_realized;  // per window, palette device only


// The increment is not atomic; call it with g_lock held.
LHANDLE new_handle() { return g_next_handle++; }

std::vector<uint32_t> default_table() {
  std::vector<uint32_t> t(16);
  for (int i = 0; i < 16; ++i) t[static_cast<size_t>(i)] = gpi_default_color(i);
  return t;
}

// The pointer leads into g_ps itself. Adding other entries does not move it, but erasing this one
// ends it, so it must not be used after g_lock is released.
Ps* find_ps(HPS hps) {
  auto it = g_ps.find(hps);
  return it == g_ps.end() ? nullptr : &it->second;
}

// The shared pointer keeps the bitmap alive even if its table entry is erased, which is what lets
// a Target go on drawing after the lock is released.
std::shared_ptr<Bitmap> find_bitmap(HBITMAP hbm) {
  auto it = g_bitmaps.find(hbm);
  return it == g_bitmaps.end() ? nullptr : it->second;
}

std::shared_ptr<Palette> find_palette(HPAL hpal) {
  auto it = g_palettes.find(hpal);
  return it == g_palettes.end() ? nullptr : it->second;
}

// Clip, page size, palette, selected bitmap and device context are not attributes in this sense
// and stay as they are.
void reset_attributes(Ps& ps) {
  ps.color = CLR_DEFAULT;
  ps.back_color = CLR_DEFAULT;
  ps.mix = FM_DEFAULT;
  ps.back_mix = BM_DEFAULT;
  ps.line_width = LINEWIDTH_DEFAULT;
  ps.pos = {0, 0};
  ps.rgb_mode = false;
  ps.table = default_table();
}

// Has to run before a PS is erased. Otherwise the palette's count would stay above zero and
// GpiDeletePalette would go on refusing it.
void deselect_palette(Ps& ps) {
  if (!ps.palette) return;
  if (auto pal = find_palette(ps.palette)) --pal->selections;
  ps.palette = NULLHANDLE;
}

// The selection is recorded on both sides, in the PS and in the bitmap, and both are cleared
// together.
void deselect_bitmap(Ps& ps) {
  if (!ps.bitmap) return;
  if (auto bm = find_bitmap(ps.bitmap)) bm->selected_in = NULLHANDLE;
  ps.bitmap = NULLHANDLE;
}

// Leaves the PS in existence but with nothing to draw on. The device context stays open too, and
// with its back link cleared another PS can take it. Palette, clip and attributes are kept.
// Calling it on a PS without a device context does no harm.
void disassociate(Ps& ps) {
  deselect_bitmap(ps);
  if (ps.dc) {
    auto it = g_dcs.find(ps.dc);
    if (it != g_dcs.end()) it->second.ps = NULLHANDLE;
  }
  ps.dc = NULLHANDLE;
  ps.kind = kPsNone;
  ps.hwnd = NULLHANDLE;
}

// A colour as the PS means it: special values, palette index, RGB or index
// into the logical colour table.
uint32_t resolve_color(const Ps& ps, LONG c, bool back) {
  // In RGB mode the defaults are fixed, black on white. Otherwise the default is replaced by a
  // named colour that runs through the tests below like one passed in, so a selected palette or a
  // changed table also changes what the default looks like.
  if (c == CLR_DEFAULT) {
    if (ps.rgb_mode) return back ? 0xFFFFFF : 0x000000;
    c = back ? CLR_BACKGROUND : CLR_NEUTRAL;
  }
  if (c == CLR_WHITE || c == CLR_TRUE) return 0xFFFFFF;
  if (c == CLR_BLACK || c == CLR_FALSE) return 0x000000;
  // Negative values not handled above have no meaning and give black. This has to precede the RGB
  // case, where the mask would turn -6 into 0xFFFFFA.
  if (c < 0) return 0;
  // A selected palette outranks both RGB mode and the logical table. There is no fallback to them:
  // index 20 with a 16-entry palette is black.
  if (ps.palette) {
    auto pal = find_palette(ps.palette);
    if (pal && static_cast<size_t>(c) < pal->entries.size()) return pal->entries[static_cast<size_t>(c)];
    return 0;
  }
  if (ps.rgb_mode) return static_cast<uint32_t>(c) & kRgbMask;
  if (static_cast<size_t>(c) < ps.table.size()) return ps.table[static_cast<size_t>(c)];
  return 0;
}

bool palette_display() { return display_palette_manager() || display_colors() <= 256; }

}  // namespace gpi

using namespace gpi;

// ---------------------------------------------------------------- the window seam

HPS gpi_create_window_ps(HWND hwnd, const RECTL* clip) {
  if (!hwnd) return NULLHANDLE;
  std::lock_guard<std::mutex> lock(g_lock);
  HPS h = new_handle();
  Ps& ps = g_ps[h];
  reset_attributes(ps);
  ps.kind = kPsWindow;
  ps.hwnd = hwnd;
  // Marks the PS as belonging to the window side: GpiDestroyPS and GpiAssociate refuse it, and
  // gpi_destroy_window_ps accepts no other kind. It has a window but no device context, so
  // GpiQueryDevice gives a null handle.
  ps.cached = true;
  if (clip) {
    ps.has_clip = true;
    ps.clip = *clip;
  }
  return h;
}

void gpi_destroy_window_ps(HPS hps) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  if (!ps || !ps->cached) return;
  deselect_palette(*ps);
  g_ps.erase(hps);
}

bool gpi_begin_paint_clip(HPS hps, const RECTL& update) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  if (!ps) return false;
  // The clip is saved on the first call only. A second call before gpi_end_paint_clip would
  // otherwise save the already limited clip, and the original would be lost.
  if (!ps->painting) {
    ps->painting = true;
    ps->saved_has_clip = ps->has_clip;
    ps->saved_clip = ps->clip;
  }
  RECTL c = update;
  // Intersects with the saved clip, not the current one, so a repeated call replaces the earlier
  // update rectangle. A saved 0..100 and an update of 50..200 give 50..100. Rectangles that do not
  // meet leave left at or beyond right (or bottom and top likewise), which Canvas::inside treats
  // as empty.
  if (ps->saved_has_clip) {
    c.xLeft = std::max(c.xLeft, ps->saved_clip.xLeft);
    c.yBottom = std::max(c.yBottom, ps->saved_clip.yBottom);
    c.xRight = std::min(c.xRight, ps->saved_clip.xRight);
    c.yTop = std::min(c.yTop, ps->saved_clip.yTop);
  }
  ps->has_clip = true;
  ps->clip = c;
  return true;
}

void gpi_end_paint_clip(HPS hps) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  if (!ps || !ps->painting) return;
  ps->painting = false;
  // Restores the flag as well as the rectangle, so a PS that had no clip is unlimited again.
  ps->has_clip = ps->saved_has_clip;
  ps->clip = ps->saved_clip;
}

HWND gpi_ps_window(HPS hps) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  return ps && ps->kind == kPsWindow ? ps->hwnd : NULLHANDLE;
}

// ---------------------------------------------------------------- device contexts

HDC DevOpenDC(HAB, LONG type, PCSZ token, LONG, PVOID, HDC) {
  // Only memory device contexts are made here; those for windows come from WinOpenWindowDC.
  if (type != OD_MEMORY || !token) return NULLHANDLE;
  std::lock_guard<std::mutex> lock(g_lock);
  HDC h = new_handle();
  g_dcs[h] = Dc{};
  return h;
}

HMF DevCloseDC(HDC hdc) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_dcs.find(hdc);
  if (it == g_dcs.end()) return DEV_ERROR;
  // The PS outlives its device context. It is detached first, which also deselects its bitmap, so
  // that it does not keep a handle that no longer exists.
  if (it->second.ps)
    if (Ps* ps = find_ps(it->second.ps)) disassociate(*ps);
  // Without this, WinOpenWindowDC would go on returning the closed handle for that window.
  if (it->second.window) g_window_dcs.erase(it->second.hwnd);
  g_dcs.erase(hdc);
  return DEV_OK;
}

HDC WinOpenWindowDC(HWND hwnd) {
  if (!hwnd) return NULLHANDLE;
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_window_dcs.find(hwnd);
  // A window has one device context at a time. Repeated calls share the handle, with no count
  // kept, so a single DevCloseDC closes it for every caller.
  if (it != g_window_dcs.end()) return it->second;
  HDC h = new_handle();
  g_dcs[h] = Dc{true, hwnd, NULLHANDLE};
  g_window_dcs[hwnd] = h;
  return h;
}

namespace {

LONG device_cap(LONG index) {
  ULONG colors = display_colors();
  // Rounds the number of colours up to a pel depth: 256 gives 8, 65536 gives 16, and anything
  // above that 24.
  LONG bitcount = colors <= 2 ? 1 : colors <= 16 ? 4 : colors <= 256 ? 8 : colors <= 65536 ? 16 : 24;
  switch (index) {
    case CAPS_TECHNOLOGY: return CAPS_TECH_RASTER_DISPLAY;
    case CAPS_DRIVER_VERSION: return 0x0200;
    case CAPS_HEIGHT: return metrics_get().screen_cy;
    case CAPS_WIDTH: return metrics_get().screen_cx;
    case CAPS_HEIGHT_IN_CHARS: return metrics_get().screen_cy / FONT_CELL_HEIGHT;
    case CAPS_WIDTH_IN_CHARS: return metrics_get().screen_cx / FONT_CELL_WIDTH;
    case CAPS_VERTICAL_RESOLUTION:
    // 96 dots per inch over 0.0254 metres is 3779.5, rounded up.
    case CAPS_HORIZONTAL_RESOLUTION: return 3780;  // pels per metre, 96 dpi
    case CAPS_CHAR_HEIGHT:
    case CAPS_SMALL_CHAR_HEIGHT:
    case CAPS_GRAPHICS_CHAR_HEIGHT: return FONT_CELL_HEIGHT;
    case CAPS_CHAR_WIDTH:
    case CAPS_SMALL_CHAR_WIDTH:
    case CAPS_GRAPHICS_CHAR_WIDTH: return FONT_CELL_WIDTH;
    case CAPS_COLORS: return static_cast<LONG>(colors);
    case CAPS_COLOR_PLANES: return 1;
    case CAPS_COLOR_BITCOUNT: return bitcount;
    case CAPS_COLOR_TABLE_SUPPORT: return 256;
    case CAPS_MOUSE_BUTTONS: return 3;
    case CAPS_FOREGROUND_MIX_SUPPORT: return 0x7FFF;
    case CAPS_BACKGROUND_MIX_SUPPORT: return 0x000F;
    // The number of pairs that GpiQueryDeviceBitmapFormats lists, 6 / 2 or 8 / 2 values; change
    // the two together.
    case CAPS_BITMAP_FORMATS: return palette_display() ? 3 : 4;
    case CAPS_RASTER_CAPS: return CAPS_RASTER_BITBLT;
    case CAPS_ADDITIONAL_GRAPHICS: return display_palette_manager() ? CAPS_PALETTE_MANAGER : 0;
    case CAPS_PHYS_COLORS: return palette_display() ? 262144 : static_cast<LONG>(colors);
    case CAPS_COLOR_INDEX: return 255;
    case CAPS_HORIZONTAL_FONT_RES:
    case CAPS_VERTICAL_FONT_RES: return 96;
    // An unknown index yields 0, and DevQueryCaps still succeeds.
    default: return 0;
  }
}

}  // namespace

BOOL DevQueryCaps(HDC hdc, LONG start, LONG count, LONG* values) {
  if (start < 0 || count < 0 || (count > 0 && !values)) return FALSE;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_dcs.count(hdc)) return FALSE;
  }
  for (LONG i = 0; i < count; ++i) values[i] = device_cap(start + i);
  return TRUE;
}

BOOL GpiQueryDeviceBitmapFormats(HPS hps, LONG count, LONG* formats) {
  if (count < 0 || (count > 0 && !formats)) return FALSE;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!find_ps(hps)) return FALSE;
  }
  // Pairs of planes and bits per pel, the display's preferred depth first.
  static constexpr LONG kTrueColor[] = {1, 24, 1, 1, 1, 4, 1, 8};
  static constexpr LONG kPaletteDisplay[] = {1, 8, 1, 1, 1, 4};
  const LONG* list = palette_display() ? kPaletteDisplay : kTrueColor;
  LONG n = palette_display() ? 6 : 8;
  // count is in values, not pairs. Room beyond the list is cleared: with 8 values listed and count
  // 10, the last two become 0.
  for (LONG i = 0; i < count; ++i) formats[i] = i < n ? list[i] : 0;
  return TRUE;
}

// ---------------------------------------------------------------- presentation spaces

HPS GpiCreatePS(HAB, HDC hdc, SIZEL* page_size, ULONG options) {
  std::lock_guard<std::mutex> lock(g_lock);
  Dc* dc = nullptr;
  // Without GPIA_ASSOC the hdc is ignored and the PS starts with nothing to draw on until
  // GpiAssociate. The device context is checked before a handle is made, so a refusal leaves no
  // half-made PS behind.
  if (options & GPIA_ASSOC) {
    auto it = g_dcs.find(hdc);
    if (it == g_dcs.end() || it->second.ps) return NULLHANDLE;
    dc = &it->second;
  }
  HPS h = new_handle();
  Ps& ps = g_ps[h];
  reset_attributes(ps);
  if (page_size) ps.page = *page_size;
  if (dc) {
    // The link is kept on both sides, and disassociate clears both. The dc pointer is still good
    // here because the insertion above went into g_ps, not g_dcs.
    dc->ps = h;
    ps.dc = hdc;
    ps.kind = dc->window ? kPsWindow : kPsMemory;
    ps.hwnd = dc->hwnd;
  }
  return h;
}

BOOL GpiDestroyPS(HPS hps) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  if (!ps || ps->cached) return FALSE;
  // Bitmap, device context and palette each hold a trace of this PS, so they are released while
  // its entry still exists.
  disassociate(*ps);
  deselect_palette(*ps);
  g_ps.erase(hps);
  return TRUE;
}

BOOL GpiAssociate(HPS hps, HDC hdc) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  if (!ps || ps->cached) return FALSE;
  if (!hdc) {
    disassociate(*ps);
    return TRUE;
  }
  auto it = g_dcs.find(hdc);
  // Both sides must be free. A PS that already has a device context has to be detached first, by a
  // call with a null hdc.
  if (it == g_dcs.end() || it->second.ps || ps->dc) return FALSE;
  it->second.ps = hps;
  ps->dc = hdc;
  ps->kind = it->second.window ? kPsWindow : kPsMemory;
  ps->hwnd = it->second.hwnd;
  return TRUE;
}

HDC GpiQueryDevice(HPS hps) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  return ps ? ps->dc : NULLHANDLE;
}

BOOL GpiResetPS(HPS hps, ULONG options) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  if (!ps) return FALSE;
  reset_attributes(*ps);
  // The palette goes only with GRES_ALL; bitmap and device context stay selected either way.
  if (options & GRES_ALL) deselect_palette(*ps);
  return TRUE;
}

BOOL GpiErase(HPS hps) {
  uint32_t color;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    Ps* ps = find_ps(hps);
    if (!ps) return FALSE;
    // Uses the background colour itself, not the PS's back_color, so GpiSetBackColor has no effect
    // on erasing.
    color = resolve_color(*ps, CLR_BACKGROUND, true);
  }
  // draw_ps takes g_lock again, which is why the block above has to end first. The canvas bounds
  // are already cut to the clip, so only the visible part is filled.
  return draw_ps(hps, [&](Canvas& c) { fill_rect(c, c.x0, c.y0, c.x1, c.y1, color, FM_OVERPAINT); }) == GPI_OK;
}

BOOL WinFillRect(HPS hps, const RECTL* rect, LONG color) {
  if (!rect) return FALSE;
  uint32_t rgb;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    Ps* ps = find_ps(hps);
    if (!ps) return FALSE;
    // Resolved as a foreground colour: CLR_DEFAULT fills with the neutral colour, or with black in
    // RGB mode.
    rgb = resolve_color(*ps, color, false);
  }
  RECTL r = *rect;
  return draw_ps(hps, [&](Canvas& c) { fill_rect(c, r.xLeft, r.yBottom, r.xRight, r.yTop, rgb, FM_OVERPAINT); }) ==
         GPI_OK;
}

// ---------------------------------------------------------------- colours and attributes

BOOL GpiCreateLogColorTable(HPS hps, ULONG options, LONG format, LONG start, LONG count, const LONG* table) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  if (!ps) return FALSE;
  if (count < 0 || (count > 0 && !table)) return FALSE;
  // Acts before the format is looked at, so LCOL_RESET with LCOLF_DEFAULT restores the standard
  // table and loads nothing.
  if (options & LCOL_RESET) {
    ps->table = default_table();
    ps->rgb_mode = false;
  }
  switch (format) {
    case LCOLF_RGB: ps->rgb_mode = true; return TRUE;
    case LCOLF_DEFAULT: return TRUE;
    case LCOLF_CONSECRGB: {
      // Written as a subtraction so that start + count cannot overflow. With start 250 at most 6
      // entries fit.
      if (start < 0 || start > 255 || count > 256 - start) return FALSE;
      ps->rgb_mode = false;
      // The table grows but is not shortened here. Loading 4 entries at 20 into a table of 16
      // makes it 24 long, with 16 to 19 black.
      if (ps->table.size() < static_cast<size_t>(start + count))
        ps->table.resize(static_cast<size_t>(start + count), 0);
      for (LONG i = 0; i < count; ++i)
        ps->table[static_cast<size_t>(start + i)] = static_cast<uint32_t>(table[i]) & kRgbMask;
      return TRUE;
    }
    case LCOLF_INDRGB: {
      // The table holds index and colour in turn, and count is the number of values, so it must be
      // even.
      if (count % 2) return FALSE;
      // All the indexes are checked before the first colour is stored, so one bad index does not
      // leave the table partly loaded.
      for (LONG i = 0; i < count; i += 2)
        if (table[i] < 0 || table[i] > 255) return FALSE;
      ps->rgb_mode = false;
      for (LONG i = 0; i < count; i += 2) {
        size_t index = static_cast<size_t>(table[i]);
        if (ps->table.size() <= index) ps->table.resize(index + 1, 0);
        ps->table[index] = static_cast<uint32_t>(table[i + 1]) & kRgbMask;
      }
      return TRUE;
    }
    default: return FALSE;
  }
}

LONG GpiQueryColorIndex(HPS hps, ULONG, LONG rgb) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  if (!ps) return GPI_ALTERROR;
  // Follows the same precedence as resolve_color, so the index returned is one that the PS will
  // look up in the same place.
  if (ps->palette) {
    auto pal = find_palette(ps->palette);
    return pal ? static_cast<LONG>(nearest_index(pal->entries, static_cast<uint32_t>(rgb) & kRgbMask))
               : GPI_ALTERROR;
  }
  // In RGB mode a colour is its own index.
  if (ps->rgb_mode) return rgb & static_cast<LONG>(kRgbMask);
  return static_cast<LONG>(nearest_index(ps->table, static_cast<uint32_t>(rgb) & kRgbMask));
}

LONG GpiQueryRGBColor(HPS hps, ULONG, LONG color) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  if (!ps) return GPI_ALTERROR;
  return static_cast<LONG>(resolve_color(*ps, color, false));
}

LONG GpiQueryRealColors(HPS hps, ULONG options, LONG start, LONG count, LONG* colors) {
  if (start < 0 || count < 0 || (count > 0 && !colors)) return GPI_ALTERROR;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!find_ps(hps)) return GPI_ALTERROR;
  }
  LONG written = 0;
  if (options & LCOLOPT_INDEX) {
    // Values are written as index and colour in turn, and a pair is begun only if both halves fit:
    // count 5 writes two pairs and returns 4.
    for (LONG i = start; i < 256 && written + 1 < count; ++i) {
      colors[written++] = i;
      colors[written++] = static_cast<LONG>(gpi_real_color(static_cast<int>(i)));
    }
  } else {
    // The result can be less than count: start 250 with count 10 writes 6, and a start above 255
    // writes nothing and returns 0.
    for (LONG i = start; i < 256 && written < count; ++i)
      colors[written++] = static_cast<LONG>(gpi_real_color(static_cast<int>(i)));
  }
  return written;
}


BOOL GpiSetColor(HPS hps, LONG color) {
  return with_ps(hps, [&](Ps& ps) {
    // Stored as given, without a check or a lookup, so GpiQueryColor returns the same special
    // value or index that was set.
    ps.color = color;
    return true;
  });
}
LONG GpiQueryColor(HPS hps) {
  return query_ps(hps, CLR_ERROR, [](Ps& ps) { return ps.color; });
}
BOOL GpiSetBackColor(HPS hps, LONG color) {
  return with_ps(hps, [&](Ps& ps) {
    ps.back_color = color;
    return true;
  });
}
LONG GpiQueryBackColor(HPS hps) {
  return query_ps(hps, CLR_ERROR, [](Ps& ps) { return ps.back_color; });
}
BOOL GpiSetMix(HPS hps, LONG mix) {
  return with_ps(hps, [&](Ps& ps) {
    // A refused mix leaves the previous one in force.
    if (!valid_mix(mix)) return false;
    ps.mix = mix;
    return true;
  });
}
LONG GpiQueryMix(HPS hps) {
  return query_ps(hps, FM_ERROR, [](Ps& ps) { return ps.mix; });
}
BOOL GpiSetBackMix(HPS hps, LONG mix) {
  return with_ps(hps, [&](Ps& ps) {
    if (!valid_back_mix(mix)) return false;
    ps.back_mix = mix;
    return true;
  });
}
LONG GpiQueryBackMix(HPS hps) {
  return query_ps(hps, BM_ERROR, [](Ps& ps) { return ps.back_mix; });
}
BOOL GpiSetLineWidth(HPS hps, FIXED width) {
  return with_ps(hps, [&](Ps& ps) {
    // Zero is allowed. Refusing negative widths also keeps the -1 that GpiQueryLineWidth returns
    // for a bad PS distinct from a real width.
    if (width < 0) return false;
    ps.line_width = width;
    return true;
  });
}
FIXED GpiQueryLineWidth(HPS hps) {
  return query_ps(hps, FIXED{-1}, [](Ps& ps) { return ps.line_width; });
}
BOOL GpiMove(HPS hps, const POINTL* point) {
  if (!point) return FALSE;
  return with_ps(hps, [&](Ps& ps) {
    ps.pos = *point;
    return true;
  });
}
BOOL GpiQueryCurrentPosition(HPS hps, POINTL* point) {
  if (!point) return FALSE;
  // The caller's point is written only when the PS exists; after FALSE it is unchanged.
  return with_ps(hps, [&](Ps& ps) {
    *point = ps.pos;
    return true;
  });
}
