// Presentation spaces, device contexts, bitmaps, palettes and drawing. Pels
// are 0x00RRGGBB, row 0 at the bottom, in window surfaces and bitmaps alike.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "display.h"
#include "gpi.h"
#include "surface.h"

namespace {

// Complement operations such as ~s set the unused top byte, so results are cut back to the low 24
// bits with this mask.
constexpr uint32_t kRgbMask = 0x00FFFFFF;
// Bitmaps larger than this in either direction are refused outright, which
// also keeps every coordinate computation far from overflow.
constexpr LONG kMaxBitmapSide = 1 << 20;
// Even two permitted sides can multiply to far more than memory holds, so the product has its own
// limit. At four bytes a pel, 32768 x 16384 comes to exactly 2 GiB and passes this test; one more
// row fails it.
constexpr uint64_t kMaxBitmapBytes = uint64_t{2} << 30;

// Held through shared_ptr, so drawing or bit transfer that started earlier can finish on the pels
// even after the handle has been deleted. Whatever the creation depth, each pel is stored as one
// 32-bit colour; the depth matters for mono handling and for what queries report.
struct Bitmap {
  LONG cx = 0, cy = 0;
  USHORT bit_count = 24;           // the depth it was created with
  std::vector<uint32_t> pels;      // cx * cy, row 0 at the bottom
  USHORT palette_depth = 0;        // depth of the last colour table given (1, 4, 8), 0 = none
  std::vector<uint32_t> palette;   // that table
  // Back reference to the PS holding this bitmap, kept in step with Ps::bitmap. While it is set,
  // ordinary deletion, selection into another PS and handover to the clipboard are refused.
  HPS selected_in = NULLHANDLE;
  bool clipboard_owned = false;
};

struct Palette {
  std::vector<uint32_t> entries;
  // Number of PSs that have this palette selected. GpiDeletePalette refuses while it is above
  // zero, so every change to Ps::palette has to adjust it.
  int selections = 0;
};

// A DC and its PS point at each other: Dc::ps and Ps::dc are set and cleared together, and a DC
// serves one PS at a time.
struct Dc {
  bool window = false;
  HWND hwnd = NULLHANDLE;
  HPS ps = NULLHANDLE;  // the associated PS
};

enum PsKind { kPsNone, kPsWindow, kPsMemory };

// Everything remembered between calls for one PS. The kind decides where drawing goes: a window
// surface, the selected bitmap, or nowhere, in which case drawing calls return an error.
struct Ps {
  PsKind kind = kPsNone;
  HDC dc = NULLHANDLE;
  HWND hwnd = NULLHANDLE;
  // Set for a PS made directly on a window without a DC. GpiDestroyPS and GpiAssociate refuse such
  // a PS; gpi_destroy_window_ps is its counterpart and ignores the others.
  bool cached = false;  // made for WinGetPS / WinBeginPaint
  bool has_clip = false;
  RECTL clip{};
  SIZEL page{};
  HBITMAP bitmap = NULLHANDLE;
  HPAL palette = NULLHANDLE;
  LONG color = CLR_DEFAULT, back_color = CLR_DEFAULT;
  LONG mix = FM_DEFAULT, back_mix = BM_DEFAULT;
  FIXED line_width = LINEWIDTH_DEFAULT;
  POINTL pos{0, 0};
  bool rgb_mode = false;
  // Consulted when no palette is selected and RGB mode is off. It starts with 16 entries and can
  // grow to 256; an index beyond its end resolves to black.
  std::vector<uint32_t> table;  // logical colour table (index mode)
};

// Guards the handle counter and all the maps below. The find_, deselect_ and resolve_ helpers,
// new_handle and make_target expect the caller to hold it. It is not recursive, so code that holds
// it must not call a function that takes it. Pointers to a Ps are valid only while it is held,
// since another thread may erase the entry afterwards.
std::mutex g_lock;
// One counter numbers bitmaps, palettes, DCs and PSs alike, so passing a handle of one kind where
// another is expected finds nothing in that map. It starts well above zero, which leaves
// NULLHANDLE free to mean none.
LHANDLE g_next_handle = 0x01000000;
std::unordered_map<LHANDLE, std::shared_ptr<Bitmap>> g_bitmaps;
std::unordered_map<LHANDLE, std::shared_ptr<Palette>> g_palettes;
std::unordered_map<LHANDLE, Dc> g_dcs;
std::unordered_map<LHANDLE, Ps> g_ps;
std::unordered_map<HWND, HDC> g_window_dcs;
// The entries last realized for each window. WinRealizePalette compares against them to count the
// changes.
std::unordered_map<HWND, std::vector<uint32_t>> g_realized;  // per window, palette device only

LHANDLE new_handle() { return g_next_handle++; }

std::vector<uint32_t> default_table() {
  std::vector<uint32_t> t(16);
  for (int i = 0; i < 16; ++i) t[static_cast<size_t>(i)] = gpi_default_color(i);
  return t;
}

Ps* find_ps(HPS hps) {
  auto it = g_ps.find(hps);
  return it == g_ps.end() ? nullptr : &it->second;
}

std::shared_ptr<Bitmap> find_bitmap(HBITMAP hbm) {
  auto it = g_bitmaps.find(hbm);
  return it == g_bitmaps.end() ? nullptr : it->second;
}

std::shared_ptr<Palette> find_palette(HPAL hpal) {
  auto it = g_palettes.find(hpal);
  return it == g_palettes.end() ? nullptr : it->second;
}

// Used both for a new PS and for GpiResetPS. It leaves the clip, page, device, bitmap and selected
// palette alone, so a caller that wants those dropped must do it separately.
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

// Gives back the selection count before forgetting the handle. Skipping this when a PS goes away
// would leave the palette undeletable.
void deselect_palette(Ps& ps) {
  if (!ps.palette) return;
  if (auto pal = find_palette(ps.palette)) --pal->selections;
  ps.palette = NULLHANDLE;
}

// Clears both directions of the link, so the bitmap can be deleted or selected elsewhere
// afterwards.
void deselect_bitmap(Ps& ps) {
  if (!ps.bitmap) return;
  if (auto bm = find_bitmap(ps.bitmap)) bm->selected_in = NULLHANDLE;
  ps.bitmap = NULLHANDLE;
}

// Undoes both halves of the DC link. The bitmap goes first because a bitmap may be selected only
// while the PS is tied to a memory DC. Colours, mixes and the palette stay, so the PS can be
// associated again with its attributes intact.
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
  // In RGB mode the default is plain black on white. Otherwise it becomes a symbolic index and
  // runs through the lookups below, so a changed table or a selected palette changes the default
  // colours too.
  if (c == CLR_DEFAULT) {
    if (ps.rgb_mode) return back ? 0xFFFFFF : 0x000000;
    c = back ? CLR_BACKGROUND : CLR_NEUTRAL;
  }
  // The special white and black values have to be tested before the sign check, which turns every
  // other negative value into black.
  if (c == CLR_WHITE || c == CLR_TRUE) return 0xFFFFFF;
  if (c == CLR_BLACK || c == CLR_FALSE) return 0x000000;
  if (c < 0) return 0;
  // A selected palette takes precedence over both RGB mode and the logical table: the value is
  // then an index, and one past the last entry gives black.
  if (ps.palette) {
    auto pal = find_palette(ps.palette);
    if (pal && static_cast<size_t>(c) < pal->entries.size()) return pal->entries[static_cast<size_t>(c)];
    return 0;
  }
  if (ps.rgb_mode) return static_cast<uint32_t>(c) & kRgbMask;
  if (static_cast<size_t>(c) < ps.table.size()) return ps.table[static_cast<size_t>(c)];
  return 0;
}

// Works bitwise on whole pels, with s the new colour and d the pel already there. For example,
// FM_XOR with s = 0xFFFFFF turns d = 0x123456 into 0xEDCBA9, and a second pass restores it.
uint32_t apply_mix(LONG mix, uint32_t s, uint32_t d) {
  uint32_t r;
  switch (mix) {
    case FM_OR: r = s | d; break;
    case FM_XOR: r = s ^ d; break;
    case FM_LEAVEALONE: r = d; break;
    case FM_AND: r = s & d; break;
    case FM_SUBTRACT: r = ~s & d; break;
    case FM_MASKSRCNOT: r = s & ~d; break;
    case FM_ZERO: r = 0; break;
    case FM_NOTMERGESRC: r = ~(s | d); break;
    case FM_NOTXORSRC: r = ~(s ^ d); break;
    case FM_INVERT: r = ~d; break;
    case FM_MERGESRCNOT: r = s | ~d; break;
    case FM_NOTCOPYSRC: r = ~s; break;
    case FM_MERGENOTSRC: r = ~s | d; break;
    case FM_NOTMASKSRC: r = ~(s & d); break;
    case FM_ONE: r = kRgbMask; break;
    default: r = s; break;  // FM_DEFAULT, FM_OVERPAINT
  }
  return r & kRgbMask;
}

