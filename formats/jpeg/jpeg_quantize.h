// The JPEG reader's 2-Pass quantiser: libjpeg's two-pass algorithm (median
// cut over a 5-6-5 bit histogram, then limited Floyd-Steinberg diffusion),
// giving the library's colours and indexes, over rows the reader keeps.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/codec.h"

struct AdaptiveQuantizer {
  uint32_t width = 0;
  bool dither = false;
  // 32 x 64 x 32 cells, counts saturating at 65535 as the library's do.
  std::vector<uint16_t> histogram;
  int color_count = 0;
  uint8_t colormap[3][256] = {};  // red, green, blue
  SampleRow colormap_rows[3] = {};
  // Second pass: each cell's nearest colour, packed as red | green << 8 |
  // blue << 16 | index << 24.
  std::vector<uint32_t> nearest;
  std::vector<int16_t> errors;  // (width + 2) x 3 sums, in sixteenths
  bool right_to_left = false;
};

void adaptive_start(AdaptiveQuantizer& q, uint32_t width, bool dither);
// First pass: counts rows of width red, green, blue pixels; several
// threads may count disjoint rows into histograms of their own and add them
// with adaptive_merge.
void adaptive_count(uint32_t* counts, const uint8_t* rgb, uint32_t width);
void adaptive_merge(AdaptiveQuantizer& q, const uint32_t* counts);
// Between the passes: at most desired colours (colormap_rows, color_count).
void adaptive_palette(AdaptiveQuantizer& q, int desired = 256);
// Second pass: one row to palette indexes, rows in order from the top.
void adaptive_map_row(AdaptiveQuantizer& q, const uint8_t* rgb, uint8_t* out);

constexpr uint32_t ADAPTIVE_CELLS = 32 * 64 * 32;
