// One-pass quantiser: the cube's index table, levels for four components,
// and the serpentine Floyd-Steinberg walk. Two-pass quantiser: its palette
// of few colours, its fit, and its dithering.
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
      {255, 255, 255, 255}, {0, 0, 0, 0},
      {255, 0, 0, 224},     {0, 255, 0, 28},
      {0, 0, 255, 3},       {128, 128, 128, 109},
      {18, 18, 43, 0},      {19, 19, 44, 37},
      {55, 56, 128, 41},    {237, 238, 213, 6 * 32 + 7 * 4 + 2},
      {0, 0, 214, 3},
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
        int v = static_cast<int>((x * (c + 1) + size_t{y} * 3) & 255) + static_cast<int>((seed >> 16) % 41) - 20;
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
    SCOPED_TRACE(testing::Message() << c.components << " components, dither " << c.dither << ", " << c.width
                                    << " x " << c.rows);
    EXPECT_EQ(quantized_hash(c.components, c.dither, c.width, c.rows), c.hash);
  }
}

}  // namespace

namespace {

// ---- two-pass

// Runs both passes over rows of blue, green, red pixels (width each).
std::vector<uint8_t> two_pass(TwoPassQuantizer& q, const std::vector<uint8_t>& bgr, uint32_t width, bool dither,
                              int colors = 256) {
  const size_t rows = bgr.size() / (size_t{3} * width);
  two_pass_start(q, width, dither);
  for (size_t y = 0; y < rows; ++y) two_pass_count(q, bgr.data() + size_t{3} * width * y);
  two_pass_palette(q, colors);
  std::vector<uint8_t> out(width * rows);
  for (size_t y = 0; y < rows; ++y)
    two_pass_map_row(q, bgr.data() + size_t{3} * width * y, out.data() + size_t{width} * y);
  return out;
}

TEST(TwoPassQuantizer, FewColoursComeBackExactly) {
  // 200 colours at the centres of histogram cells (5, 6, 5 bits).
  std::vector<uint8_t> bgr;
  for (int i = 0; i < 200; ++i) {
    const int r = (i % 8) * 4 * 8 + 4, g = (i / 8 % 5) * 12 * 4 + 2, b = (i / 40) * 6 * 8 + 4;
    for (int k = 0; k < 3; ++k) bgr.insert(bgr.end(), {uint8_t(b), uint8_t(g), uint8_t(r)});
  }
  TwoPassQuantizer q;
  const std::vector<uint8_t> out = two_pass(q, bgr, 30, false);
  EXPECT_EQ(q.color_count, 200);
  for (size_t p = 0; p < out.size(); ++p) {
    EXPECT_EQ(q.colormap[0][out[p]], bgr[3 * p + 2]) << p;
    EXPECT_EQ(q.colormap[1][out[p]], bgr[3 * p + 1]) << p;
    EXPECT_EQ(q.colormap[2][out[p]], bgr[3 * p]) << p;
  }
}

TEST(TwoPassQuantizer, OneColourIsOnePaletteEntry) {
  const std::vector<uint8_t> bgr(size_t{3} * 16 * 4, 77);
  TwoPassQuantizer q;
  const std::vector<uint8_t> out = two_pass(q, bgr, 16, true);
  EXPECT_EQ(q.color_count, 1);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0; }));
  // The cell's centre: within half a cell of the colour.
  EXPECT_NEAR(q.colormap[0][0], 77, 4);
  EXPECT_NEAR(q.colormap[1][0], 77, 2);
}

TEST(TwoPassQuantizer, FitsASmoothPictureBetterThanTheCube) {
  const uint32_t width = 64, height = 48;
  std::vector<uint8_t> bgr;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      bgr.insert(bgr.end(), {uint8_t(40 + x / 2), uint8_t(100 + y), uint8_t(180 + x / 4 - y / 3)});
  TwoPassQuantizer q;
  const std::vector<uint8_t> two = two_pass(q, bgr, width, false);
  OnePassQuantizer cube;
  ASSERT_TRUE(quantizer_start(cube, width, 3, 256, false));
  double err_two = 0, err_cube = 0;
  std::vector<uint8_t> r(width), g(width), b(width), idx(width);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = bgr.data() + size_t{3} * (width * y + x);
      b[x] = p[0], g[x] = p[1], r[x] = p[2];
    }
    SampleRow planes[3] = {r.data(), g.data(), b.data()};
    quantizer_row(cube, planes, idx.data());
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t* p = bgr.data() + size_t{3} * (width * y + x);
      const uint8_t t = two[width * y + x];
      for (int c = 0; c < 3; ++c) {
        err_two += std::abs(q.colormap[c][t] - p[2 - c]);
        err_cube += std::abs(cube.colormap[c][idx[x]] - p[2 - c]);
      }
    }
  }
  EXPECT_LT(err_two, err_cube / 3);
  EXPECT_LT(err_two / (3.0 * width * height), 2.0);
}

TEST(TwoPassQuantizer, DitheringKeepsAFlatAreasMeanColour) {
  // Two grays, and a square of a third between them: reduced to two
  // colours, the square becomes a mix of both of about its own brightness.
  const uint32_t width = 64, height = 64;
  std::vector<uint8_t> bgr;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const bool square = x >= 24 && x < 40 && y >= 24 && y < 40;
      const uint8_t v = square ? 100 : (x < 32 ? 60 : 140);
      bgr.insert(bgr.end(), {v, v, v});
    }
  for (bool dither : {false, true}) {
    SCOPED_TRACE(dither ? "dithered" : "not dithered");
    TwoPassQuantizer q;
    const std::vector<uint8_t> out = two_pass(q, bgr, width, dither, 2);
    ASSERT_EQ(q.color_count, 2);
    double sum = 0;
    int n = 0;
    for (uint32_t y = 26; y < 38; ++y)
      for (uint32_t x = 26; x < 38; ++x, ++n) sum += q.colormap[1][out[width * y + x]];
    const double mean = sum / n;
    if (dither) {
      EXPECT_NEAR(mean, 100, 8);
    } else {
      // Every pel of the square is the one nearer colour.
      EXPECT_TRUE(mean == q.colormap[1][0] || mean == q.colormap[1][1]) << mean;
    }
  }
}

}  // namespace