// The mix numbers form one range, but 3 inside it is not accepted. Checking when the mix is set
// matters because apply_mix treats a number it does not know as overpaint.
bool valid_mix(LONG mix) { return mix >= FM_DEFAULT && mix <= FM_ONE && mix != 3; }
bool valid_back_mix(LONG mix) {
  return mix == BM_DEFAULT || mix == BM_OR || mix == BM_OVERPAINT || mix == BM_XOR || mix == BM_LEAVEALONE;
}

// Ternary raster operation: bit (4p + 2s + d) of rop is the result for that
// combination of pattern, source and destination bits.
uint32_t apply_rop(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
  // These shortcuts give the same result as the loop below without eight rounds per pel.
  switch (rop) {
    case ROP_SRCCOPY: return s;
    case ROP_SRCINVERT: return s ^ d;
    case ROP_PATCOPY: return p;
    case ROP_DSTINVERT: return ~d & kRgbMask;
    case ROP_ZERO: return 0;
    case ROP_ONE: return kRgbMask;
    default: break;
  }
  // Each set bit of rop contributes the term for its combination. With 0x88, bits 3 and 7 are set,
  // giving (~p & s & d) | (p & s & d), which is s & d. The complements fill the top byte, hence
  // the mask at the end.
  uint32_t r = 0;
  for (uint32_t i = 0; i < 8; ++i)
    if (rop >> i & 1) r |= (i & 4 ? p : ~p) & (i & 2 ? s : ~s) & (i & 1 ? d : ~d);
  return r & kRgbMask;
}

// ---------------------------------------------------------------- drawing targets

// What a drawing call needs from its PS, taken under the lock so that the
// drawing itself (which may lock a window surface) runs without it.
struct Target {
  bool window = false;
  HWND hwnd = NULLHANDLE;
  // Shared ownership keeps the pels alive while drawing runs without the lock, even if the handle
  // is deleted meanwhile.
  std::shared_ptr<Bitmap> bitmap;
  bool has_clip = false;
  RECTL clip{};
  uint32_t fore = 0, back = 0xFFFFFF;
  LONG mix = FM_OVERPAINT, back_mix = BM_LEAVEALONE;
};

// Caller holds g_lock. Turns the PS state into plain values, with colours already resolved, so
// that nothing has to look at the PS again while drawing. Fails for a PS without a device and for
// a memory PS with no bitmap selected.
bool make_target(const Ps& ps, Target* t) {
  if (ps.kind == kPsWindow) {
    t->window = true;
    t->hwnd = ps.hwnd;
  } else if (ps.kind == kPsMemory) {
    t->bitmap = find_bitmap(ps.bitmap);
    if (!t->bitmap) return false;
  } else {
    return false;
  }
  t->has_clip = ps.has_clip;
  t->clip = ps.clip;
  t->fore = resolve_color(ps, ps.color, false);
  t->back = resolve_color(ps, ps.back_color, true);
  // The defaults are replaced by concrete mixes here, so drawing code can compare with
  // BM_LEAVEALONE without also testing for BM_DEFAULT.
  t->mix = ps.mix == FM_DEFAULT ? FM_OVERPAINT : ps.mix;
  t->back_mix = ps.back_mix == BM_DEFAULT ? BM_LEAVEALONE : ps.back_mix;
  return true;
}

// Pels being drawn: the clip is the drawable area, `dirty` grows as pels change.
struct Canvas {
  uint32_t* pels;
  LONG cx, cy;
  LONG x0, y0, x1, y1;  // drawable area, right and top exclusive
  LONG dx0, dy0, dx1, dy1;
  bool inside(LONG x, LONG y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  void touch(LONG x, LONG y) {
    dx0 = std::min(dx0, x); dy0 = std::min(dy0, y);
    dx1 = std::max(dx1, x + 1); dy1 = std::max(dy1, y + 1);
  }
  void put(LONG x, LONG y, uint32_t color, LONG mix) {
    if (!inside(x, y)) return;
    uint32_t& p = pels[static_cast<size_t>(y) * static_cast<size_t>(cx) + static_cast<size_t>(x)];
    p = apply_mix(mix, color, p);
    touch(x, y);
  }
};

// Runs f on the pels of the target. For a window, f runs between locking and unlocking the
// surface. Callers release g_lock first, so g_lock and a surface lock are not held together on any
// path through here.
template <class F>
bool draw_on(const Target& t, F&& f) {
  SurfaceView view{};
  if (t.window) {
    if (!core_lock_surface(t.hwnd, &view)) return false;
  } else {
    view.pixels = t.bitmap->pels.data();
    view.cx = t.bitmap->cx;
    view.cy = t.bitmap->cy;
  }
  // The dirty box starts inside out, with its left at the full width and its right at 0. The first
  // touch(5, 7) turns it into 5, 7, 6, 8, and later ones widen it.
  Canvas c{view.pixels, view.cx, view.cy, 0, 0, view.cx, view.cy, view.cx, view.cy, 0, 0};
  // A surface without pels gets an empty drawable area. The drawing call then changes nothing but
  // still counts as successful.
  if (!view.pixels) c.x1 = c.y1 = 0;
  // The clip can only shrink the area. A clip lying wholly outside leaves left >= right or bottom
  // >= top, which inside() and the loops treat as empty.
  if (t.has_clip) {
    c.x0 = std::max(c.x0, t.clip.xLeft);
    c.y0 = std::max(c.y0, t.clip.yBottom);
    c.x1 = std::min(c.x1, t.clip.xRight);
    c.y1 = std::min(c.y1, t.clip.yTop);
  }
  f(c);
  if (t.window) {
    RECTL changed{c.dx0, c.dy0, c.dx1, c.dy1};
    // If no pel was touched the dirty box is still inside out, and null is passed in place of a
    // rectangle.
    core_unlock_surface(t.hwnd, c.dx1 > c.dx0 ? &changed : nullptr);
  }
  return true;
}

// Resolves hps and runs f on its canvas. GPI_ERROR for a bad PS or target.
template <class F>
LONG draw_ps(HPS hps, F&& f) {
  Target t;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    Ps* ps = find_ps(hps);
    if (!ps || !make_target(*ps, &t)) return GPI_ERROR;
  }
  return draw_on(t, f) ? GPI_OK : GPI_ERROR;
}

// The right and top edges are exclusive. Clipping before the loops keeps a huge rectangle from
// costing more than the visible pels, and an inverted or empty rectangle draws nothing.
void fill_rect(Canvas& c, LONG x0, LONG y0, LONG x1, LONG y1, uint32_t color, LONG mix) {
  x0 = std::max(x0, c.x0); y0 = std::max(y0, c.y0);
  x1 = std::min(x1, c.x1); y1 = std::min(y1, c.y1);
  for (LONG y = y0; y < y1; ++y)
    for (LONG x = x0; x < x1; ++x) c.put(x, y, color, mix);
}

// Pels of a source rectangle, copied out so that source and target may overlap.
struct SourcePels {
  LONG x0 = 0, y0 = 0, cx = 0, cy = 0;  // the copied part, in source coordinates
  std::vector<uint32_t> pels;
  // Returns null for a position outside the copied part, so a blit can skip pels that the source
  // does not have.
  const uint32_t* at(LONG x, LONG y) const {
    if (x < x0 || y < y0 || x >= x0 + cx || y >= y0 + cy) return nullptr;
    return &pels[static_cast<size_t>(y - y0) * static_cast<size_t>(cx) + static_cast<size_t>(x - x0)];
  }
};

