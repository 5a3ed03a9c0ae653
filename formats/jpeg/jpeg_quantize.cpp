// The JPEG reader's 2-Pass quantiser: the colours, the nearest-colour boxes
// and the limited error diffusion of libjpeg's two-pass quantiser, step for
// step, so an 8-bit load keeps the library's pixels; the mapping walks
// packed table entries instead of the library's three lookups per pixel.
#include "formats/jpeg/jpeg_quantize.h"

#include <algorithm>
#include <array>

namespace {

// Cell sizes: 5 bits of red, 6 of green, 5 of blue kept.
constexpr int SHIFT0 = 3, SHIFT1 = 2, SHIFT2 = 3;
constexpr int CELLS0 = 32, CELLS1 = 64, CELLS2 = 32;
// Distances weigh red 2, green 3, blue 1.
constexpr int SCALE0 = 2, SCALE1 = 3, SCALE2 = 1;

inline uint32_t cell_index(int c0, int c1, int c2) {
  return static_cast<uint32_t>(c0 * (CELLS1 * CELLS2) + c1 * CELLS2 + c2);
}

struct Box {
  int lo[3], hi[3];
  int64_t volume;  // squared scaled diagonal: above 0 when the box can be split
  long cells;      // occupied cells
};

const uint16_t* hist_at(const AdaptiveQuantizer& q, int c0, int c1, int c2) {
  return q.histogram.data() + cell_index(c0, c1, c2);
}

bool plane_occupied(const AdaptiveQuantizer& q, const Box& b, int axis, int v) {
  int lo[3] = {b.lo[0], b.lo[1], b.lo[2]}, hi[3] = {b.hi[0], b.hi[1], b.hi[2]};
  lo[axis] = hi[axis] = v;
  for (int c0 = lo[0]; c0 <= hi[0]; ++c0)
    for (int c1 = lo[1]; c1 <= hi[1]; ++c1) {
      const uint16_t* h = hist_at(q, c0, c1, lo[2]);
      for (int c2 = lo[2]; c2 <= hi[2]; ++c2)
        if (*h++) return true;
    }
  return false;
}

// Shrinks the box to its occupied cells, then sets its volume and count.
void update_box(const AdaptiveQuantizer& q, Box& b) {
  for (int axis = 0; axis < 3; ++axis) {
    if (b.hi[axis] > b.lo[axis])
      for (int v = b.lo[axis]; v <= b.hi[axis]; ++v)
        if (plane_occupied(q, b, axis, v)) {
          b.lo[axis] = v;
          break;
        }
    if (b.hi[axis] > b.lo[axis])
      for (int v = b.hi[axis]; v >= b.lo[axis]; --v)
        if (plane_occupied(q, b, axis, v)) {
          b.hi[axis] = v;
          break;
        }
  }
  const int64_t d0 = int64_t{(b.hi[0] - b.lo[0]) << SHIFT0} * SCALE0;
  const int64_t d1 = int64_t{(b.hi[1] - b.lo[1]) << SHIFT1} * SCALE1;
  const int64_t d2 = int64_t{(b.hi[2] - b.lo[2]) << SHIFT2} * SCALE2;
  b.volume = d0 * d0 + d1 * d1 + d2 * d2;
  long count = 0;
  for (int c0 = b.lo[0]; c0 <= b.hi[0]; ++c0)
    for (int c1 = b.lo[1]; c1 <= b.hi[1]; ++c1) {
      const uint16_t* h = hist_at(q, c0, c1, b.lo[2]);
      for (int c2 = b.lo[2]; c2 <= b.hi[2]; ++c2)
        if (*h++) ++count;
    }
  b.cells = count;
}

// Splits boxes until there are desired ones or none can be split: the box
// with the most occupied cells while under half, then the largest, cut at
// the middle of its longest scaled side (ties: green, then red, then blue).
int median_cut(const AdaptiveQuantizer& q, Box* boxes, int count, int desired) {
  while (count < desired) {
    Box* b1 = nullptr;
    if (count * 2 <= desired) {
      long most = 0;
      for (int i = 0; i < count; ++i)
        if (boxes[i].cells > most && boxes[i].volume > 0) {
          b1 = &boxes[i];
          most = boxes[i].cells;
        }
    } else {
      int64_t most = 0;
      for (int i = 0; i < count; ++i)
        if (boxes[i].volume > most) {
          b1 = &boxes[i];
          most = boxes[i].volume;
        }
    }
    if (!b1) break;
    Box* b2 = &boxes[count];
    *b2 = *b1;
    const int s0 = ((b1->hi[0] - b1->lo[0]) << SHIFT0) * SCALE0;
    const int s1 = ((b1->hi[1] - b1->lo[1]) << SHIFT1) * SCALE1;
    const int s2 = ((b1->hi[2] - b1->lo[2]) << SHIFT2) * SCALE2;
    int axis = 1, longest = s1;
    if (s0 > longest) {
      longest = s0;
      axis = 0;
    }
    if (s2 > longest) axis = 2;
    const int middle = (b1->hi[axis] + b1->lo[axis]) / 2;
    b1->hi[axis] = middle;
    b2->lo[axis] = middle + 1;
    update_box(q, *b1);
    update_box(q, *b2);
    ++count;
  }
  return count;
}

// The box's colour: the mean of its cells' centres weighted by pixels.
void box_colour(AdaptiveQuantizer& q, const Box& b, int index) {
  long total = 0, sum0 = 0, sum1 = 0, sum2 = 0;
  for (int c0 = b.lo[0]; c0 <= b.hi[0]; ++c0)
    for (int c1 = b.lo[1]; c1 <= b.hi[1]; ++c1) {
      const uint16_t* h = hist_at(q, c0, c1, b.lo[2]);
      for (int c2 = b.lo[2]; c2 <= b.hi[2]; ++c2) {
        const long n = *h++;
        if (!n) continue;
        total += n;
        sum0 += ((c0 << SHIFT0) + ((1 << SHIFT0) >> 1)) * n;
        sum1 += ((c1 << SHIFT1) + ((1 << SHIFT1) >> 1)) * n;
        sum2 += ((c2 << SHIFT2) + ((1 << SHIFT2) >> 1)) * n;
      }
    }
  q.colormap[0][index] = static_cast<uint8_t>((sum0 + (total >> 1)) / total);
  q.colormap[1][index] = static_cast<uint8_t>((sum1 + (total >> 1)) / total);
  q.colormap[2][index] = static_cast<uint8_t>((sum2 + (total >> 1)) / total);
}

constexpr int BOX0 = 4, BOX1 = 8, BOX2 = 4;
constexpr size_t BOX_CELLS = size_t{BOX0} * BOX1 * BOX2;

// One axis's least and greatest squared scaled distance from x to [lo, hi]
// (centre: where the far end changes).
inline void axis_distances(int x, int lo, int hi, int centre, int scale, int64_t& least, int64_t& most) {
  int64_t near_d = 0, far_d;
  if (x < lo) {
    near_d = int64_t{x - lo} * scale;
    far_d = int64_t{x - hi} * scale;
  } else if (x > hi) {
    near_d = int64_t{x - hi} * scale;
    far_d = int64_t{x - lo} * scale;
  } else {
    far_d = int64_t{x <= centre ? x - hi : x - lo} * scale;
  }
  least += near_d * near_d;
  most += far_d * far_d;
}

// Fills the nearest colour of every cell of one box (4 x 8 x 4 cells, 32
// values a side, numbered red, green, blue): the candidates are
// the colours that may be nearest to some point of it, the winner of a
// tie the lowest index.
void fill_box(AdaptiveQuantizer& q, unsigned box) {
  const int b0 = static_cast<int>(box >> 6), b1 = static_cast<int>(box >> 3 & 7), b2 = static_cast<int>(box & 7);
  const int min0 = (b0 << 5) + ((1 << SHIFT0) >> 1);
  const int min1 = (b1 << 5) + ((1 << SHIFT1) >> 1);
  const int min2 = (b2 << 5) + ((1 << SHIFT2) >> 1);
  const int max0 = min0 + (32 - (1 << SHIFT0));
  const int max1 = min1 + (32 - (1 << SHIFT1));
  const int max2 = min2 + (32 - (1 << SHIFT2));
  int64_t least[256];
  int64_t bound = INT64_MAX;
  for (int i = 0; i < q.color_count; ++i) {
    int64_t lo = 0, hi = 0;
    axis_distances(q.colormap[0][i], min0, max0, (min0 + max0) >> 1, SCALE0, lo, hi);
    axis_distances(q.colormap[1][i], min1, max1, (min1 + max1) >> 1, SCALE1, lo, hi);
    axis_distances(q.colormap[2][i], min2, max2, (min2 + max2) >> 1, SCALE2, lo, hi);
    least[i] = lo;
    bound = std::min(bound, hi);
  }
  std::array<int64_t, BOX_CELLS> best;
  std::array<uint8_t, BOX_CELLS> winner{};
  best.fill(INT64_MAX);
  for (int i = 0; i < q.color_count; ++i) {
    if (least[i] > bound) continue;
    const int r = q.colormap[0][i], g = q.colormap[1][i], b = q.colormap[2][i];
    size_t k = 0;
    for (int i0 = 0; i0 < BOX0; ++i0) {
      const int64_t d0 = int64_t{min0 + (i0 << SHIFT0) - r} * SCALE0;
      for (int i1 = 0; i1 < BOX1; ++i1) {
        const int64_t d1 = int64_t{min1 + (i1 << SHIFT1) - g} * SCALE1;
        for (int i2 = 0; i2 < BOX2; ++i2, ++k) {
          const int64_t d2 = int64_t{min2 + (i2 << SHIFT2) - b} * SCALE2;
          const int64_t d = d0 * d0 + d1 * d1 + d2 * d2;
          if (d < best[k]) {
            best[k] = d;
            winner[k] = static_cast<uint8_t>(i);
          }
        }
      }
    }
  }
  size_t k = 0;
  for (int i0 = 0; i0 < BOX0; ++i0)
    for (int i1 = 0; i1 < BOX1; ++i1)
      for (int i2 = 0; i2 < BOX2; ++i2, ++k) {
        const uint32_t w = winner[k];
        q.nearest[cell_index(b0 * BOX0 + i0, b1 * BOX1 + i1, b2 * BOX2 + i2)] =
            uint32_t{q.colormap[0][w]} | uint32_t{q.colormap[1][w]} << 8 | uint32_t{q.colormap[2][w]} << 16 |
            w << 24;
      }
}

// The error carried into a pixel, from its rounded sum in pixel units:
// whole up to 16, half of the excess up to 48, then 32.
constexpr std::array<int8_t, 511> LIMIT = [] {
  std::array<int8_t, 511> t{};
  for (int e = -255; e <= 255; ++e) {
    const int a = e < 0 ? -e : e;
    const int limited = a < 16 ? a : a < 48 ? 16 + (a - 16) / 2 : 32;
    t[static_cast<size_t>(e) + 255] = static_cast<int8_t>(e < 0 ? -limited : limited);
  }
  return t;
}();

// A pixel's corrected value, its sample plus the limited error clamped to
// 0..255, by sample and rounded error sum (-256..255, -256 unused): one
// lookup on the chain from one pixel to the next.
struct CorrectedValues {
  uint8_t v[256][512];
};
const CorrectedValues& corrected_values() {
  static const CorrectedValues table = [] {
    CorrectedValues t{};
    for (int e = -255; e <= 255; ++e)
      for (int p = 0; p < 256; ++p)
        t.v[p][e + 256] = static_cast<uint8_t>(std::clamp(p + LIMIT[static_cast<size_t>(e) + 255], 0, 255));
    return t;
  }();
  return table;
}

inline uint32_t cell_of(int v0, int v1, int v2) {
  return static_cast<uint32_t>((v0 >> SHIFT0) << 11 | (v1 >> SHIFT1) << 5 | (v2 >> SHIFT2));
}

// Floyd-Steinberg along one row in direction D: 7/16 of a pixel's error to
// the next, 3/16, 5/16, 1/16 to the three below. E holds, per column and
// from index 1, the sums the row above left for this one (the entries 0 and
// width + 1 are the spare columns outside).
template <int D>
void dither_row(AdaptiveQuantizer& q, const uint8_t* rgb, uint8_t* out) {
  const int64_t width = q.width;
  int16_t* E = q.errors.data();
  const uint32_t* nearest = q.nearest.data();
  const uint8_t* corrected = &corrected_values().v[0][256];
  int64_t col = D > 0 ? 0 : width - 1;
  int64_t cur0 = 0, cur1 = 0, cur2 = 0;           // 7 x the last error, this row
  int64_t below0 = 0, below1 = 0, below2 = 0;     // the last error, for below it
  int64_t behind0 = 0, behind1 = 0, behind2 = 0;  // the sum for below the one before
  for (int64_t i = 0; i < width; ++i, col += D) {
    int16_t* here = E + 3 * (col + 1);
    const uint8_t* p = rgb + 3 * col;
    const int64_t v0 = corrected[int64_t{p[0]} * 512 + ((cur0 + here[0] + 8) >> 4)];
    const int64_t v1 = corrected[int64_t{p[1]} * 512 + ((cur1 + here[1] + 8) >> 4)];
    const int64_t v2 = corrected[int64_t{p[2]} * 512 + ((cur2 + here[2] + 8) >> 4)];
    const uint32_t e = nearest[(v0 << 8 & 0xF800) | (v1 << 3 & 0x7E0) | v2 >> 3];
    out[col] = static_cast<uint8_t>(e >> 24);
    const int64_t err0 = v0 - (e & 255);
    const int64_t err1 = v1 - (e >> 8 & 255);
    const int64_t err2 = v2 - (e >> 16 & 255);
    int16_t* back = here - int64_t{3} * D;
    back[0] = static_cast<int16_t>(behind0 + 3 * err0);
    back[1] = static_cast<int16_t>(behind1 + 3 * err1);
    back[2] = static_cast<int16_t>(behind2 + 3 * err2);
    behind0 = below0 + 5 * err0;
    behind1 = below1 + 5 * err1;
    behind2 = below2 + 5 * err2;
    below0 = err0;
    below1 = err1;
    below2 = err2;
    cur0 = 7 * err0;
    cur1 = 7 * err1;
    cur2 = 7 * err2;
  }
  int16_t* last = E + 3 * (col - D + 1);
  last[0] = static_cast<int16_t>(behind0);
  last[1] = static_cast<int16_t>(behind1);
  last[2] = static_cast<int16_t>(behind2);
}

}  // namespace

