// The graphics side's private state and helpers, shared by the gpi_*.cpp
// files: bitmaps, palettes, device contexts and presentation spaces behind
// one lock, and the drawing targets that run outside it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "display.h"
#include "gpi.h"
#include "surface.h"

namespace gpi {

constexpr uint32_t kRgbMask = 0x00FFFFFF;
// Bitmaps larger than this in either direction are refused outright, which
// also keeps every coordinate computation far from overflow.
constexpr LONG kMaxBitmapSide = 1 << 20;
constexpr uint64_t kMaxBitmapBytes = uint64_t{2} << 30;

struct FreePels {
  void operator()(uint32_t* p) const { std::free(p); }
};

struct Bitmap {
  LONG cx = 0, cy = 0;
  USHORT bit_count = 24;  // the depth it was created with
  // cx * cy pels, row 0 at the bottom. The store is made without clearing it,
  // so that bits set over the whole bitmap at once write it only once; until
  // then pels() clears it on first use (a new bitmap is black).
  std::unique_ptr<uint32_t[], FreePels> store;
  size_t count = 0;
  bool written = false;
  uint32_t* pels() {
    if (!written) std::fill_n(store.get(), count, 0u);
    written = true;
    return store.get();
  }
  USHORT palette_depth = 0;       // depth of the last colour table given (1, 4, 8), 0 = none
  std::vector<uint32_t> palette;  // that table
  HPS selected_in = NULLHANDLE;
  bool clipboard_owned = false;
};

struct Palette {
  std::vector<uint32_t> entries;
  int selections = 0;
};

struct Dc {
  bool window = false;
  HWND hwnd = NULLHANDLE;
  HPS ps = NULLHANDLE;  // the associated PS
};

enum PsKind { kPsNone, kPsWindow, kPsMemory };

struct Ps {
  PsKind kind = kPsNone;
  HDC dc = NULLHANDLE;
  HWND hwnd = NULLHANDLE;
  bool cached = false;  // made for WinGetPS / WinBeginPaint
  bool has_clip = false;
  RECTL clip{};
  // The clip the PS had before WinBeginPaint limited it to the update rectangle.
  bool painting = false;
  bool saved_has_clip = false;
  RECTL saved_clip{};
  SIZEL page{};
  HBITMAP bitmap = NULLHANDLE;
  HPAL palette = NULLHANDLE;
  LONG color = CLR_DEFAULT, back_color = CLR_DEFAULT;
  LONG mix = FM_DEFAULT, back_mix = BM_DEFAULT;
  FIXED line_width = LINEWIDTH_DEFAULT;
  POINTL pos{0, 0};
  bool rgb_mode = false;
  std::vector<uint32_t> table;  // logical colour table (index mode)
};

extern std::mutex g_lock;  // guards every table below and each PS
extern LHANDLE g_next_handle;
extern std::unordered_map<LHANDLE, std::shared_ptr<Bitmap>> g_bitmaps;
extern std::unordered_map<LHANDLE, std::shared_ptr<Palette>> g_palettes;
extern std::unordered_map<LHANDLE, Dc> g_dcs;
extern std::unordered_map<LHANDLE, Ps> g_ps;
extern std::unordered_map<HWND, HDC> g_window_dcs;
extern std::unordered_map<HWND, std::vector<uint32_t>> g_realized;  // per window, palette device only

LHANDLE new_handle();
std::vector<uint32_t> default_table();
Ps* find_ps(HPS hps);
std::shared_ptr<Bitmap> find_bitmap(HBITMAP hbm);
std::shared_ptr<Palette> find_palette(HPAL hpal);
void reset_attributes(Ps& ps);
void deselect_palette(Ps& ps);
void deselect_bitmap(Ps& ps);
void disassociate(Ps& ps);
// A colour as the PS means it: special values, palette index, RGB or index
// into the logical colour table.
uint32_t resolve_color(const Ps& ps, LONG c, bool back);
bool palette_display();

uint32_t apply_mix(LONG mix, uint32_t s, uint32_t d);
bool valid_mix(LONG mix);
bool valid_back_mix(LONG mix);
uint32_t apply_rop(uint32_t rop, uint32_t p, uint32_t s, uint32_t d);

// ---------------------------------------------------------------- drawing targets

// What a drawing call needs from its PS, taken under the lock so that the
// drawing itself (which may lock a window surface) runs without it.
struct Target {
  bool window = false;
  HWND hwnd = NULLHANDLE;
  std::shared_ptr<Bitmap> bitmap;
  bool has_clip = false;
  RECTL clip{};
  uint32_t fore = 0, back = 0xFFFFFF;
  LONG mix = FM_OVERPAINT, back_mix = BM_LEAVEALONE;
};

bool make_target(const Ps& ps, Target* t);

// Pels being drawn: the clip is the drawable area, `dirty` grows as pels change.
struct Canvas {
  uint32_t* pels;    // row 0
  ptrdiff_t stride;  // from a row to the one above
  LONG cx, cy;
  LONG x0, y0, x1, y1;  // drawable area, right and top exclusive
  LONG dx0, dy0, dx1, dy1;
  bool inside(LONG x, LONG y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  uint32_t* row(LONG y) const { return pels + y * stride; }
  void touch(LONG x, LONG y) {
    dx0 = std::min(dx0, x);
    dy0 = std::min(dy0, y);
    dx1 = std::max(dx1, x + 1);
    dy1 = std::max(dy1, y + 1);
  }
  void put(LONG x, LONG y, uint32_t color, LONG mix) {
    if (!inside(x, y)) return;
    uint32_t& p = row(y)[x];
    p = apply_mix(mix, color, p);
    touch(x, y);
  }
};

template <class F>
bool draw_on(const Target& t, F&& f) {
  SurfaceView view{};
  if (t.window) {
    if (!core_lock_surface(t.hwnd, &view)) return false;
  } else {
    view.pixels = t.bitmap->pels();
    view.stride = t.bitmap->cx;
    view.cx = t.bitmap->cx;
    view.cy = t.bitmap->cy;
  }
  Canvas c{view.pixels, view.stride, view.cx, view.cy, 0, 0, view.cx, view.cy, view.cx, view.cy, 0, 0};
  if (!view.pixels) c.x1 = c.y1 = 0;
  if (t.has_clip) {
    c.x0 = std::max(c.x0, t.clip.xLeft);
    c.y0 = std::max(c.y0, t.clip.yBottom);
    c.x1 = std::min(c.x1, t.clip.xRight);
    c.y1 = std::min(c.y1, t.clip.yTop);
  }
  f(c);
  if (t.window) {
    RECTL changed{c.dx0, c.dy0, c.dx1, c.dy1};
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

// Pels of a source rectangle: copied out where source and target may
// overlap (or the source is a window, whose surface cannot stay locked
// while the target's is), else read where they are.
struct SourcePels {
  LONG x0 = 0, y0 = 0, cx = 0, cy = 0;  // the part there is, in source coordinates
  const uint32_t* base = nullptr;       // pel (x0, y0)
  ptrdiff_t stride = 0;                 // pels from a row to the one above
  std::vector<uint32_t> pels;           // the copy, when copied
  const uint32_t* row(LONG y) const { return base + (y - y0) * stride; }
  const uint32_t* at(LONG x, LONG y) const {
    if (x < x0 || y < y0 || x >= x0 + cx || y >= y0 + cy) return nullptr;
    return row(y) + (x - x0);
  }
};

// Copies (or stretches) source rectangle s onto target rectangle d (right
// and top exclusive) with a raster operation. `mono` maps pels of a 1-bit
// bitmap: pels equal to mono_zero take mono_back, others mono_fore.
struct BlitColors {
  bool mono = false;
  uint32_t mono_zero = 0, mono_fore = 0, mono_back = 0;
};

void fill_rect(Canvas& c, LONG x0, LONG y0, LONG x1, LONG y1, uint32_t color, LONG mix);
// From w x h pels whose row 0 is at `pels`, `stride` pels a row.
bool copy_source(const uint32_t* pels, ptrdiff_t stride, LONG w, LONG h, LONG x0, LONG y0, LONG x1, LONG y1,
                 SourcePels* out);
bool copy_bitmap_source(Bitmap& bm, LONG x0, LONG y0, LONG x1, LONG y1, SourcePels* out);
// The bitmap's pels where they are: for a target other than the bitmap.
void view_bitmap_source(Bitmap& bm, LONG x0, LONG y0, LONG x1, LONG y1, SourcePels* out);
bool copy_window_source(HWND hwnd, LONG x0, LONG y0, LONG x1, LONG y1, SourcePels* out);
void blit(Canvas& c, const SourcePels* src, const RECTL& s, const RECTL& d, uint32_t rop, uint32_t pattern,
          const BlitColors& colors);

uint64_t row_stride(uint32_t bits, uint32_t cx);
uint64_t memory_available();
bool info_format(const BITMAPINFO2* info, USHORT* bits, const RGB2** table, uint32_t* entries);
uint32_t rgb_of(const RGB2& e);
uint32_t nearest_index(const std::vector<uint32_t>& table, uint32_t color);
// Nearest-entry lookups with a small direct-mapped cache.
struct ColorMapper {
  const std::vector<uint32_t>& table;
  std::vector<uint32_t> keys, values;
  explicit ColorMapper(const std::vector<uint32_t>& t) : table(t), keys(4096, 0xFFFFFFFF), values(4096, 0) {}
  uint32_t map(uint32_t color) {
    size_t slot = ((color * 2654435761u) >> 20) & 4095;
    if (keys[slot] == color) return values[slot];
    uint32_t v = nearest_index(table, color);
    keys[slot] = color;
    values[slot] = v;
    return v;
  }
};

void mono_colors(const Bitmap& bm, uint32_t* zero, uint32_t* one);
LONG set_bits(Bitmap& bm, LONG first, LONG rows, const BYTE* bits, const BITMAPINFO2* info);
LONG query_bits(Bitmap& bm, LONG first, LONG rows, BYTE* bits, BITMAPINFO2* info);
std::shared_ptr<Bitmap> selected_bitmap(HPS hps);


template <class F>
BOOL with_ps(HPS hps, F&& f) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  if (!ps) return FALSE;
  return f(*ps) ? TRUE : FALSE;
}

template <class T, class F>
T query_ps(HPS hps, T error, F&& f) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  return ps ? f(*ps) : error;
}


}  // namespace gpi