// The rectangle is cut to the source, and the cut origin is remembered. Asking for x from -3 to 5
// copies five columns starting at 0; at() then answers null for -3 to -1 and the picture keeps its
// place. A failed allocation is reported as false.
bool copy_source(const uint32_t* pels, LONG w, LONG h, LONG x0, LONG y0, LONG x1, LONG y1,
                 SourcePels* out) {
  x0 = std::max<LONG>(x0, 0); y0 = std::max<LONG>(y0, 0);
  x1 = std::min(x1, w); y1 = std::min(y1, h);
  out->x0 = x0; out->y0 = y0;
  out->cx = std::max<LONG>(0, x1 - x0);
  out->cy = std::max<LONG>(0, y1 - y0);
  try {
    out->pels.resize(static_cast<size_t>(out->cx) * static_cast<size_t>(out->cy));
  } catch (const std::exception&) {
    return false;
  }
  for (LONG y = 0; y < out->cy; ++y)
    std::memcpy(&out->pels[static_cast<size_t>(y) * static_cast<size_t>(out->cx)],
                pels + static_cast<size_t>(y0 + y) * static_cast<size_t>(w) + static_cast<size_t>(x0),
                static_cast<size_t>(out->cx) * sizeof(uint32_t));
  return true;
}

bool copy_bitmap_source(const Bitmap& bm, LONG x0, LONG y0, LONG x1, LONG y1, SourcePels* out) {
  return copy_source(bm.pels.data(), bm.cx, bm.cy, x0, y0, x1, y1, out);
}

// The surface is held only for the copy and released before the target is locked. A blit within
// one window therefore never locks the same surface twice at once.
bool copy_window_source(HWND hwnd, LONG x0, LONG y0, LONG x1, LONG y1, SourcePels* out) {
  SurfaceView view{};
  if (!core_lock_surface(hwnd, &view)) return false;
  // A surface without pels yields an empty source, which counts as success; every at() on it
  // returns null.
  bool ok = view.pixels ? copy_source(view.pixels, view.cx, view.cy, x0, y0, x1, y1, out)
                        : copy_source(nullptr, 0, 0, 0, 0, 0, 0, out);
  core_unlock_surface(hwnd, nullptr);
  return ok;
}

// Copies (or stretches) source rectangle s onto target rectangle d (right
// and top exclusive) with a raster operation. `mono` maps pels of a 1-bit
// bitmap: pels equal to mono_zero take mono_back, others mono_fore.
struct BlitColors {
  bool mono = false;
  uint32_t mono_zero = 0, mono_fore = 0, mono_back = 0;
};

void blit(Canvas& c, const SourcePels* src, const RECTL& s, const RECTL& d, uint32_t rop, uint32_t pattern,
          const BlitColors& colors) {
  LONG dw = d.xRight - d.xLeft, dh = d.yTop - d.yBottom;
  LONG sw = s.xRight - s.xLeft, sh = s.yTop - s.yBottom;
  if (dw <= 0 || dh <= 0) return;
  if (src && (sw <= 0 || sh <= 0)) return;
  LONG x0 = std::max(d.xLeft, c.x0), y0 = std::max(d.yBottom, c.y0);
  LONG x1 = std::min(d.xRight, c.x1), y1 = std::min(d.yTop, c.y1);
  for (LONG y = y0; y < y1; ++y) {
    // Offsets are taken from the unclipped target edge, so clipping hides pels without shifting
    // the picture. Stretching 4 rows to 8 reads 0,0,1,1,2,2,3,3; shrinking 8 to 4 reads 0,2,4,6.
    // The product is formed in 64 bits because two large sides would overflow 32.
    LONG sy = src ? static_cast<LONG>(s.yBottom + static_cast<int64_t>(y - d.yBottom) * sh / dh) : 0;
    for (LONG x = x0; x < x1; ++x) {
      uint32_t sv = 0;
      if (src) {
        LONG sx = static_cast<LONG>(s.xLeft + static_cast<int64_t>(x - d.xLeft) * sw / dw);
        const uint32_t* p = src->at(sx, sy);
        // Where the source rectangle reaches past the real source, the target pel is left as it
        // was.
        if (!p) continue;
        sv = *p;
        if (colors.mono) sv = sv == colors.mono_zero ? colors.mono_back : colors.mono_fore;
      }
      uint32_t& dv = c.pels[static_cast<size_t>(y) * static_cast<size_t>(c.cx) + static_cast<size_t>(x)];
      dv = apply_rop(rop, pattern, sv, dv);
      c.touch(x, y);
    }
  }
}

// ---------------------------------------------------------------- bitmap bits

uint64_t row_stride(uint32_t bits, uint32_t cx) { return (uint64_t{bits} * cx + 31) / 32 * 4; }

uint64_t memory_available() { return query_available_memory(); }

// A colour table at (BYTE*)info + cbFix; cbFix 16 .. 64 keeps it inside the
// BITMAPINFO2. Returns false for a header the bits cannot be read with.
bool info_format(const BITMAPINFO2* info, USHORT* bits, const RGB2** table, uint32_t* entries) {
  if (!info) return false;
  // The header's size field tells which fields the caller supplied and where the colour table
  // starts, so it has to be checked before it is used as an offset.
  ULONG cb = info->hdr.cbFix;
  if (cb < 16 || cb > sizeof(BITMAPINFOHEADER2)) return false;
  USHORT planes = info->hdr.cPlanes;
  USHORT b = info->hdr.cBitCount;
  if (planes > 1) return false;
  if (b != 1 && b != 4 && b != 8 && b != 24) return false;
  *bits = b;
  *table = reinterpret_cast<const RGB2*>(reinterpret_cast<const BYTE*>(info) + cb);
  *entries = b <= 8 ? 1u << b : 0;
  // The used-colour count is read only from headers long enough to contain it. Zero, or a count
  // not below the full size, means a full table: 8 bits with a count of 16 gives 16 entries, with
  // 0 gives 256.
  if (b <= 8 && cb >= 40 && info->hdr.cclrUsed != 0 && info->hdr.cclrUsed < *entries)
    *entries = info->hdr.cclrUsed;
  return true;
}

uint32_t rgb_of(const RGB2& e) {
  return static_cast<uint32_t>(e.bRed) << 16 | static_cast<uint32_t>(e.bGreen) << 8 | e.bBlue;
}

// Picks the smallest squared distance over red, green and blue. On a tie the lower index wins, an
// exact match ends the search early, and an empty table yields 0.
uint32_t nearest_index(const std::vector<uint32_t>& table, uint32_t color) {
  uint32_t best = 0;
  int64_t best_d = INT64_MAX;
  int r = color >> 16 & 0xFF, g = color >> 8 & 0xFF, b = color & 0xFF;
  for (size_t i = 0; i < table.size(); ++i) {
    int dr = r - static_cast<int>(table[i] >> 16 & 0xFF);
    int dg = g - static_cast<int>(table[i] >> 8 & 0xFF);
    int db = b - static_cast<int>(table[i] & 0xFF);
    int64_t d = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
    if (d < best_d) { best_d = d; best = static_cast<uint32_t>(i); if (d == 0) break; }
  }
  return best;
}

// Nearest-entry lookups with a small direct-mapped cache.
struct ColorMapper {
  const std::vector<uint32_t>& table;
  std::vector<uint32_t> keys, values;
  // The initial key has its top byte set, which no 0x00RRGGBB pel has, so an unused slot cannot be
  // mistaken for a hit.
  explicit ColorMapper(const std::vector<uint32_t>& t) : table(t), keys(4096, 0xFFFFFFFF), values(4096, 0) {}
  uint32_t map(uint32_t color) {
    // The multiplication spreads similar colours over the slots; the top 12 bits of the 32-bit
    // product give a slot from 0 to 4095. Two colours sharing a slot simply replace each other.
    size_t slot = ((color * 2654435761u) >> 20) & 4095;
    if (keys[slot] == color) return values[slot];
    uint32_t v = nearest_index(table, color);
    keys[slot] = color;
    values[slot] = v;
    return v;
  }
};

// The mono bitmap's two colours: its own table when it has one.
void mono_colors(const Bitmap& bm, uint32_t* zero, uint32_t* one) {
  *zero = 0x000000;
  *one = 0xFFFFFF;
  if (bm.palette_depth == 1 && bm.palette.size() >= 2) {
    *zero = bm.palette[0];
    *one = bm.palette[1];
  }
}