void adaptive_start(AdaptiveQuantizer& q, uint32_t width, bool dither) {
  q.width = width;
  q.dither = dither;
  q.histogram.assign(ADAPTIVE_CELLS, 0);
  q.color_count = 0;
  q.nearest.clear();
  q.errors.clear();
  q.right_to_left = false;
}

void adaptive_count(uint32_t* counts, const uint8_t* rgb, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, rgb += 3) ++counts[cell_of(rgb[0], rgb[1], rgb[2])];
}

void adaptive_merge(AdaptiveQuantizer& q, const uint32_t* counts) {
  for (uint32_t i = 0; i < ADAPTIVE_CELLS; ++i)
    q.histogram[i] = static_cast<uint16_t>(std::min<uint32_t>(q.histogram[i] + counts[i], 65535));
}

void adaptive_palette(AdaptiveQuantizer& q, int desired) {
  desired = std::clamp(desired, 1, 256);
  Box boxes[256];
  boxes[0] = Box{{0, 0, 0}, {CELLS0 - 1, CELLS1 - 1, CELLS2 - 1}, 0, 0};
  update_box(q, boxes[0]);
  const int count = median_cut(q, boxes, 1, desired);
  for (int i = 0; i < count; ++i) box_colour(q, boxes[i], i);
  q.color_count = count;
  for (int a = 0; a < 3; ++a) q.colormap_rows[a] = q.colormap[a];
  // Every box's nearest colours now: the mapping loop then has no test.
  q.nearest.assign(ADAPTIVE_CELLS, 0);
  for (unsigned box = 0; box < 512; ++box) fill_box(q, box);
  if (q.dither) q.errors.assign((static_cast<size_t>(q.width) + 2) * 3, 0);
  q.right_to_left = false;
}

void adaptive_map_row(AdaptiveQuantizer& q, const uint8_t* rgb, uint8_t* out) {
  if (q.dither) {
    if (q.right_to_left) dither_row<-1>(q, rgb, out);
    else dither_row<1>(q, rgb, out);
    q.right_to_left = !q.right_to_left;
    return;
  }
  const uint32_t* nearest = q.nearest.data();
  for (uint32_t x = 0; x < q.width; ++x, rgb += 3)
    out[x] = static_cast<uint8_t>(nearest[cell_of(rgb[0], rgb[1], rgb[2])] >> 24);
}
