// One-pass colour quantiser: a fixed colour cube (8 x 8 x 4 for RGB, 4 levels
// each for four components) with optional serpentine Floyd-Steinberg dithering.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/codec.h"

constexpr int QUANT_MAX_COMPONENTS = 4;

struct OnePassQuantizer {
  int components = 0;
  uint32_t width = 0;
  bool dither = false;
  int levels[QUANT_MAX_COMPONENTS] = {};
  int color_count = 0;
  // colormap[c][k]: component c's value in colour k.
  std::vector<uint8_t> colormap[QUANT_MAX_COMPONENTS];
  SampleRow colormap_rows[QUANT_MAX_COMPONENTS] = {};
  // index_table[c][v]: the level of v already multiplied by its place value.
  uint8_t index_table[QUANT_MAX_COMPONENTS][256] = {};
  // error_table[c][v]: v minus the value of the colour level v maps to.
  int16_t error_table[QUANT_MAX_COMPONENTS][256] = {};
  // The same two tables over QUANT_WIDE_SPAN values from -QUANT_WIDE_MARGIN,
  // out-of-range values reading the entries of 0 and 255: a dithered value
  // indexes them without being clamped first. wide_error7 holds 7 * error,
  // the share carried to the next pel.
  static constexpr int QUANT_WIDE_MARGIN = 256;
  static constexpr int QUANT_WIDE_SPAN = 256 + 2 * QUANT_WIDE_MARGIN;
  uint8_t wide_index[3][QUANT_WIDE_SPAN] = {};
  int16_t wide_error[3][QUANT_WIDE_SPAN] = {};
  int16_t wide_error7[3][QUANT_WIDE_SPAN] = {};
  // Dithering: width + 2 error sums (sixteenths) per component.
  std::vector<int16_t> errors[QUANT_MAX_COMPONENTS];
  bool right_to_left = false;
};

// Levels per component for a colour count (components 3 or 4 at 256 colours
// give the fixed cubes). Returns the number of colours.
int color_cube_levels(int components, int desired_colors, int* levels);

// Builds the map and the tables; false for an unsupported component count.
bool quantizer_start(OnePassQuantizer& q, uint32_t width, int components, int desired_colors, bool dither);
// Maps one row (one byte row per component) to width colour indexes.
void quantizer_row(OnePassQuantizer& q, const SampleRow* in, uint8_t* out);
void quantizer_finish(OnePassQuantizer& q);
// One component of a dithered three-component row, for rows whose
// components are dithered on threads of their own (the components'
// diffusions are independent): writes the component's parts of the colour
// indexes (the three parts added are the indexes quantizer_row gives). The
// component's samples are in[0], in[step], ... Rows go in order from row
// 0; only the component's error sums are touched, and the direction
// quantizer_row keeps is left alone.
void quantizer_component_row(OnePassQuantizer& q, int c, uint32_t row, const uint8_t* in, size_t step,
                             uint8_t* parts);

// Two-pass colour quantiser: the first pass counts the picture's colours
// into a histogram of 32 x 64 x 32 cells (5 bits of red, 6 of green, 5 of
// blue), median cut makes a palette of at most 256 colours fitted to them,
// and the second pass maps each pixel to its nearest palette colour,
// optionally with serpentine Floyd-Steinberg diffusion (errors limited so
// that a large one cannot streak across flat areas). Pixels arrive as
// interleaved blue, green, red.
constexpr int TWO_PASS_CELLS = 32 * 64 * 32;

struct TwoPassQuantizer {
  uint32_t width = 0;
  bool dither = false;
  std::vector<uint32_t> histogram;  // TWO_PASS_CELLS counts; then the nearest colour + 1
                                    // of each cell (0 while not yet searched)
  bool mapping = false;             // the histogram holds nearest colours now
  int color_count = 0;
  std::vector<uint8_t> colormap[3];  // red, green, blue
  SampleRow colormap_rows[3] = {};
  std::vector<int32_t> errors;  // dithering: (width + 2) x 3 sums, in sixteenths
  bool right_to_left = false;
};

void two_pass_start(TwoPassQuantizer& q, uint32_t width, bool dither);
// First pass: counts one row of width pixels.
void two_pass_count(TwoPassQuantizer& q, const uint8_t* bgr);
// Between the passes: the palette (colormap_rows, color_count at least 1).
void two_pass_palette(TwoPassQuantizer& q, int desired_colors = 256);
// Second pass: one row of width pixels to palette indexes, rows in order.
void two_pass_map_row(TwoPassQuantizer& q, const uint8_t* bgr, uint8_t* out);
