// Drawing: mixes and raster operations, the drawing targets, lines, boxes,
// text with the built-in font, and blits between windows and bitmaps.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

#include "gpi_internal.h"

namespace gpi {

// Combines source s with destination d bit by bit across all three colour channels. With s =
// 0x00FF00 and d = 0x123456, FM_SUBTRACT gives 0x120056. The complements also set bits above the
// colour, which the final mask removes.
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

// The value 3 lies inside the range but is refused; apply_mix has no case of its own for it and
// would treat it as overpaint.
bool valid_mix(LONG mix) { return mix >= FM_DEFAULT && mix <= FM_ONE && mix != 3; }
bool valid_back_mix(LONG mix) {
  return mix == BM_DEFAULT || mix == BM_OR || mix == BM_OVERPAINT || mix == BM_XOR || mix == BM_LEAVEALONE;
}

// Ternary raster operation: bit (4p + 2s + d) of rop is the result for that
// combination of pattern, source and destination bits.
uint32_t apply_rop(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
  // Shortcuts for common operations; apart from the final mask they give what the loop below would
  // compute.
  switch (rop) {
    case ROP_SRCCOPY: return s;
    case ROP_SRCINVERT: return s ^ d;
    case ROP_PATCOPY: return p;
    case ROP_DSTINVERT: return ~d & kRgbMask;
    case ROP_ZERO: return 0;
    case ROP_ONE: return kRgbMask;
    default: break;
  }
  uint32_t r = 0;
  // Each set bit of rop adds the pels' bits where p, s and d have that combination. For 0xCC, bits
  // 2, 3, 6 and 7 are set, which are the indexes that contain the source bit, so the terms add up
  // to s. Bits above 7 are ignored.
  for (uint32_t i = 0; i < 8; ++i)
    if (rop >> i & 1) r |= (i & 4 ? p : ~p) & (i & 2 ? s : ~s) & (i & 1 ? d : ~d);
  return r & kRgbMask;
}

// Copies out of the space what drawing needs, so that the caller can release g_lock before it
// draws. Call it with g_lock held. It fails for a memory space without a bitmap, and the target's
// pointer keeps the bitmap alive until drawing ends.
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
  // The defaults are replaced here, so drawing code can test for the real mixes alone; draw_text,
  // for one, compares only with BM_LEAVEALONE.
  t->mix = ps.mix == FM_DEFAULT ? FM_OVERPAINT : ps.mix;
  t->back_mix = ps.back_mix == BM_DEFAULT ? BM_LEAVEALONE : ps.back_mix;
  return true;
}

// Fills x0 to x1 - 1 and y0 to y1 - 1 after cutting the rectangle to the canvas. An empty or
// inverted rectangle draws and reports nothing.
void fill_rect(Canvas& c, LONG x0, LONG y0, LONG x1, LONG y1, uint32_t color, LONG mix) {
  x0 = std::max(x0, c.x0);
  y0 = std::max(y0, c.y0);
  x1 = std::min(x1, c.x1);
  y1 = std::min(y1, c.y1);
  if (x0 >= x1 || y0 >= y1) return;
  if (mix == FM_OVERPAINT || mix == FM_DEFAULT) {
    // Whole rows of one colour, the common case (erasing, backgrounds).
    for (LONG y = y0; y < y1; ++y) std::fill(c.row(y) + x0, c.row(y) + x1, color & kRgbMask);
  } else {
    for (LONG y = y0; y < y1; ++y) {
      uint32_t* p = c.row(y);
      for (LONG x = x0; x < x1; ++x) p[x] = apply_mix(mix, color, p[x]);
    }
  }
  // Two opposite corners stand for the whole area, which saves a call per pel. The right and top
  // edges are exclusive, hence the - 1.
  c.touch(x0, y0);
  c.touch(x1 - 1, y1 - 1);
}

