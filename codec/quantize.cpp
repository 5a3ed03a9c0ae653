// One-pass colour quantiser: fixed cube, table lookups, optional serpentine
// Floyd-Steinberg diffusion with errors kept in sixteenths.
#include "codec/quantize.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int color_cube_levels(int components, int desired_colors, int* levels) {
  if (components == 3 && desired_colors >= 256) {
    levels[0] = 8;
    levels[1] = 8;
    levels[2] = 4;
    return 256;
  }
  if (components == 4 && desired_colors >= 256) {
    for (int c = 0; c < 4; ++c) levels[c] = 4;
    return 256;
  }
  // Other requests: the same number of levels for every component, the
  // largest that fits (at least 2).
  int n = 2;
  while (true) {
    long total = 1;
    for (int c = 0; c < components; ++c) total *= n + 1;
    if (total > desired_colors) break;
    ++n;
  }
  int colors = 1;
  for (int c = 0; c < components; ++c) {
    levels[c] = n;
    colors *= n;
  }
  return colors;
}

bool quantizer_start(OnePassQuantizer& q, uint32_t width, int components, int desired_colors, bool dither) {
  if (components < 1 || components > QUANT_MAX_COMPONENTS) return false;
  q.components = components;
  q.width = width;
  q.dither = dither;
  q.right_to_left = false;
  q.color_count = color_cube_levels(components, desired_colors, q.levels);
  if (q.color_count > 256) return false;

  // Place value of each component: the last one is the least significant digit.
  int place[QUANT_MAX_COMPONENTS];
  int p = 1;
  for (int c = components - 1; c >= 0; --c) {
    place[c] = p;
    p *= q.levels[c];
  }
  for (int c = 0; c < components; ++c) {
    const int n = q.levels[c];
    const int m = n - 1;
    q.colormap[c].assign(static_cast<size_t>(q.color_count), 0);
    for (int k = 0; k < q.color_count; ++k) {
      int j = (k / place[c]) % n;
      q.colormap[c][static_cast<size_t>(k)] = static_cast<uint8_t>((j * 255 + m / 2) / m);
    }
    q.colormap_rows[c] = q.colormap[c].data();
    int j = 0;
    for (int v = 0; v < 256; ++v) {
      while (((2 * j + 1) * 255 + m) / (2 * m) < v) ++j;
      q.index_table[c][v] = static_cast<uint8_t>(j * place[c]);
      q.error_table[c][v] = static_cast<int16_t>(v - (j * 255 + m / 2) / m);
    }
    if (dither) q.errors[c].assign(static_cast<size_t>(width) + 2, 0);
    if (c < 3)
      for (int i = 0; i < OnePassQuantizer::QUANT_WIDE_SPAN; ++i) {
        const int v = std::clamp(i - OnePassQuantizer::QUANT_WIDE_MARGIN, 0, 255);
        q.wide_index[c][i] = q.index_table[c][v];
        q.wide_error[c][i] = q.error_table[c][v];
        q.wide_error7[c][i] = static_cast<int16_t>(7 * q.error_table[c][v]);
      }
  }
  for (int c = components; c < QUANT_MAX_COMPONENTS; ++c) {
    q.colormap[c].clear();
    q.colormap_rows[c] = nullptr;
    q.errors[c].clear();
  }
  return true;
}

namespace {

// The dithered walk of a three-component row: the three channels' error
// diffusion is independent, so one pass over x carries all three, each
// with its own running sums. The chain from one pel to the next is short:
// the corrected value indexes the wide tables unclamped (an error is at most
// half a level step, under 128, so the sixteenths of the neighbours' errors
// put a value at most 128 outside 0..255, inside the tables' margin), and
// the carried share comes from its own table.
void dither_row_3(OnePassQuantizer& q, const SampleRow* in, uint8_t* out) {
  constexpr int M = OnePassQuantizer::QUANT_WIDE_MARGIN;
  const uint32_t width = q.width;
  const int d = q.right_to_left ? -1 : 1;
  int64_t x = q.right_to_left ? static_cast<int64_t>(width) - 1 : 0;
  const uint8_t* t0 = q.wide_index[0] + M;
  const uint8_t* t1 = q.wide_index[1] + M;
  const uint8_t* t2 = q.wide_index[2] + M;
  const int16_t* e0 = q.wide_error[0] + M;
  const int16_t* e1 = q.wide_error[1] + M;
  const int16_t* e2 = q.wide_error[2] + M;
  const int16_t* c0 = q.wide_error7[0] + M;
  const int16_t* c1 = q.wide_error7[1] + M;
  const int16_t* c2 = q.wide_error7[2] + M;
  const uint8_t* s0 = in[0];
  const uint8_t* s1 = in[1];
  const uint8_t* s2 = in[2];
  int16_t* S0 = q.errors[0].data() + 1;  // S[-1] and S[width] are the spare slots
  int16_t* S1 = q.errors[1].data() + 1;
  int16_t* S2 = q.errors[2].data() + 1;
  int carried0 = 0, carried1 = 0, carried2 = 0;
  int first0 = 0, first1 = 0, first2 = 0;     // pending sums for x - d
  int second0 = 0, second1 = 0, second2 = 0;  // and for x
  for (uint32_t i = 0; i < width; ++i, x += d) {
    const int v0 = s0[x] + ((carried0 + S0[x] + 8) >> 4);
    const int v1 = s1[x] + ((carried1 + S1[x] + 8) >> 4);
    const int v2 = s2[x] + ((carried2 + S2[x] + 8) >> 4);
    out[x] = static_cast<uint8_t>(t0[v0] + t1[v1] + t2[v2]);
    carried0 = c0[v0];
    carried1 = c1[v1];
    carried2 = c2[v2];
    const int err0 = e0[v0], err1 = e1[v1], err2 = e2[v2];
    S0[x - d] = static_cast<int16_t>(first0 + 3 * err0);
    S1[x - d] = static_cast<int16_t>(first1 + 3 * err1);
    S2[x - d] = static_cast<int16_t>(first2 + 3 * err2);
    first0 = second0 + 5 * err0;
    first1 = second1 + 5 * err1;
    first2 = second2 + 5 * err2;
    second0 = err0;
    second1 = err1;
    second2 = err2;
  }
  S0[x - d] = static_cast<int16_t>(first0);
  S1[x - d] = static_cast<int16_t>(first1);
  S2[x - d] = static_cast<int16_t>(first2);
}

}  // namespace