// Stores rows of packed pels into the bitmap and returns how many were stored. Row 0 of bits lands
// on bitmap row `first`. The caller's buffer must hold the stored rows at the padded stride, since
// its size is not known here.
LONG set_bits(Bitmap& bm, LONG first, LONG rows, const BYTE* bits, const BITMAPINFO2* info) {
  USHORT depth;
  const RGB2* table;
  uint32_t entries;
  if (!bits || !info_format(info, &depth, &table, &entries)) return GPI_ALTERROR;
  // first == cy is allowed and stores nothing. Rows beyond the top are dropped: with cy = 10,
  // first = 8 and rows = 5, two rows are stored.
  if (first < 0 || rows < 0 || first > bm.cy) return GPI_ALTERROR;
  rows = std::min(rows, bm.cy - first);
  std::vector<uint32_t> pal(entries);
  for (uint32_t i = 0; i < entries; ++i) pal[i] = rgb_of(table[i]);
  // The table is kept so that query_bits at the same depth can return it unchanged. 24-bit data
  // has none and leaves the stored one in place.
  if (depth <= 8) {
    bm.palette_depth = depth;
    bm.palette = pal;
  }
  uint32_t zero = 0, one = 0;
  // Comes after the table has been stored, so 1-bit data given to a mono bitmap is drawn in the
  // colours of its new table.
  if (bm.bit_count == 1) mono_colors(bm, &zero, &one);
  std::vector<uint32_t> two{zero, one};
  size_t stride = static_cast<size_t>(row_stride(depth, static_cast<uint32_t>(bm.cx)));
  for (LONG r = 0; r < rows; ++r) {
    const BYTE* row = bits + static_cast<size_t>(r) * stride;
    uint32_t* out = &bm.pels[static_cast<size_t>(first + r) * static_cast<size_t>(bm.cx)];
    for (LONG x = 0; x < bm.cx; ++x) {
      uint32_t v;
      if (depth == 24) {
        const BYTE* p = row + 3 * static_cast<size_t>(x);
        v = static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
      } else {
        uint32_t index;
        // The leftmost pel sits in the highest bits of a byte. At 4 bits, byte 0x3A holds index 3
        // for x = 0 and 10 for x = 1; at 1 bit, x = 0 is bit 7.
        if (depth == 8) index = row[x];
        else if (depth == 4) index = row[x / 2] >> (x % 2 ? 0 : 4) & 0x0F;
        else index = row[x / 8] >> (7 - x % 8) & 1;
        // A shortened table may not cover every index the data contains; the uncovered ones become
        // black.
        v = index < entries ? pal[index] : 0;
      }
      // A mono bitmap stores one of its two colours, so any other colour is snapped to the nearer
      // of them. On a tie the zero colour wins.
      if (bm.bit_count == 1) v = nearest_index(two, v) ? one : zero;
      out[x] = v;
    }
  }
  return rows;
}

// The reverse of set_bits: packs rows into the caller's buffer and, up to 8 bits, also fills in
// the colour table behind the header. Returns the number of rows written, cut to the bitmap's
// height.
LONG query_bits(const Bitmap& bm, LONG first, LONG rows, BYTE* bits, BITMAPINFO2* info) {
  USHORT depth;
  const RGB2* ctable;
  uint32_t entries;
  if (!bits || !info_format(info, &depth, &ctable, &entries)) return GPI_ALTERROR;
  if (first < 0 || rows < 0 || first > bm.cy) return GPI_ALTERROR;
  rows = std::min(rows, bm.cy - first);
  std::vector<uint32_t> table;
  if (depth <= 8) {
    uint32_t full = 1u << depth;
    // The table is chosen in order: the last one given at this very depth, so indexes survive a
    // round trip; then a mono bitmap's own two colours; then the device's real colours.
    if (bm.palette_depth == depth && !bm.palette.empty()) {
      table = bm.palette;
    } else if (depth == 1 && bm.bit_count == 1) {
      uint32_t zero, one;
      mono_colors(bm, &zero, &one);
      table = {zero, one};
    } else {
      table.resize(full);
      // For 1 bit the second entry is taken from colour 15 in place of colour 1.
      for (uint32_t i = 0; i < full; ++i) table[i] = gpi_real_color(static_cast<int>(i == 1 && depth == 1 ? 15 : i));
    }
    RGB2* out = reinterpret_cast<RGB2*>(reinterpret_cast<BYTE*>(info) + info->hdr.cbFix);
    // All 2^depth entries are written even if the caller's header announces fewer colours, so
    // there must be room for the full table. Entries missing from a shorter stored table are
    // written as black.
    for (uint32_t i = 0; i < full; ++i) {
      uint32_t v = i < table.size() ? table[i] : 0;
      out[i] = RGB2{static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), 0};
    }
  }
  ColorMapper mapper(table);
  size_t stride = static_cast<size_t>(row_stride(depth, static_cast<uint32_t>(bm.cx)));
  for (LONG r = 0; r < rows; ++r) {
    BYTE* row = bits + static_cast<size_t>(r) * stride;
    // Pels of 1 and 4 bits are ORed into shared bytes, so old contents would show through without
    // this. It also zeroes the padding at the end of each row.
    std::memset(row, 0, stride);
    const uint32_t* in = &bm.pels[static_cast<size_t>(first + r) * static_cast<size_t>(bm.cx)];
    for (LONG x = 0; x < bm.cx; ++x) {
      uint32_t v = in[x];
      if (depth == 24) {
        BYTE* p = row + 3 * static_cast<size_t>(x);
        p[0] = static_cast<BYTE>(v);
        p[1] = static_cast<BYTE>(v >> 8);
        p[2] = static_cast<BYTE>(v >> 16);
      } else {
        uint32_t index = mapper.map(v);
        if (depth == 8) row[x] = static_cast<BYTE>(index);
        else if (depth == 4) row[x / 2] |= static_cast<BYTE>(index << (x % 2 ? 0 : 4));
        else row[x / 8] |= static_cast<BYTE>(index << (7 - x % 8));
      }
    }
  }
  return rows;
}

}  // namespace

// ---------------------------------------------------------------- the window seam

HPS gpi_create_window_ps(HWND hwnd, const RECTL* clip) {
  if (!hwnd) return NULLHANDLE;
  std::lock_guard<std::mutex> lock(g_lock);
  HPS h = new_handle();
  Ps& ps = g_ps[h];
  reset_attributes(ps);
  ps.kind = kPsWindow;
  ps.hwnd = hwnd;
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
  // A PS from GpiCreatePS is left alone, because a DC may still refer to it.
  if (!ps || !ps->cached) return;
  deselect_palette(*ps);
  g_ps.erase(hps);
}

HWND gpi_ps_window(HPS hps) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  return ps && ps->kind == kPsWindow ? ps->hwnd : NULLHANDLE;
}

// ---------------------------------------------------------------- device contexts

HDC DevOpenDC(HAB, LONG type, PCSZ token, LONG, PVOID, HDC) {
  // Opens memory DCs only; a DC for a window comes from WinOpenWindowDC. The token must be
  // present, though its text is not looked at.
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
  // The PS outlives its DC: it is detached, losing its bitmap, and can be associated with another
  // DC later.
  if (it->second.ps)
    if (Ps* ps = find_ps(it->second.ps)) disassociate(*ps);
  if (it->second.window) g_window_dcs.erase(it->second.hwnd);
  g_dcs.erase(hdc);
  return DEV_OK;
}

HDC WinOpenWindowDC(HWND hwnd) {
  if (!hwnd) return NULLHANDLE;
  std::lock_guard<std::mutex> lock(g_lock);
  auto it = g_window_dcs.find(hwnd);
  // A window has one DC at a time, and asking again returns the same handle. Closing it once
  // therefore closes it for every caller that opened it.
  if (it != g_window_dcs.end()) return it->second;
  HDC h = new_handle();
  g_dcs[h] = Dc{true, hwnd, NULLHANDLE};
  g_window_dcs[hwnd] = h;
  return h;
}

namespace {

bool palette_display() { return display_palette_manager() || display_colors() <= 256; }

LONG device_cap(LONG index) {
  ULONG colors = display_colors();
  // Rounds the colour count up to a depth: 16 colours give 4, 256 give 8, 65536 give 16 and
  // anything above gives 24.
  LONG bitcount = colors <= 2 ? 1 : colors <= 16 ? 4 : colors <= 256 ? 8 : colors <= 65536 ? 16 : 24;
  switch (index) {
    case CAPS_TECHNOLOGY: return CAPS_TECH_RASTER_DISPLAY;
    case CAPS_DRIVER_VERSION: return 0x0200;
    case CAPS_HEIGHT: return 768;
    case CAPS_WIDTH: return 1024;
    case CAPS_HEIGHT_IN_CHARS: return 768 / FONT_CELL_HEIGHT;
    case CAPS_WIDTH_IN_CHARS: return 1024 / FONT_CELL_WIDTH;
    case CAPS_VERTICAL_RESOLUTION:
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
    case CAPS_BITMAP_FORMATS: return palette_display() ? 3 : 4;
    case CAPS_RASTER_CAPS: return CAPS_RASTER_BITBLT;
    case CAPS_ADDITIONAL_GRAPHICS: return display_palette_manager() ? CAPS_PALETTE_MANAGER : 0;
    case CAPS_PHYS_COLORS: return palette_display() ? 262144 : static_cast<LONG>(colors);
    case CAPS_COLOR_INDEX: return 255;
    case CAPS_HORIZONTAL_FONT_RES:
    case CAPS_VERTICAL_FONT_RES: return 96;
    default: return 0;
  }
}

}  // namespace