namespace {

// The source rectangle clipped to the pels there are (w x h).
void clip_source(LONG w, LONG h, LONG x0, LONG y0, LONG x1, LONG y1, SourcePels* out) {
  x0 = std::max<LONG>(x0, 0);
  y0 = std::max<LONG>(y0, 0);
  x1 = std::min(x1, w);
  y1 = std::min(y1, h);
  out->x0 = x0;
  out->y0 = y0;
  // A rectangle wholly outside gives a size of 0, not a negative one. With w = 100, columns -10 to
  // 50 become x0 = 0 and cx = 50; x0 and y0 stay in the source's own coordinates, which blit
  // relies on.
  out->cx = std::max<LONG>(0, x1 - x0);
  out->cy = std::max<LONG>(0, y1 - y0);
}

}  // namespace

bool copy_source(const uint32_t* pels, ptrdiff_t stride, LONG w, LONG h, LONG x0, LONG y0, LONG x1, LONG y1,
                 SourcePels* out) {
  clip_source(w, h, x0, y0, x1, y1, out);
  // The size comes from the caller's rectangle, so running out of memory is reported as a failed
  // call and does not escape as an exception.
  try {
    out->pels.resize(static_cast<size_t>(out->cx) * static_cast<size_t>(out->cy));
  } catch (const std::exception&) {
    return false;
  }
  for (LONG y = 0; y < out->cy; ++y)
    std::memcpy(&out->pels[static_cast<size_t>(y) * static_cast<size_t>(out->cx)],
                pels + (out->y0 + y) * stride + out->x0, static_cast<size_t>(out->cx) * sizeof(uint32_t));
  // Set only after the resize, which is what gives the vector its storage.
  out->base = out->pels.data();
  out->stride = out->cx;
  return true;
}

// For a source that is also the target: the copy keeps pels already drawn from being read again as
// source.
bool copy_bitmap_source(Bitmap& bm, LONG x0, LONG y0, LONG x1, LONG y1, SourcePels* out) {
  return copy_source(bm.pels(), bm.cx, bm.cx, bm.cy, x0, y0, x1, y1, out);
}

// Points into the bitmap without copying. The caller must keep the bitmap alive and must not draw
// on it while the view is in use; otherwise use copy_bitmap_source.
void view_bitmap_source(Bitmap& bm, LONG x0, LONG y0, LONG x1, LONG y1, SourcePels* out) {
  clip_source(bm.cx, bm.cy, x0, y0, x1, y1, out);
  out->stride = bm.cx;
  out->base = bm.pels() + out->y0 * out->stride + out->x0;
}

// Copies the pels so that the surface can be unlocked before drawing starts. A surface without
// pixels counts as an empty source and not as an error, so a blit from it leaves the target as it
// is.
bool copy_window_source(HWND hwnd, LONG x0, LONG y0, LONG x1, LONG y1, SourcePels* out) {
  SurfaceView view{};
  if (!core_lock_surface(hwnd, &view)) return false;
  bool ok = view.pixels ? copy_source(view.pixels, view.stride, view.cx, view.cy, x0, y0, x1, y1, out)
                        : copy_source(nullptr, 0, 0, 0, 0, 0, 0, 0, out);
  core_unlock_surface(hwnd, nullptr);
  return ok;
}

