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
// The 8-bit value at the centre of cell index i of an axis.
inline int cell_centre(int axis, int i) { return (i << AXIS_SHIFT[axis]) + ((1 << AXIS_SHIFT[axis]) >> 1); }

// An occupied histogram cell: its index on each axis and its count.
struct Cell {
  uint8_t at[3];
  uint32_t count;
};

// A box of cells: a range of the cell list, its bounds and population.
struct Box {
  size_t begin = 0, end = 0;
  int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};  // cell bounds, inclusive
  uint64_t population = 0;
};

// Sets the box's bounds and population from its cells.
void shrink(Box& b, const std::vector<Cell>& cells) {
  for (int a = 0; a < 3; ++a) {
    b.lo[a] = AXIS_CELLS[a];
    b.hi[a] = -1;
  }
  b.population = 0;
  for (size_t i = b.begin; i < b.end; ++i) {
    const Cell& c = cells[i];
    b.population += c.count;
    for (int a = 0; a < 3; ++a) {
      b.lo[a] = std::min(b.lo[a], int{c.at[a]});
      b.hi[a] = std::max(b.hi[a], int{c.at[a]});
    }
  }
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
// populous; then the largest. -1 when every box is one cell.
int box_to_split(const std::vector<Box>& boxes, bool by_population) {
  int best = -1;
  uint64_t best_value = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    if (b.end - b.begin < 2) continue;
    const uint64_t v = by_population ? b.population : static_cast<uint64_t>(norm(b));
    if (best < 0 || v > best_value) {
      best = static_cast<int>(i);
      best_value = v;
    }
  }
  return best;
}

// Splits the box along its widest axis between two planes of cells, at
// the first plane boundary with half the box's pixels below it (or the
// last boundary).
Box split(Box& b, std::vector<Cell>& cells) {
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (scaled_extent(b, a) > scaled_extent(b, axis)) axis = a;
  const auto first = cells.begin() + static_cast<std::ptrdiff_t>(b.begin);
  const auto last = cells.begin() + static_cast<std::ptrdiff_t>(b.end);
  std::sort(first, last, [axis](const Cell& x, const Cell& y) { return x.at[axis] < y.at[axis]; });
  // The box has two cells at least, so its widest axis has two planes.
  size_t cut = b.begin + 1;
  uint64_t below = 0;
  for (size_t i = b.begin + 1; i < b.end; ++i) {
    below += cells[i - 1].count;
    if (cells[i].at[axis] == cells[i - 1].at[axis]) continue;
    cut = i;
    if (2 * below >= b.population) break;
  }
  Box upper;
  upper.begin = cut;
  upper.end = b.end;
  b.end = cut;
  shrink(b, cells);
  shrink(upper, cells);
  return upper;
}

// The population-weighted mean colour of the box.
void box_colour(const Box& b, const std::vector<Cell>& cells, uint8_t out[3]) {
  uint64_t total[3] = {0, 0, 0};
  for (size_t i = b.begin; i < b.end; ++i)
    for (int a = 0; a < 3; ++a)
      total[a] += uint64_t{cells[i].count} * static_cast<uint64_t>(cell_centre(a, cells[i].at[a]));
  for (int a = 0; a < 3; ++a)
    out[a] = static_cast<uint8_t>(b.population ? (total[a] + b.population / 2) / b.population : 0);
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
  std::vector<Cell> cells;
  for (uint32_t i = 0; i < TWO_PASS_CELLS; ++i)
    if (q.histogram[i])
      cells.push_back(
          {{static_cast<uint8_t>(i >> 11), static_cast<uint8_t>(i >> 5 & 63), static_cast<uint8_t>(i & 31)},
           q.histogram[i]});
  std::vector<Box> boxes;
  boxes.reserve(static_cast<size_t>(desired_colors));
  Box all;
  all.end = cells.size();
  shrink(all, cells);
  boxes.push_back(all);
  while (static_cast<int>(boxes.size()) < desired_colors) {
    const int i = box_to_split(boxes, 2 * boxes.size() <= static_cast<size_t>(desired_colors));
    if (i < 0) break;
    boxes.push_back(split(boxes[static_cast<size_t>(i)], cells));
  }
  q.color_count = static_cast<int>(boxes.size());
  for (auto& c : q.colormap) c.assign(static_cast<size_t>(q.color_count), 0);
  for (size_t i = 0; i < boxes.size(); ++i) {
    uint8_t rgb[3];
    box_colour(boxes[i], cells, rgb);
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