BOOL DevQueryCaps(HDC hdc, LONG start, LONG count, LONG* values) {
  if (start < 0 || count < 0 || (count > 0 && !values)) return FALSE;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // Checks only that the DC exists. The values describe the display, so memory and window DCs
    // report the same ones, and an index not listed in device_cap reads as 0.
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
  // Pairs of planes and bits per pel. Four pairs here and three below must agree with the number
  // device_cap reports for CAPS_BITMAP_FORMATS. A caller asking for more values gets zeros after
  // the list.
  static constexpr LONG kTrueColor[] = {1, 24, 1, 1, 1, 4, 1, 8};
  static constexpr LONG kPaletteDisplay[] = {1, 8, 1, 1, 1, 4};
  const LONG* list = palette_display() ? kPaletteDisplay : kTrueColor;
  LONG n = palette_display() ? 6 : 8;
  for (LONG i = 0; i < count; ++i) formats[i] = i < n ? list[i] : 0;
  return TRUE;
}

// ---------------------------------------------------------------- presentation spaces

HPS GpiCreatePS(HAB, HDC hdc, SIZEL* page_size, ULONG options) {
  std::lock_guard<std::mutex> lock(g_lock);
  Dc* dc = nullptr;
  // The DC is checked before a handle is made, so a refused call leaves nothing behind. Without
  // GPIA_ASSOC the PS starts with no device and drawing on it fails until GpiAssociate.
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
  // Both links have to be undone before the entry is erased; otherwise the DC and bitmap would
  // stay marked as taken and the palette would stay counted.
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
  // Neither side may already be linked. To move a PS to another DC, first call this with a null
  // DC, which detaches it.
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
  if (options & GRES_ALL) deselect_palette(*ps);
  return TRUE;
}

BOOL GpiErase(HPS hps) {
  uint32_t color;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    Ps* ps = find_ps(hps);
    if (!ps) return FALSE;
    color = resolve_color(*ps, CLR_BACKGROUND, true);
  }
  return draw_ps(hps, [&](Canvas& c) { fill_rect(c, c.x0, c.y0, c.x1, c.y1, color, FM_OVERPAINT); }) == GPI_OK;
}

BOOL WinFillRect(HPS hps, const RECTL* rect, LONG color) {
  if (!rect) return FALSE;
  uint32_t rgb;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    Ps* ps = find_ps(hps);
    if (!ps) return FALSE;
    rgb = resolve_color(*ps, color, false);
  }
  // The rectangle is used as it stands, right and top exclusive. One with its corners swapped
  // fills nothing.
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
  if (options & LCOL_RESET) {
    ps->table = default_table();
    ps->rgb_mode = false;
  }
  switch (format) {
    case LCOLF_RGB:
      ps->rgb_mode = true;
      return TRUE;
    case LCOLF_DEFAULT:
      return TRUE;
    case LCOLF_CONSECRGB: {
      // Written as 256 - start so the sum cannot overflow before it is checked. A start of 250
      // allows a count of 6 but not 7.
      if (start < 0 || start > 255 || count > 256 - start) return FALSE;
      ps->rgb_mode = false;
      if (ps->table.size() < static_cast<size_t>(start + count)) ps->table.resize(static_cast<size_t>(start + count), 0);
      for (LONG i = 0; i < count; ++i) ps->table[static_cast<size_t>(start + i)] = static_cast<uint32_t>(table[i]) & kRgbMask;
      return TRUE;
    }
    case LCOLF_INDRGB: {
      if (count % 2) return FALSE;
      // All indexes are checked before the first entry is written, so a bad pair late in the list
      // does not leave the table half updated.
      for (LONG i = 0; i < count; i += 2)
        if (table[i] < 0 || table[i] > 255) return FALSE;
      ps->rgb_mode = false;
      for (LONG i = 0; i < count; i += 2) {
        size_t index = static_cast<size_t>(table[i]);
        // Entries skipped while the table grows become black. Writing index 20 into a 16-entry
        // table creates 16 to 19 as 0.
        if (ps->table.size() <= index) ps->table.resize(index + 1, 0);
        ps->table[index] = static_cast<uint32_t>(table[i + 1]) & kRgbMask;
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

LONG GpiQueryColorIndex(HPS hps, ULONG, LONG rgb) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  if (!ps) return GPI_ALTERROR;
  // Follows the same precedence as resolve_color, so the returned value means the same when it is
  // later set as a colour. In RGB mode a colour is its own index.
  if (ps->palette) {
    auto pal = find_palette(ps->palette);
    return pal ? static_cast<LONG>(nearest_index(pal->entries, static_cast<uint32_t>(rgb) & kRgbMask)) : GPI_ALTERROR;
  }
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
    // Each colour takes two slots, index then colour, and a pair is written only if both fit: a
    // count of 5 yields two pairs and returns 4.
    for (LONG i = start; i < 256 && written + 1 < count; ++i) {
      colors[written++] = i;
      colors[written++] = static_cast<LONG>(gpi_real_color(static_cast<int>(i)));
    }
  } else {
    for (LONG i = start; i < 256 && written < count; ++i)
      colors[written++] = static_cast<LONG>(gpi_real_color(static_cast<int>(i)));
  }
  return written;
}

namespace {

// Runs f with g_lock held. f must therefore stay short and not call anything that takes the lock.
// Its false result becomes FALSE, just like a bad handle.
template <class F>
BOOL with_ps(HPS hps, F&& f) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  if (!ps) return FALSE;
  return f(*ps) ? TRUE : FALSE;
}

// The counterpart for reading a value: a bad handle gives the error value passed in, so the caller
// picks one that cannot be mistaken for an answer.
template <class T, class F>
T query_ps(HPS hps, T error, F&& f) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  return ps ? f(*ps) : error;
}

}  // namespace

BOOL GpiSetColor(HPS hps, LONG color) {
  return with_ps(hps, [&](Ps& ps) { ps.color = color; return true; });
}
LONG GpiQueryColor(HPS hps) { return query_ps(hps, CLR_ERROR, [](Ps& ps) { return ps.color; }); }
BOOL GpiSetBackColor(HPS hps, LONG color) {
  return with_ps(hps, [&](Ps& ps) { ps.back_color = color; return true; });
}
LONG GpiQueryBackColor(HPS hps) { return query_ps(hps, CLR_ERROR, [](Ps& ps) { return ps.back_color; }); }
BOOL GpiSetMix(HPS hps, LONG mix) {
  return with_ps(hps, [&](Ps& ps) {
    if (!valid_mix(mix)) return false;
    ps.mix = mix;
    return true;
  });
}
LONG GpiQueryMix(HPS hps) { return query_ps(hps, FM_ERROR, [](Ps& ps) { return ps.mix; }); }
BOOL GpiSetBackMix(HPS hps, LONG mix) {
  return with_ps(hps, [&](Ps& ps) {
    if (!valid_back_mix(mix)) return false;
    ps.back_mix = mix;
    return true;
  });
}
LONG GpiQueryBackMix(HPS hps) { return query_ps(hps, BM_ERROR, [](Ps& ps) { return ps.back_mix; }); }
BOOL GpiSetLineWidth(HPS hps, FIXED width) {
  return with_ps(hps, [&](Ps& ps) {
    if (width < 0) return false;
    ps.line_width = width;
    return true;
  });
}
// Line widths below zero are refused by the setter, so -1 is free to signal a bad handle.
FIXED GpiQueryLineWidth(HPS hps) { return query_ps(hps, FIXED{-1}, [](Ps& ps) { return ps.line_width; }); }
BOOL GpiMove(HPS hps, const POINTL* point) {
  if (!point) return FALSE;
  return with_ps(hps, [&](Ps& ps) { ps.pos = *point; return true; });
}
BOOL GpiQueryCurrentPosition(HPS hps, POINTL* point) {
  if (!point) return FALSE;
  return with_ps(hps, [&](Ps& ps) { *point = ps.pos; return true; });
}