// Draws source rectangle s into target rectangle d, both without their right and top edges. A null
// src is for operations that need only pattern and destination. Empty or inverted rectangles draw
// nothing.
void blit(Canvas& c, const SourcePels* src, const RECTL& s, const RECTL& d, uint32_t rop, uint32_t pattern,
          const BlitColors& colors) {
  LONG dw = d.xRight - d.xLeft, dh = d.yTop - d.yBottom;
  LONG sw = s.xRight - s.xLeft, sh = s.yTop - s.yBottom;
  if (dw <= 0 || dh <= 0) return;
  if (src && (sw <= 0 || sh <= 0)) return;
  LONG x0 = std::max(d.xLeft, c.x0), y0 = std::max(d.yBottom, c.y0);
  LONG x1 = std::min(d.xRight, c.x1), y1 = std::min(d.yTop, c.y1);
  // Mono sources are kept out of this path because their pels must first be exchanged for the fore
  // and back colours.
  if (src && !colors.mono && sw == dw && sh == dh) {
    // One to one, the common case (painting a picture): whole rows, and
    // only the target pels whose source pel exists.
    const int64_t ox = int64_t{s.xLeft} - d.xLeft, oy = int64_t{s.yBottom} - d.yBottom;
    // A source column is the target column plus ox. With s.xLeft = 20, d.xLeft = 100 and 50 source
    // columns from 0, ox is -80 and the source covers targets 80 to 129, so drawing runs from 100
    // to 129. The 64-bit sums keep extreme coordinates from overflowing.
    const LONG bx0 = static_cast<LONG>(std::max<int64_t>(x0, src->x0 - ox));
    const LONG bx1 = static_cast<LONG>(std::min<int64_t>(x1, src->x0 + int64_t{src->cx} - ox));
    const LONG by0 = static_cast<LONG>(std::max<int64_t>(y0, src->y0 - oy));
    const LONG by1 = static_cast<LONG>(std::min<int64_t>(y1, src->y0 + int64_t{src->cy} - oy));
    if (bx0 >= bx1 || by0 >= by1) return;
    const size_t n = static_cast<size_t>(bx1 - bx0);
    for (LONG y = by0; y < by1; ++y) {
      const uint32_t* sp = src->at(static_cast<LONG>(bx0 + ox), static_cast<LONG>(y + oy));
      uint32_t* dp = c.row(y) + bx0;
      if (rop == ROP_SRCCOPY) {
        // memcpy needs separate memory, so a bitmap drawn onto itself must arrive here as a copy.
        std::memcpy(dp, sp, n * sizeof(uint32_t));
      } else {
        for (size_t i = 0; i < n; ++i) dp[i] = apply_rop(rop, pattern, sp[i], dp[i]);
      }
    }
    c.touch(bx0, by0);
    c.touch(bx1 - 1, by1 - 1);
    return;
  }
  for (LONG y = y0; y < y1; ++y) {
    // Picks the nearest lower source row without blending. Stretching 2 rows to 4 uses offsets 0,
    // 0, 1, 1, and shrinking 4 to 2 uses 0 and 2. Scaling starts from d and not from the clipped
    // y0, so clipping does not shift the picture.
    LONG sy = src ? static_cast<LONG>(s.yBottom + static_cast<int64_t>(y - d.yBottom) * sh / dh) : 0;
    for (LONG x = x0; x < x1; ++x) {
      uint32_t sv = 0;
      if (src) {
        LONG sx = static_cast<LONG>(s.xLeft + static_cast<int64_t>(x - d.xLeft) * sw / dw);
        const uint32_t* p = src->at(sx, sy);
        // No source pel exists here, so the target keeps its colour.
        if (!p) continue;
        sv = *p;
        if (colors.mono) sv = sv == colors.mono_zero ? colors.mono_back : colors.mono_fore;
      }
      uint32_t& dv = c.row(y)[x];
      dv = apply_rop(rop, pattern, sv, dv);
      // Reported per pel, since some of the target may have been skipped.
      c.touch(x, y);
    }
  }
}


}  // namespace gpi

using namespace gpi;

// ---------------------------------------------------------------- lines, boxes, text