void quantizer_row(OnePassQuantizer& q, const SampleRow* in, uint8_t* out) {
  const uint32_t width = q.width;
  if (!q.dither) {
    if (q.components == 3) {
      const uint8_t* t0 = q.index_table[0];
      const uint8_t* t1 = q.index_table[1];
      const uint8_t* t2 = q.index_table[2];
      const uint8_t* r = in[0];
      const uint8_t* g = in[1];
      const uint8_t* b = in[2];
      for (uint32_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(t0[r[x]] + t1[g[x]] + t2[b[x]]);
      return;
    }
    std::memset(out, 0, width);
    for (int c = 0; c < q.components; ++c) {
      const uint8_t* t = q.index_table[c];
      const uint8_t* s = in[c];
      for (uint32_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(out[x] + t[s[x]]);
    }
    return;
  }

  if (width == 0) {
    q.right_to_left = !q.right_to_left;
    return;
  }
  if (q.components == 3) {
    dither_row_3(q, in, out);
    q.right_to_left = !q.right_to_left;
    return;
  }
  std::memset(out, 0, width);
  const int d = q.right_to_left ? -1 : 1;
  const int64_t first = q.right_to_left ? static_cast<int64_t>(width) - 1 : 0;
  for (int c = 0; c < q.components; ++c) {
    const uint8_t* table = q.index_table[c];
    const int16_t* errs = q.error_table[c];
    const uint8_t* s = in[c];
    int16_t* S = q.errors[c].data() + 1;  // S[-1] and S[width] are the spare slots
    int carried = 0, pending1 = 0, pending2 = 0;
    int64_t x = first;
    for (uint32_t i = 0; i < width; ++i, x += d) {
      int correction = (carried + S[x] + 8) >> 4;
      int value = std::clamp(s[x] + correction, 0, 255);
      out[x] = static_cast<uint8_t>(out[x] + table[value]);
      int err = errs[value];
      S[x - d] = static_cast<int16_t>(pending1 + 3 * err);
      pending1 = pending2 + 5 * err;
      pending2 = err;
      carried = 7 * err;
    }
    S[x - d] = static_cast<int16_t>(pending1);
  }
  q.right_to_left = !q.right_to_left;
}

void quantizer_component_row(OnePassQuantizer& q, int c, uint32_t row, const uint8_t* in, size_t step,
                             uint8_t* parts) {
  constexpr int M = OnePassQuantizer::QUANT_WIDE_MARGIN;
  const uint32_t width = q.width;
  if (width == 0) return;
  // Row 0 goes left to right, then the direction turns every row.
  const int64_t d = row % 2 ? -1 : 1;
  int64_t x = d < 0 ? static_cast<int64_t>(width) - 1 : 0;
  const uint8_t* t = q.wide_index[c] + M;
  const int16_t* e = q.wide_error[c] + M;
  const int16_t* c7 = q.wide_error7[c] + M;
  int16_t* S = q.errors[static_cast<size_t>(c)].data() + 1;
  const auto stride = static_cast<int64_t>(step);
  int64_t carried = 0;
  int first = 0, second = 0;
  for (uint32_t i = 0; i < width; ++i, x += d) {
    // sample + (carried + S + 8) / 16, rounded down, with the sample and
    // the row above's sum added first: one add and a shift on the chain
    // from one pixel to the next.
    const int64_t v = (carried + (S[x] + 8 + 16 * int64_t{in[x * stride]})) >> 4;
    parts[x] = t[v];
    carried = c7[v];
    const int err = e[v];
    S[x - d] = static_cast<int16_t>(first + 3 * err);
    first = second + 5 * err;
    second = err;
  }
  S[x - d] = static_cast<int16_t>(first);
}

void quantizer_finish(OnePassQuantizer&) {}