// ---------------------------------------------------------------- palettes

HPAL GpiCreatePalette(HAB, ULONG, ULONG format, ULONG count, const ULONG* table) {
  if (format != LCOLF_CONSECRGB || count == 0 || count > 256 || !table) return NULLHANDLE;
  auto pal = std::make_shared<Palette>();
  // The entries are filled before the palette is put in the map, and nothing here changes them
  // later.
  pal->entries.resize(count);
  for (ULONG i = 0; i < count; ++i) pal->entries[i] = table[i] & kRgbMask;
  std::lock_guard<std::mutex> lock(g_lock);
  HPAL h = new_handle();
  g_palettes[h] = pal;
  return h;
}

BOOL GpiDeletePalette(HPAL hpal) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto pal = find_palette(hpal);
  if (!pal || pal->selections > 0) return FALSE;
  g_palettes.erase(hpal);
  return TRUE;
}

HPAL GpiSelectPalette(HPS hps, HPAL hpal) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  if (!ps) return HPAL_ERROR;
  std::shared_ptr<Palette> pal;
  if (hpal) {
    // The new palette is looked up before the old one is let go, so a bad handle leaves the
    // selection as it was. Selecting the palette already in use lowers and raises its count, with
    // no net change.
    pal = find_palette(hpal);
    if (!pal) return HPAL_ERROR;
  }
  HPAL old = ps->palette;
  deselect_palette(*ps);
  if (pal) {
    ++pal->selections;
    ps->palette = hpal;
  }
  return old;
}

HPAL GpiQueryPalette(HPS hps) {
  return query_ps(hps, HPAL_ERROR, [](Ps& ps) { return ps.palette; });
}

LONG WinRealizePalette(HWND hwnd, HPS hps, ULONG* colors) {
  SurfaceView view{};
  // Locking and releasing the surface merely tests that the window has one. It is done before
  // g_lock is taken so that the two are not held together.
  if (!hwnd || !core_lock_surface(hwnd, &view)) return PAL_ERROR;
  core_unlock_surface(hwnd, nullptr);
  std::lock_guard<std::mutex> lock(g_lock);
  std::vector<uint32_t> entries;  // empty = the default palette
  if (hps) {
    Ps* ps = find_ps(hps);
    if (!ps) return PAL_ERROR;
    if (ps->palette)
      if (auto pal = find_palette(ps->palette)) entries = pal->entries;
  }
  if (colors) *colors = static_cast<ULONG>(entries.size());
  if (!display_palette_manager()) return 0;
  std::vector<uint32_t>& old = g_realized[hwnd];
  // Counts positions that differ, including those only one list has. Realizing 16 entries over
  // nothing gives 16, doing so again gives 0, and going back to the default palette gives 16.
  size_t n = std::max(old.size(), entries.size());
  LONG changed = 0;
  for (size_t i = 0; i < n; ++i)
    if (i >= old.size() || i >= entries.size() || old[i] != entries[i]) ++changed;
  old = entries;
  return changed;
}

// ---------------------------------------------------------------- lines, boxes, text

namespace {

// Clips a segment to a box (Liang-Barsky); false when it misses the box.
bool clip_segment(double* x0, double* y0, double* x1, double* y1, double bx0, double by0, double bx1,
                  double by1) {
  // The segment is point + t * (dx, dy) for t from 0 to 1, and each box edge narrows that range.
  // From x = -11 to 9 with the left edge at -1, r = -10 / -20 = 0.5, so the start moves to x = -1.
  double t0 = 0, t1 = 1, dx = *x1 - *x0, dy = *y1 - *y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {*x0 - bx0, bx1 - *x0, *y0 - by0, by1 - *y0};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this edge, so no crossing exists. It is either wholly beyond
    // the edge or not limited by it, and dividing by zero is avoided.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    double r = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
  }
  if (t0 > t1) return false;
  double ox = *x0, oy = *y0;
  *x0 = ox + t0 * dx;
  *y0 = oy + t0 * dy;
  *x1 = ox + t1 * dx;
  *y1 = oy + t1 * dy;
  return true;
}

}  // namespace

LONG GpiLine(HPS hps, const POINTL* point) {
  if (!point) return GPI_ERROR;
  POINTL from;
  Target t;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    Ps* ps = find_ps(hps);
    if (!ps) return GPI_ERROR;
    // The start has to be read before the position is overwritten. The position moves to the end
    // point even when the PS has nothing to draw on.
    from = ps->pos;
    ps->pos = *point;
    if (!make_target(*ps, &t)) return GPI_ERROR;
  }
  POINTL to = *point;
  bool ok = draw_on(t, [&](Canvas& c) {
    // Walk only the part of the line that can reach the canvas; a line that
    // lies inside it keeps its exact end points.
    double fx0 = from.x, fy0 = from.y, fx1 = to.x, fy1 = to.y;
    // The box reaches one pel beyond the drawable area, so a point created by the cut lies outside
    // and put() drops it. Without the cut, an end point millions of pels away would be walked step
    // by step.
    if (!clip_segment(&fx0, &fy0, &fx1, &fy1, c.x0 - 1.0, c.y0 - 1.0, c.x1 + 0.0, c.y1 + 0.0)) return;
    int64_t x = std::llround(fx0), y = std::llround(fy0);
    int64_t ex = std::llround(fx1), ey = std::llround(fy1);
    int64_t dx = std::abs(ex - x), dy = -std::abs(ey - y);
    int64_t sx = x < ex ? 1 : -1, sy = y < ey ? 1 : -1;
    // Bresenham with dy kept negative. For (0,0) to (3,1), err starts at 2 and the pels are (0,0),
    // (1,0), (2,1), (3,1). Both ends are drawn, and a line of zero length draws one pel.
    int64_t err = dx + dy;
    for (;;) {
      c.put(static_cast<LONG>(x), static_cast<LONG>(y), t.fore, t.mix);
      if (x == ex && y == ey) break;
      int64_t e2 = 2 * err;
      if (e2 >= dy) { err += dy; x += sx; }
      if (e2 <= dx) { err += dx; y += sy; }
    }
  });
  return ok ? GPI_OK : GPI_ERROR;
}

LONG GpiBox(HPS hps, LONG control, const POINTL* corner, LONG, LONG) {
  if (!corner || control < DRO_FILL || control > DRO_OUTLINEFILL) return GPI_ERROR;
  POINTL from;
  Target t;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    Ps* ps = find_ps(hps);
    if (!ps || !make_target(*ps, &t)) return GPI_ERROR;
    from = ps->pos;
  }
  // The two corners may come in either order and both belong to the box. The current position is
  // left unchanged.
  LONG x0 = std::min(from.x, corner->x), x1 = std::max(from.x, corner->x);
  LONG y0 = std::min(from.y, corner->y), y1 = std::max(from.y, corner->y);
  bool ok = draw_on(t, [&](Canvas& c) {
    if (control & DRO_FILL) {
      // The outline lies on the filled area, so outline-and-fill is one fill.
      fill_rect(c, x0, y0, static_cast<LONG>(std::min<int64_t>(int64_t{x1} + 1, INT32_MAX)),
                static_cast<LONG>(std::min<int64_t>(int64_t{y1} + 1, INT32_MAX)), t.fore, t.mix);
      return;
    }
    // Each outline pel once, so an inverting outline drawn twice restores.
    LONG cx0 = std::max(x0, c.x0), cx1 = std::min(x1, c.x1 - 1);
    for (LONG x = cx0; x <= cx1; ++x) {
      c.put(x, y1, t.fore, t.mix);
      if (y0 != y1) c.put(x, y0, t.fore, t.mix);
    }
    LONG cy0 = std::max(y0 + 1, c.y0), cy1 = std::min(y1 - 1, c.y1 - 1);
    for (LONG y = cy0; y <= cy1; ++y) {
      c.put(x0, y, t.fore, t.mix);
      if (x0 != x1) c.put(x1, y, t.fore, t.mix);
    }
  });
  return ok ? GPI_OK : GPI_ERROR;
}