namespace {

// Clips a segment to a box (Liang-Barsky); false when it misses the box.
bool clip_segment(double* x0, double* y0, double* x1, double* y1, double bx0, double by0, double bx1, double by1) {
  // The visible part is kept as a range t0 to t1 of the segment. Each of the four sides either
  // raises t0, where the line enters, or lowers t1, where it leaves. For x from -10 to 30 and a
  // left side at 0, p = -40 and q = -10, so t0 becomes 0.25 and the start moves to x = 0.
  double t0 = 0, t1 = 1, dx = *x1 - *x0, dy = *y1 - *y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {*x0 - bx0, bx1 - *x0, *y0 - by0, by1 - *y0};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this side: the line is either wholly beyond it or not limited by it, and the
    // division below must be avoided.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    double r = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, r);
    else t1 = std::min(t1, r);
  }
  if (t0 > t1) return false;
  // The start is saved because both new ends are computed from it and *x0 and *y0 are overwritten
  // first.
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
    from = ps->pos;
    // The current position moves as soon as the space is found, even if there turns out to be
    // nothing to draw on.
    ps->pos = *point;
    if (!make_target(*ps, &t)) return GPI_ERROR;
  }
  POINTL to = *point;
  bool ok = draw_on(t, [&](Canvas& c) {
    // Walk only the part of the line that can reach the canvas; a line that
    // lies inside it keeps its exact end points.
    double fx0 = from.x, fy0 = from.y, fx1 = to.x, fy1 = to.y;
    // The box is one pel wider than the canvas on each side, so rounding the cut ends does not
    // lose edge pels. Clipping also bounds the number of steps below, however far away the end
    // points are.
    if (!clip_segment(&fx0, &fy0, &fx1, &fy1, c.x0 - 1.0, c.y0 - 1.0, c.x1 + 0.0, c.y1 + 0.0)) return;
    int64_t x = std::llround(fx0), y = std::llround(fy0);
    int64_t ex = std::llround(fx1), ey = std::llround(fy1);
    int64_t dx = std::abs(ex - x), dy = -std::abs(ey - y);
    int64_t sx = x < ex ? 1 : -1, sy = y < ey ? 1 : -1;
    // Bresenham's method, with dy kept negative so that one error term serves all directions. From
    // (0,0) to (3,1), err starts at 3 - 1 = 2 and the pels are (0,0), (1,0), (2,1) and (3,1).
    int64_t err = dx + dy;
    for (;;) {
      c.put(static_cast<LONG>(x), static_cast<LONG>(y), t.fore, t.mix);
      // Tested after drawing, so both end points are drawn and a line of no length gives one pel.
      if (x == ex && y == ey) break;
      int64_t e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y += sy;
      }
    }
  });
  return ok ? GPI_OK : GPI_ERROR;
}

LONG GpiBox(HPS hps, LONG control, const POINTL* corner, LONG, LONG) {
  // The box runs from the current position to corner, both included, and the position is not
  // moved. The last two parameters have no effect.
  if (!corner || control < DRO_FILL || control > DRO_OUTLINEFILL) return GPI_ERROR;
  POINTL from;
  Target t;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    Ps* ps = find_ps(hps);
    if (!ps || !make_target(*ps, &t)) return GPI_ERROR;
    from = ps->pos;
  }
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
    // The corners belong to the horizontal edges, so the sides leave out rows y0 and y1. A box
    // from (0,0) to (4,3) has 10 pels in its two rows and 4 in its sides.
    LONG cy0 = std::max(y0 + 1, c.y0), cy1 = std::min(y1 - 1, c.y1 - 1);
    for (LONG y = cy0; y <= cy1; ++y) {
      c.put(x0, y, t.fore, t.mix);
      if (x0 != x1) c.put(x1, y, t.fore, t.mix);
    }
  });
  return ok ? GPI_OK : GPI_ERROR;
}

