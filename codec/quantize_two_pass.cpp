// Two-pass colour quantiser: histogram, median-cut palette, and the mapping
// pass with a lazily filled nearest-colour table and limited error diffusion.
#include <algorithm>
#include <cstdlib>

#include "codec/quantize.h"

namespace {

// Cells per axis and the bits each cell drops: red and blue keep 5 bits,
// green 6 (the eye tells greens apart best).
constexpr int AXIS_CELLS[3] = {32, 64, 32};  // red, green, blue
constexpr int AXIS_SHIFT[3] = {3, 2, 3};
// How much a unit of extent counts when choosing the box to split and its
// axis: green most, blue least.
constexpr int AXIS_WEIGHT[3] = {2, 3, 1};

inline uint32_t cell_of(int r, int g, int b) {
  return static_cast<uint32_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}
inline uint32_t cell_at(const int c[3]) {
  return static_cast<uint32_t>(c[0] << 11 | c[1] << 5 | c[2]);
}
// The 8-bit value at the centre of cell index i of an axis.
inline int cell_centre(int axis, int i) {
  return (i << AXIS_SHIFT[axis]) + ((1 << AXIS_SHIFT[axis]) >> 1);
}

struct Box {
  int lo[3], hi[3];  // cell bounds, inclusive
  uint64_t population = 0;
  uint64_t cells = 0;  // cells with a count
};

// Walks every cell of the box.
template <typename F>
void for_each_cell(const Box& b, F f) {
  int c[3];
  for (c[0] = b.lo[0]; c[0] <= b.hi[0]; ++c[0])
    for (c[1] = b.lo[1]; c[1] <= b.hi[1]; ++c[1])
      for (c[2] = b.lo[2]; c[2] <= b.hi[2]; ++c[2]) f(c);
}

// Shrinks the box to the cells that have a count, and counts them.
void shrink(Box& b, const std::vector<uint32_t>& hist) {
  Box t = b;
  for (int a = 0; a < 3; ++a) {
    t.lo[a] = AXIS_CELLS[a];
    t.hi[a] = -1;
  }
  t.population = 0;
  t.cells = 0;
  for_each_cell(b, [&](const int* c) {
    const uint32_t n = hist[cell_at(c)];
    if (n == 0) return;
    t.population += n;
    t.cells++;
    for (int a = 0; a < 3; ++a) {
      t.lo[a] = std::min(t.lo[a], c[a]);
      t.hi[a] = std::max(t.hi[a], c[a]);
    }
  });
  if (t.cells == 0)
    for (int a = 0; a < 3; ++a) t.lo[a] = t.hi[a] = b.lo[a];
  b = t;
}

int64_t scaled_extent(const Box& b, int axis) {
  return (static_cast<int64_t>(b.hi[axis] - b.lo[axis]) << AXIS_SHIFT[axis]) * AXIS_WEIGHT[axis];
}

int64_t norm(const Box& b) {
  int64_t n = 0;
  for (int a = 0; a < 3; ++a) n += scaled_extent(b, a) * scaled_extent(b, a);
  return n;
}

// The box to split next: while the palette is under half full, the most
// populous; then the largest.
int box_to_split(const std::vector<Box>& boxes, bool by_population) {
  int best = -1;
  uint64_t best_value = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    if (b.cells < 2) continue;
    const uint64_t v = by_population ? b.population : static_cast<uint64_t>(norm(b));
    if (best < 0 || v > best_value) {
      best = static_cast<int>(i);
      best_value = v;
    }
  }
  return best;
}

// Splits the box along its widest axis at the median of its pixels.
Box split(Box& b, const std::vector<uint32_t>& hist) {
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (scaled_extent(b, a) > scaled_extent(b, axis)) axis = a;
  std::vector<uint64_t> slice(static_cast<size_t>(AXIS_CELLS[axis]), 0);
  for_each_cell(b, [&](const int* c) { slice[static_cast<size_t>(c[axis])] += hist[cell_at(c)]; });
  uint64_t sum = 0;
  int at = b.lo[axis];
  for (; at < b.hi[axis]; ++at) {
    sum += slice[static_cast<size_t>(at)];
    if (2 * sum >= b.population) break;
  }
  // Both halves keep at least one slice (the box's ends have counts).
  at = std::min(at, b.hi[axis] - 1);
  Box upper = b;
  upper.lo[axis] = at + 1;
  b.hi[axis] = at;
  shrink(b, hist);
  shrink(upper, hist);
  return upper;
}

// The population-weighted mean colour of the box.
void box_colour(const Box& b, const std::vector<uint32_t>& hist, uint8_t out[3]) {
  uint64_t total[3] = {0, 0, 0};
  uint64_t count = 0;
  for_each_cell(b, [&](const int* c) {
    const uint64_t n = hist[cell_at(c)];
    count += n;
    for (int a = 0; a < 3; ++a) total[a] += n * static_cast<uint64_t>(cell_centre(a, c[a]));
  });
  for (int a = 0; a < 3; ++a)
    out[a] = static_cast<uint8_t>(count ? (total[a] + count / 2) / count : 0);
}