namespace {

// Stops at a zero byte or at count, whichever comes first, and returns -1 for invalid arguments.
// An empty string is valid and gives 0.
LONG text_length(LONG count, PCSZ text) {
  if (count < 0 || (count > 0 && !text)) return -1;
  LONG n = 0;
  while (n < count && text[n] != '\0') ++n;
  return n;
}

LONG draw_text(HPS hps, const POINTL* start, LONG count, PCSZ text) {
  LONG n = text_length(count, text);
  if (n < 0) return GPI_ERROR;
  POINTL at;
  Target t;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    Ps* ps = find_ps(hps);
    if (!ps || !make_target(*ps, &t)) return GPI_ERROR;
    // A null start means the current position. Either way the position ends up after the last
    // cell, so consecutive calls continue the line; the advance is computed in 64 bits and capped.
    at = start ? *start : ps->pos;
    ps->pos = {static_cast<LONG>(std::min<int64_t>(at.x + int64_t{n} * FONT_CELL_WIDTH, INT32_MAX)), at.y};
  }
  bool ok = draw_on(t, [&](Canvas& c) {
    for (LONG i = 0; i < n; ++i) {
      int64_t cell_x = at.x + int64_t{i} * FONT_CELL_WIDTH;
      // Cells run left to right, so the first one past the right edge ends the work, while those
      // wholly left of the area are skipped.
      if (cell_x >= c.x1) break;
      if (cell_x + FONT_CELL_WIDTH <= c.x0) continue;
      unsigned char ch = static_cast<unsigned char>(text[i]);
      for (int col = 0; col < FONT_CELL_WIDTH; ++col) {
        uint8_t bits = font_glyph_column(ch, col);
        for (int row = 0; row < FONT_CELL_HEIGHT; ++row) {
          LONG x = static_cast<LONG>(cell_x + col);
          // Row 0 is the top of the glyph whereas y grows upwards, so the row is subtracted. The
          // start point lies on the baseline, and the last FONT_DESCENT rows fall below it.
          LONG y = at.y + (FONT_CELL_HEIGHT - FONT_DESCENT - 1 - row);
          if (bits >> row & 1) c.put(x, y, t.fore, t.mix);
          else if (t.back_mix != BM_LEAVEALONE) c.put(x, y, t.back, t.back_mix);
        }
      }
    }
  });
  return ok ? GPI_OK : GPI_ERROR;
}

}  // namespace

LONG GpiCharStringAt(HPS hps, const POINTL* start, LONG count, PCSZ text) {
  if (!start) return GPI_ERROR;
  return draw_text(hps, start, count, text);
}

LONG GpiCharString(HPS hps, LONG count, PCSZ text) { return draw_text(hps, nullptr, count, text); }

BOOL GpiQueryTextBox(HPS hps, LONG count, PCSZ text, LONG points, POINTL* box) {
  LONG n = text_length(count, text);
  if (n < 0 || points < 0 || (points > 0 && !box)) return FALSE;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!find_ps(hps)) return FALSE;
  }
  LONG w = static_cast<LONG>(std::min<int64_t>(int64_t{n} * FONT_CELL_WIDTH, INT32_MAX));
  LONG top = FONT_CELL_HEIGHT - FONT_DESCENT, bottom = -FONT_DESCENT;
  // The fifth point is where the next string would begin, the same advance that draw_text makes.
  // The box is relative to the start point and does not use the current position.
  const POINTL corners[TXTBOX_COUNT] = {{0, top}, {0, bottom}, {w, top}, {w, bottom}, {w, 0}};
  for (LONG i = 0; i < points && i < TXTBOX_COUNT; ++i) box[i] = corners[i];
  return TRUE;
}

// ---------------------------------------------------------------- bitmaps

HBITMAP GpiCreateBitmap(HPS hps, const BITMAPINFOHEADER2* hdr, ULONG options, const BYTE* bits,
                        const BITMAPINFO2* info) {
  if (!hdr || hdr->cbFix < 16 || hdr->cbFix > sizeof(BITMAPINFOHEADER2)) return NULLHANDLE;
  USHORT depth = hdr->cBitCount;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24 && depth != 32) return NULLHANDLE;
  if (hdr->cPlanes > 1) return NULLHANDLE;
  if (hdr->cx == 0 || hdr->cy == 0 || hdr->cx > static_cast<ULONG>(kMaxBitmapSide) ||
      hdr->cy > static_cast<ULONG>(kMaxBitmapSide))
    return NULLHANDLE;
  // Computed in 64 bits, as two sides at the limit give 2^42 bytes.
  uint64_t bytes = uint64_t{hdr->cx} * hdr->cy * sizeof(uint32_t);
  if (bytes > kMaxBitmapBytes || bytes > memory_available()) return NULLHANDLE;
  if ((options & CBM_INIT) && (!bits || !info)) return NULLHANDLE;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!find_ps(hps)) return NULLHANDLE;
  }
  auto bm = std::make_shared<Bitmap>();
  bm->cx = static_cast<LONG>(hdr->cx);
  bm->cy = static_cast<LONG>(hdr->cy);
  bm->bit_count = depth;
  try {
    bm->pels.assign(static_cast<size_t>(bytes / sizeof(uint32_t)), 0);
  } catch (const std::exception&) {
    return NULLHANDLE;
  }
  if (options & CBM_INIT) {
    if (depth == 1 && info->hdr.cBitCount == 1 && info->hdr.cbFix >= 16 && info->hdr.cbFix <= 64) {
      // A mono bitmap takes its two colours from the table it is made with.
      const RGB2* t = reinterpret_cast<const RGB2*>(reinterpret_cast<const BYTE*>(info) + info->hdr.cbFix);
      bm->palette_depth = 1;
      bm->palette = {rgb_of(t[0]), rgb_of(t[1])};
    }
    // The bitmap is not in the map yet, so it can be filled without the lock, and a failure just
    // lets it go. Without CBM_INIT the pels stay zero.
    if (set_bits(*bm, 0, bm->cy, bits, info) == GPI_ALTERROR) return NULLHANDLE;
  }
  std::lock_guard<std::mutex> lock(g_lock);
  HBITMAP h = new_handle();
  g_bitmaps[h] = bm;
  return h;
}

BOOL GpiDeleteBitmap(HBITMAP hbm) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto bm = find_bitmap(hbm);
  // Ordinary deletion needs the bitmap to be free of both a PS and the clipboard.
  if (!bm || bm->selected_in || bm->clipboard_owned) return FALSE;
  g_bitmaps.erase(hbm);
  return TRUE;
}

HBITMAP GpiSetBitmap(HPS hps, HBITMAP hbm) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  if (!ps) return HBM_ERROR;
  std::shared_ptr<Bitmap> bm;
  if (hbm) {
    if (ps->kind != kPsMemory) return HBM_ERROR;
    bm = find_bitmap(hbm);
    // Selecting a bitmap again into the PS that already holds it is fine. All checks come before
    // the old bitmap is released, so a failing call keeps the selection.
    if (!bm || (bm->selected_in && bm->selected_in != hps)) return HBM_ERROR;
  }
  HBITMAP old = ps->bitmap;
  deselect_bitmap(*ps);
  if (bm) {
    bm->selected_in = hps;
    ps->bitmap = hbm;
  }
  return old;
}

HBITMAP GpiQueryBitmapHandle(HPS hps, ULONG) {
  return query_ps(hps, HBM_ERROR, [](Ps& ps) { return ps.bitmap; });
}

namespace {

// Hands out shared ownership so that copying bits can run after the lock is released. Gives null
// both for an unknown PS and for one without a bitmap.
std::shared_ptr<Bitmap> selected_bitmap(HPS hps) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  return ps ? find_bitmap(ps->bitmap) : nullptr;
}

}  // namespace

LONG GpiSetBitmapBits(HPS hps, LONG first_row, LONG rows, const BYTE* bits, const BITMAPINFO2* info) {
  auto bm = selected_bitmap(hps);
  return bm ? set_bits(*bm, first_row, rows, bits, info) : GPI_ALTERROR;
}

LONG GpiQueryBitmapBits(HPS hps, LONG first_row, LONG rows, BYTE* bits, BITMAPINFO2* info) {
  auto bm = selected_bitmap(hps);
  return bm ? query_bits(*bm, first_row, rows, bits, info) : GPI_ALTERROR;
}