namespace {

// The text ends at count or at the first NUL, whichever comes first. A null text is accepted with
// a count of 0; other bad arguments give -1.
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
    at = start ? *start : ps->pos;
    // The position moves to the end of the text, also when an explicit start was given, so a
    // following GpiCharString continues there. The sum is taken in 64 bits and capped at the
    // largest LONG.
    ps->pos = {static_cast<LONG>(std::min<int64_t>(at.x + int64_t{n} * FONT_CELL_WIDTH, INT32_MAX)), at.y};
  }
  bool ok = draw_on(t, [&](Canvas& c) {
    for (LONG i = 0; i < n; ++i) {
      int64_t cell_x = at.x + int64_t{i} * FONT_CELL_WIDTH;
      // Cells run from left to right, so the first one past the right edge ends the work, while
      // cells left of the canvas are only skipped.
      if (cell_x >= c.x1) break;
      if (cell_x + FONT_CELL_WIDTH <= c.x0) continue;
      unsigned char ch = static_cast<unsigned char>(text[i]);
      for (int col = 0; col < FONT_CELL_WIDTH; ++col) {
        uint8_t bits = font_glyph_column(ch, col);
        for (int row = 0; row < FONT_CELL_HEIGHT; ++row) {
          LONG x = static_cast<LONG>(cell_x + col);
          // Glyph row 0 is the top one but y grows upwards, so the row is subtracted. The last row
          // lands at at.y - FONT_DESCENT, which puts the baseline at at.y.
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
  // draw_text takes a null start to mean the current position, so null has to be refused here.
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
  // Corners are relative to the start of the text: top left, bottom left, top right, bottom right,
  // and last the point where following text would begin. The loop below writes no more than the
  // caller has room for.
  const POINTL corners[TXTBOX_COUNT] = {{0, top}, {0, bottom}, {w, top}, {w, bottom}, {w, 0}};
  for (LONG i = 0; i < points && i < TXTBOX_COUNT; ++i) box[i] = corners[i];
  return TRUE;
}

// ---------------------------------------------------------------- blits

LONG GpiBitBlt(HPS target, HPS source, LONG count, const POINTL* points, LONG rop, ULONG) {
  // Points 0 and 1 span the target and may be given in any order; point 2 is the source corner and
  // point 3 its opposite. With two points there is no source, and the source handle is not looked
  // up.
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
    // The target's foreground colour serves as a solid pattern.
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
      // With three points the source takes the target's size, so pels are copied one to one unless
      // the cap shortens it.
      s.xRight = static_cast<LONG>(std::min<int64_t>(int64_t{s.xLeft} + (d.xRight - d.xLeft), INT32_MAX));
      s.yTop = static_cast<LONG>(std::min<int64_t>(int64_t{s.yBottom} + (d.yTop - d.yBottom), INT32_MAX));
    }
    bool ok = true;
    // A window is copied to release its surface before drawing, and a bitmap that is also the
    // target is copied because the areas may overlap. A different bitmap is read in place.
    if (source_window) ok = copy_window_source(source_hwnd, s.xLeft, s.yBottom, s.xRight, s.yTop, &src);
    else if (source_bitmap == t.bitmap)
      ok = copy_bitmap_source(*source_bitmap, s.xLeft, s.yBottom, s.xRight, s.yTop, &src);
    else view_bitmap_source(*source_bitmap, s.xLeft, s.yBottom, s.xRight, s.yTop, &src);
    if (!ok) return GPI_ERROR;
  }
  BlitColors colors;
  if (source_bitmap && source_bitmap->bit_count == 1) {
    uint32_t one;
    colors.mono = true;
    // Only the stored colour of a zero bit is needed: blit gives matching pels the background
    // colour and the rest the foreground.
    mono_colors(*source_bitmap, &colors.mono_zero, &one);
    colors.mono_fore = t.fore;
    colors.mono_back = t.back;
  }
  bool ok = draw_on(t, [&](Canvas& c) {
    blit(c, count >= 3 ? &src : nullptr, s, d, static_cast<uint32_t>(rop), pattern, colors);
  });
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
      // With DBM_IMAGEATTRS the space's own colours are used and fore and back are ignored. All
      // four are ignored for a bitmap that is not mono.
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
    // With DBM_STRETCH, dest must point to a whole RECTL and not just to one POINTL, and the
    // source is scaled to fit it.
    d = *reinterpret_cast<const RECTL*>(dest);
  } else {
    d = {dest->x, dest->y,
         static_cast<LONG>(std::clamp<int64_t>(int64_t{dest->x} + s.xRight - s.xLeft, INT32_MIN, INT32_MAX)),
         static_cast<LONG>(std::clamp<int64_t>(int64_t{dest->y} + s.yTop - s.yBottom, INT32_MIN, INT32_MAX))};
  }
  SourcePels src;
  // Drawing a bitmap onto itself needs the copy, as in GpiBitBlt.
  if (bm == t.bitmap) {
    if (!copy_bitmap_source(*bm, s.xLeft, s.yBottom, s.xRight, s.yTop, &src)) return FALSE;
  } else {
    view_bitmap_source(*bm, s.xLeft, s.yBottom, s.xRight, s.yTop, &src);
  }
  uint32_t rop = flags & DBM_INVERT ? ROP_NOTSRCCOPY : ROP_SRCCOPY;
  return draw_on(t, [&](Canvas& c) { blit(c, &src, s, d, rop, 0, colors); }) ? TRUE : FALSE;
}
