// One-pass quantiser: the cube's index table, levels for four components,
// and the serpentine Floyd-Steinberg walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codec/quantize.h"

namespace {

int index_of(OnePassQuantizer& q, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t rr[1] = {r}, gg[1] = {g}, bb[1] = {b};
  SampleRow in[3] = {rr, gg, bb};
  uint8_t out[1];
  quantizer_row(q, in, out);
  return out[0];
}

TEST(Quantizer, IndexTableOfTheRgbCube) {
  OnePassQuantizer q;
  ASSERT_TRUE(quantizer_start(q, 1, 3, 256, false));
  EXPECT_EQ(q.color_count, 256);
  struct Case {
    uint8_t r, g, b;
    int index;
  } cases[] = {
      {255, 255, 255, 255}, {0, 0, 0, 0},     {255, 0, 0, 224},   {0, 255, 0, 28},
      {0, 0, 255, 3},       {128, 128, 128, 109}, {18, 18, 43, 0}, {19, 19, 44, 37},
      {55, 56, 128, 41},    {237, 238, 213, 6 * 32 + 7 * 4 + 2}, {0, 0, 214, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(index_of(q, c.r, c.g, c.b), c.index) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  // Colour 109 is (109, 109, 85).
  EXPECT_EQ(q.colormap[0][109], 109);
  EXPECT_EQ(q.colormap[1][109], 109);
  EXPECT_EQ(q.colormap[2][109], 85);
  const uint8_t values8[] = {0, 36, 73, 109, 146, 182, 219, 255};
  for (size_t j = 0; j < 8; ++j) EXPECT_EQ(q.colormap[0][j * 32], values8[j]);
}

TEST(Quantizer, FourComponents) {
  OnePassQuantizer q;
  ASSERT_TRUE(quantizer_start(q, 1, 4, 256, false));
  for (int c = 0; c < 4; ++c) EXPECT_EQ(q.levels[c], 4);
  uint8_t a[1] = {255}, b[1] = {90}, c[1] = {170}, d[1] = {0};
  SampleRow in[4] = {a, b, c, d};
  uint8_t out[1];
  quantizer_row(q, in, out);
  EXPECT_EQ(out[0], 3 * 64 + 1 * 16 + 2 * 4 + 0);
}

TEST(Quantizer, DitheringWalksTheRowsInAlternatingDirections) {
  // Row 0 black (no error), row 1 gray 128: row 1 runs right to left, so its
  // rightmost pixel is the one without any correction.
  const uint32_t w = 16;
  OnePassQuantizer q;
  ASSERT_TRUE(quantizer_start(q, w, 3, 256, true));
  std::vector<uint8_t> black(w, 0), gray(w, 128), out(w);
  SampleRow dark[3] = {black.data(), black.data(), black.data()};
  SampleRow mid[3] = {gray.data(), gray.data(), gray.data()};
  quantizer_row(q, dark, out.data());
  EXPECT_EQ(out, std::vector<uint8_t>(w, 0));
  quantizer_row(q, mid, out.data());
  EXPECT_EQ(out[w - 1], 109);
  EXPECT_NE(out[w - 2], 109);
  // A fresh quantiser runs its first row left to right.
  OnePassQuantizer q2;
  ASSERT_TRUE(quantizer_start(q2, w, 3, 256, true));
  quantizer_row(q2, mid, out.data());
  EXPECT_EQ(out[0], 109);
  EXPECT_NE(out[1], 109);
}

TEST(Quantizer, DitheredGrayAveragesTo128) {
  const uint32_t w = 64;
  OnePassQuantizer q;
  ASSERT_TRUE(quantizer_start(q, w, 3, 256, true));
  std::vector<uint8_t> gray(w, 128), out(w);
  SampleRow in[3] = {gray.data(), gray.data(), gray.data()};
  double sum[3] = {};
  for (int row = 0; row < 64; ++row) {
    quantizer_row(q, in, out.data());
    for (uint8_t i : out)
      for (int c = 0; c < 3; ++c) sum[c] += q.colormap[c][i];
  }
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(sum[c] / (64.0 * w), 128.0, 1.0) << c;
}

}  // namespace

namespace {

// FNV-1a of every index row the quantiser gives for a fixed pseudo-random
// picture, dithered or not, for 3 and 4 components. The figures were taken
// from the first (per-component) implementation: a faster walk must give the
// same bytes.
uint64_t quantized_hash(int components, bool dither, uint32_t width, uint32_t rows) {
  OnePassQuantizer q;
  EXPECT_TRUE(quantizer_start(q, width, components, 256, dither));
  std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(components), std::vector<uint8_t>(width));
  std::vector<uint8_t> out(width);
  uint32_t seed = 12345;
  uint64_t hash = 1469598103934665603ull;
  for (uint32_t y = 0; y < rows; ++y) {
    SampleRow in[QUANT_MAX_COMPONENTS] = {};
    for (size_t c = 0; c < static_cast<size_t>(components); ++c) {
      for (uint32_t x = 0; x < width; ++x) {
        seed = seed * 1103515245u + 12345u;
        // Smooth gradients with noise, plus the extremes, so clamping is hit.
        int v = static_cast<int>((x * (c + 1) + y * 3) & 255) + static_cast<int>((seed >> 16) % 41) - 20;
        if (x % 97 == 0) v = (y & 1) ? 255 : 0;
        planes[c][x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
      in[c] = planes[c].data();
    }
    quantizer_row(q, in, out.data());
    for (uint8_t b : out) hash = (hash ^ b) * 1099511628211ull;
  }
  return hash;
}

TEST(Quantizer, OutputIsByteIdenticalToTheReference) {
  struct Case {
    int components;
    bool dither;
    uint32_t width, rows;
    uint64_t hash;
  } cases[] = {
      {3, true, 301, 53, 7367734700810326924ull},
      {3, false, 301, 53, 3837312169152741538ull},
      {4, true, 129, 17, 5416400715520845762ull},
      {3, true, 1, 9, 6470788849200231945ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.components << " components, dither " << c.dither
                                    << ", " << c.width << " x " << c.rows);
    EXPECT_EQ(quantized_hash(c.components, c.dither, c.width, c.rows), c.hash);
  }
}

}  // namespace