BOOL GpiQueryBitmapInfoHeader(HBITMAP hbm, BITMAPINFOHEADER2* hdr) {
  if (!hdr || hdr->cbFix < 16 || hdr->cbFix > sizeof(BITMAPINFOHEADER2)) return FALSE;
  std::lock_guard<std::mutex> lock(g_lock);
  auto bm = find_bitmap(hbm);
  if (!bm) return FALSE;
  BITMAPINFOHEADER2 full{};
  full.cbFix = hdr->cbFix;
  full.cx = static_cast<ULONG>(bm->cx);
  full.cy = static_cast<ULONG>(bm->cy);
  full.cPlanes = 1;
  full.cBitCount = bm->bit_count;
  // Copies just as many bytes as the caller's header claims to have, so a short 16-byte header is
  // not written past its end.
  std::memcpy(hdr, &full, hdr->cbFix);
  return TRUE;
}

BOOL GpiQueryBitmapParameters(HBITMAP hbm, BITMAPINFOHEADER* hdr) {
  if (!hdr) return FALSE;
  std::lock_guard<std::mutex> lock(g_lock);
  auto bm = find_bitmap(hbm);
  if (!bm) return FALSE;
  hdr->cbFix = sizeof(BITMAPINFOHEADER);
  // The old header has 16-bit sides while a bitmap may be wider, so a width of 70000 is reported
  // as 65535 and not as its low bits.
  hdr->cx = static_cast<USHORT>(std::min<LONG>(bm->cx, 0xFFFF));
  hdr->cy = static_cast<USHORT>(std::min<LONG>(bm->cy, 0xFFFF));
  hdr->cPlanes = 1;
  hdr->cBitCount = bm->bit_count;
  return TRUE;
}

// ---------------------------------------------------------------- blits

LONG GpiBitBlt(HPS target, HPS source, LONG count, const POINTL* points, LONG rop, ULONG) {
  // Points 0 and 1 give the target corners, 2 and 3 the source. Two points mean no source, three
  // copy at the target's size and four stretch. Target corners may come in any order.
  if (!points || count < 2 || count > 4 || rop < 0 || rop > 0xFF) return GPI_ERROR;
  RECTL d{std::min(points[0].x, points[1].x), std::min(points[0].y, points[1].y),
          std::max(points[0].x, points[1].x), std::max(points[0].y, points[1].y)};
  Target t;
  bool source_window = false;
  HWND source_hwnd = NULLHANDLE;
  std::shared_ptr<Bitmap> source_bitmap;
  uint32_t pattern;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    Ps* tp = find_ps(target);
    if (!tp || !make_target(*tp, &t)) return GPI_ERROR;
    // The foreground colour serves as a solid pattern.
    pattern = t.fore;
    if (count >= 3) {
      Ps* sp = find_ps(source);
      if (!sp) return GPI_ERROR;
      if (sp->kind == kPsWindow) {
        source_window = true;
        source_hwnd = sp->hwnd;
      } else if (sp->kind == kPsMemory && (source_bitmap = find_bitmap(sp->bitmap))) {
      } else {
        return GPI_ERROR;
      }
    }
  }
  SourcePels src;
  RECTL s{};
  if (count >= 3) {
    s.xLeft = points[2].x;
    s.yBottom = points[2].y;
    if (count == 4) {
      s.xRight = points[3].x;
      s.yTop = points[3].y;
      if (s.xRight < s.xLeft) std::swap(s.xLeft, s.xRight);
      if (s.yTop < s.yBottom) std::swap(s.yBottom, s.yTop);
    } else {
      s.xRight = static_cast<LONG>(std::min<int64_t>(int64_t{s.xLeft} + (d.xRight - d.xLeft), INT32_MAX));
      s.yTop = static_cast<LONG>(std::min<int64_t>(int64_t{s.yBottom} + (d.yTop - d.yBottom), INT32_MAX));
    }
    // The source is copied out completely before the target is drawn on, which makes scrolling
    // within one surface work whichever way the rectangles overlap.
    bool ok = source_window ? copy_window_source(source_hwnd, s.xLeft, s.yBottom, s.xRight, s.yTop, &src)
                            : copy_bitmap_source(*source_bitmap, s.xLeft, s.yBottom, s.xRight, s.yTop, &src);
    if (!ok) return GPI_ERROR;
  }
  BlitColors colors;
  if (source_bitmap && source_bitmap->bit_count == 1) {
    uint32_t one;
    colors.mono = true;
    mono_colors(*source_bitmap, &colors.mono_zero, &one);
    // Pels in the mono source's zero colour take the target's background colour and the rest its
    // foreground, both taken from the target PS.
    colors.mono_fore = t.fore;
    colors.mono_back = t.back;
  }
  bool ok = draw_on(t, [&](Canvas& c) { blit(c, count >= 3 ? &src : nullptr, s, d, static_cast<uint32_t>(rop), pattern, colors); });
  return ok ? GPI_OK : GPI_ERROR;
}

BOOL WinDrawBitmap(HPS hps, HBITMAP hbm, const RECTL* src_rect, const POINTL* dest, LONG fore, LONG back,
                   ULONG flags) {
  if (!dest) return FALSE;
  Target t;
  std::shared_ptr<Bitmap> bm;
  BlitColors colors;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    Ps* ps = find_ps(hps);
    bm = find_bitmap(hbm);
    if (!ps || !bm || !make_target(*ps, &t)) return FALSE;
    if (bm->bit_count == 1) {
      uint32_t one;
      colors.mono = true;
      mono_colors(*bm, &colors.mono_zero, &one);
      if (flags & DBM_IMAGEATTRS) {
        colors.mono_fore = t.fore;
        colors.mono_back = t.back;
      } else {
        colors.mono_fore = resolve_color(*ps, fore, false);
        colors.mono_back = resolve_color(*ps, back, true);
      }
    }
  }
  RECTL s = src_rect ? *src_rect : RECTL{0, 0, bm->cx, bm->cy};
  RECTL d;
  if (flags & DBM_STRETCH) {
    // With DBM_STRETCH the caller passes a full rectangle through this pointer; without it only
    // one point is read and the size comes from the source rectangle.
    d = *reinterpret_cast<const RECTL*>(dest);
  } else {
    d = {dest->x, dest->y,
         static_cast<LONG>(std::clamp<int64_t>(int64_t{dest->x} + s.xRight - s.xLeft, INT32_MIN, INT32_MAX)),
         static_cast<LONG>(std::clamp<int64_t>(int64_t{dest->y} + s.yTop - s.yBottom, INT32_MIN, INT32_MAX))};
  }
  SourcePels src;
  if (!copy_bitmap_source(*bm, s.xLeft, s.yBottom, s.xRight, s.yTop, &src)) return FALSE;
  // Neither operation depends on a pattern, so 0 is passed for it below. For a mono bitmap the
  // inversion applies after its two colours have been substituted.
  uint32_t rop = flags & DBM_INVERT ? ROP_NOTSRCCOPY : ROP_SRCCOPY;
  return draw_on(t, [&](Canvas& c) { blit(c, &src, s, d, rop, 0, colors); }) ? TRUE : FALSE;
}

// ---------------------------------------------------------------- for backends and tests

bool gpi_bitmap_pels(HBITMAP hbm, LONG* cx, LONG* cy, uint32_t* pels, size_t pel_capacity) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto bm = find_bitmap(hbm);
  if (!bm) return false;
  if (cx) *cx = bm->cx;
  if (cy) *cy = bm->cy;
  // Passing null pels asks for the size alone. If the buffer is too small the call fails, but the
  // sizes have already been written and tell how much is needed.
  if (pels) {
    if (pel_capacity < bm->pels.size()) return false;
    std::copy(bm->pels.begin(), bm->pels.end(), pels);
  }
  return true;
}

bool gpi_bitmap_exists(HBITMAP hbm) {
  std::lock_guard<std::mutex> lock(g_lock);
  return find_bitmap(hbm) != nullptr;
}

bool gpi_set_clipboard_owned(HBITMAP hbm, bool owned) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto bm = find_bitmap(hbm);
  // A selected bitmap cannot be given to the clipboard, whereas ending the ownership is allowed in
  // any state.
  if (!bm || (owned && bm->selected_in)) return false;
  bm->clipboard_owned = owned;
  return true;
}

// Deletes regardless of selection or clipboard ownership. The PS holding the bitmap is cleared
// first, so it does not keep a handle that leads nowhere; drawing on that PS fails until another
// bitmap is selected.
void gpi_force_delete_bitmap(HBITMAP hbm) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto bm = find_bitmap(hbm);
  if (!bm) return;
  if (bm->selected_in)
    if (Ps* ps = find_ps(bm->selected_in)) ps->bitmap = NULLHANDLE;
  g_bitmaps.erase(hbm);
}