// The palette entry nearest to the centre of cell, searched once per cell.
uint8_t nearest(TwoPassQuantizer& q, uint32_t cell) {
  uint32_t& slot = q.histogram[cell];
  if (slot) return static_cast<uint8_t>(slot - 1);
  const int r = cell_centre(0, static_cast<int>(cell >> 11));
  const int g = cell_centre(1, static_cast<int>(cell >> 5 & 63));
  const int b = cell_centre(2, static_cast<int>(cell & 31));
  int best = 0;
  int best_distance = INT32_MAX;
  for (int i = 0; i < q.color_count; ++i) {
    const int dr = r - q.colormap[0][static_cast<size_t>(i)];
    const int dg = g - q.colormap[1][static_cast<size_t>(i)];
    const int db = b - q.colormap[2][static_cast<size_t>(i)];
    const int d = dr * dr + dg * dg + db * db;
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  slot = static_cast<uint32_t>(best) + 1;
  return static_cast<uint8_t>(best);
}

// Error carried into a pixel, in pixel units: small errors pass whole,
// larger ones at half their excess, none beyond 32.
inline int limit_error(int e) {
  const int a = std::abs(e);
  const int limited = a < 16 ? a : std::min(16 + (a - 16) / 2, 32);
  return e < 0 ? -limited : limited;
}

}  // namespace

void two_pass_start(TwoPassQuantizer& q, uint32_t width, bool dither) {
  q.width = width;
  q.dither = dither;
  q.histogram.assign(TWO_PASS_CELLS, 0);
  q.mapping = false;
  q.color_count = 0;
  q.right_to_left = false;
  if (dither) q.errors.assign((static_cast<size_t>(width) + 2) * 3, 0);
}

void two_pass_count(TwoPassQuantizer& q, const uint8_t* bgr) {
  uint32_t* hist = q.histogram.data();
  for (uint32_t x = 0; x < q.width; ++x, bgr += 3) {
    uint32_t& n = hist[cell_of(bgr[2], bgr[1], bgr[0])];
    if (n != UINT32_MAX) ++n;
  }
}

void two_pass_palette(TwoPassQuantizer& q, int desired_colors) {
  desired_colors = std::clamp(desired_colors, 1, 256);
  std::vector<Box> boxes;
  boxes.reserve(static_cast<size_t>(desired_colors));
  Box all;
  for (int a = 0; a < 3; ++a) {
    all.lo[a] = 0;
    all.hi[a] = AXIS_CELLS[a] - 1;
  }
  shrink(all, q.histogram);
  boxes.push_back(all);
  while (static_cast<int>(boxes.size()) < desired_colors) {
    const int i = box_to_split(boxes, 2 * boxes.size() <= static_cast<size_t>(desired_colors));
    if (i < 0) break;
    boxes.push_back(split(boxes[static_cast<size_t>(i)], q.histogram));
  }
  q.color_count = static_cast<int>(boxes.size());
  for (auto& c : q.colormap) c.assign(static_cast<size_t>(q.color_count), 0);
  for (size_t i = 0; i < boxes.size(); ++i) {
    uint8_t rgb[3];
    box_colour(boxes[i], q.histogram, rgb);
    for (int a = 0; a < 3; ++a) q.colormap[a][i] = rgb[a];
  }
  for (int a = 0; a < 3; ++a) q.colormap_rows[a] = q.colormap[a].data();
  // The histogram becomes the table of nearest colours.
  std::fill(q.histogram.begin(), q.histogram.end(), 0u);
  q.mapping = true;
}

void two_pass_map_row(TwoPassQuantizer& q, const uint8_t* bgr, uint8_t* out) {
  const uint32_t width = q.width;
  if (!q.dither) {
    for (uint32_t x = 0; x < width; ++x, bgr += 3) out[x] = nearest(q, cell_of(bgr[2], bgr[1], bgr[0]));
    return;
  }
  // Serpentine Floyd-Steinberg: 7/16 of a pixel's error to the next pixel,
  // 3/16, 5/16 and 1/16 to the three below it; sums in sixteenths, S[x + 1]
  // the row below's sum at x (two spare slots at the ends).
  int32_t* S = q.errors.data() + 3;
  const int d = q.right_to_left ? -1 : 1;
  int64_t x = q.right_to_left ? static_cast<int64_t>(width) - 1 : 0;
  int carried[3] = {0, 0, 0};
  int first[3] = {0, 0, 0};   // pending sums for x - d
  int second[3] = {0, 0, 0};  // and for x
  for (uint32_t i = 0; i < width; ++i, x += d) {
    const uint8_t* p = bgr + 3 * x;
    int v[3];
    for (int a = 0; a < 3; ++a) {
      const int sample = p[2 - a];  // red, green, blue
      const int correction = limit_error((carried[a] + S[3 * x + a] + 8) >> 4);
      v[a] = std::clamp(sample + correction, 0, 255);
    }
    const uint8_t index = nearest(q, cell_of(v[0], v[1], v[2]));
    out[x] = index;
    for (int a = 0; a < 3; ++a) {
      const int err = v[a] - q.colormap[a][index];
      S[3 * (x - d) + a] = first[a] + 3 * err;
      first[a] = second[a] + 5 * err;
      second[a] = err;
      carried[a] = 7 * err;
    }
  }
  for (int a = 0; a < 3; ++a) S[3 * (x - d) + a] = first[a];
  q.right_to_left = !q.right_to_left;
}
