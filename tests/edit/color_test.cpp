// The colour transforms: the integer HSV conversions and their requantising,
// the Part's colour cases for HSV, balance and contrast, and the per-pixel
// tables agreeing with the colour-by-colour transform.
#include <gtest/gtest.h>

#include <vector>

#include "edit/color.h"

namespace {

// Channels are ints, so out-of-range results would show up as they are and failures print as
// numbers. The order here is red, green, blue, while RGB2 is filled blue first.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// GoogleTest finds this operator through the namespace of Rgb and uses it in failure messages;
// without it a mismatch would be printed as raw bytes.
std::ostream& operator<<(std::ostream& o, const Rgb& c) {
  return o << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Runs one colour through adjust_color and puts the channels back in red, green, blue order. The
// casts to BYTE cut values modulo 256, so test colours have to stay within 0 to 255.
Rgb adjusted(AdjustKind kind, int v0, int v1, int v2, Rgb c) {
  Adjustment a;
  a.kind = kind;
  a.values[0] = v0, a.values[1] = v1, a.values[2] = v2;
  RGB2 out = adjust_color(a, RGB2{static_cast<BYTE>(c.b), static_cast<BYTE>(c.g), static_cast<BYTE>(c.r), 0});
  return Rgb{out.bRed, out.bGreen, out.bBlue};
}

TEST(Color, HsvConversionsAreTheIntegerOnes) {
  struct Case {
    Rgb in;
    int h, s, v;
  };
  // The expected numbers are whole-number divisions rounded down. For (200, 100, 50) the spread is
  // 150, so saturation is 150 * 100 / 200 = 75, value is 200 * 100 / 255 = 78 and hue is 60 * (100
  // - 50) / 150 = 20.
  const Case cases[] = {
      {{255, 0, 0}, 0, 100, 100},   {{0, 255, 0}, 120, 100, 100},  {{0, 0, 255}, 240, 100, 100},
      {{200, 100, 50}, 20, 75, 78}, {{128, 128, 128}, 0, 0, 50},   {{255, 0, 255}, 300, 100, 100},
      {{0, 0, 0}, 0, 0, 0},         {{255, 255, 0}, 60, 100, 100},
  };
  for (const Case& c : cases) {
    int h, s, v;
    rgb_to_hsv(c.in.r, c.in.g, c.in.b, &h, &s, &v);
    EXPECT_EQ(h, c.h) << c.in;
    EXPECT_EQ(s, c.s) << c.in;
    EXPECT_EQ(v, c.v) << c.in;
  }
  int r, g, b;
  hsv_to_rgb(0, 0, 100, &r, &g, &b);
  EXPECT_EQ((Rgb{r, g, b}), (Rgb{255, 255, 255})) << "256 is made 255";
  hsv_to_rgb(359, 100, 100, &r, &g, &b);
  EXPECT_EQ((Rgb{r, g, b}), (Rgb{255, 0, 5})) << "sector 5: (v, p, v - t) with t = 98";
}

TEST(Color, TheAdjustmentsOfTheColourCases) {
  struct Case {
    const char* name;
    AdjustKind kind;
    int v0, v1, v2;
    Rgb in, out;
  };
  // Contrast 64 spreads inputs 64 to 191 over the whole byte range, so 65 gives (65 - 64) * 255 /
  // 127 = 2. Contrast -127 squeezes the range instead: 128 lands on 63 + 128 * 128 / 255 = 127.
  // White and grey have hue 0, which is why added saturation tints them red.
  const Case cases[] = {
      {"hue +120 turns red green", ADJUST_HSV, 120, 0, 0, {255, 0, 0}, {0, 255, 0}},
      {"white with saturation +50", ADJUST_HSV, 0, 50, 0, {255, 255, 255}, {255, 128, 128}},
      {"black under hue and saturation", ADJUST_HSV, 77, 100, 0, {0, 0, 0}, {0, 0, 0}},
      {"black with brightness +50", ADJUST_HSV, 0, 0, 50, {0, 0, 0}, {128, 128, 128}},
      {"grey keeps its hue 0 for saturation", ADJUST_HSV, 0, 50, 0, {128, 128, 128}, {128, 64, 64}},
      {"grey under a half turn", ADJUST_HSV, 180, 0, 0, {128, 128, 128}, {128, 128, 128}},
      {"grey under a half turn back", ADJUST_HSV, -180, 0, 0, {128, 128, 128}, {128, 128, 128}},
      {"nothing moved still requantises", ADJUST_HSV, 0, 0, 0, {200, 100, 50}, {199, 99, 51}},
      {"red +255", ADJUST_BALANCE, 255, 0, 0, {10, 20, 30}, {255, 20, 30}},
      {"red -255", ADJUST_BALANCE, -255, 0, 0, {200, 20, 30}, {0, 20, 30}},
      {"green and blue clamp", ADJUST_BALANCE, 0, 100, -100, {0, 200, 50}, {0, 255, 0}},
      {"contrast 127 is a threshold (low)", ADJUST_CONTRAST, 127, 0, 0, {0, 127, 100}, {0, 0, 0}},
      {"contrast 127 is a threshold (high)", ADJUST_CONTRAST, 127, 0, 0, {128, 255, 200}, {255, 255, 255}},
      {"contrast -127 compresses to 63 .. 191", ADJUST_CONTRAST, -127, 0, 0, {0, 255, 128}, {63, 191, 127}},
      {"contrast 64", ADJUST_CONTRAST, 64, 0, 0, {64, 65, 191}, {0, 2, 255}},
  };
  for (const Case& c : cases) EXPECT_EQ(adjusted(c.kind, c.v0, c.v1, c.v2, c.in), c.out) << c.name;
  uint8_t table[256];
  contrast_table(0, table);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], i) << "0 is the identity";
}

// The per-pixel path (level tables for HSV, byte tables otherwise, rows
// split over threads) gives each pixel what the colour transform gives it,
// and leaves the row padding alone.
TEST(Color, PixelTablesAgreeWithTheColourTransform) {
  // Rows are padded to a multiple of four bytes. 1201 pixels take 3603 bytes and the stride is
  // 3604, which leaves exactly one padding byte per row to watch.
  const uint32_t w = 1201, h = 1200, stride = (3 * w + 3) / 4 * 4;
  std::vector<uint8_t> saved(size_t{stride} * h);
  // A fixed seed makes each run use the same picture. The unsigned multiplication wraps by
  // definition, and the byte is taken from bits 16 to 23 because the low bits of such a generator
  // repeat quickly.
  uint32_t seed = 12345;
  for (uint8_t& byte : saved) {
    seed = seed * 1103515245 + 12345;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  // The extremes of every channel appear too.
  for (size_t i = 0; i < 256; ++i) saved[3 * i] = saved[3 * i + 1] = saved[3 * i + 2] = static_cast<uint8_t>(i);
  // The levels are built from the source pixels, so this has to follow the last write to saved.
  // One set then serves all the cases below, since saved no longer changes.
  HsvLevels levels;
  ASSERT_TRUE(levels.make(saved.data(), w, h, stride));
  const Adjustment cases[] = {
      {ADJUST_HSV, {37, -20, 15}},      {ADJUST_HSV, {0, 0, 0}},       {ADJUST_HSV, {-180, 100, -100}},
      {ADJUST_BALANCE, {30, -60, 255}}, {ADJUST_CONTRAST, {50, 0, 0}}, {ADJUST_CONTRAST, {-90, 0, 0}},
  };
  for (const Adjustment& a : cases) {
    SCOPED_TRACE(std::to_string(a.kind) + " " + std::to_string(a.values[0]));
    // A fresh buffer for each case keeps one adjustment's output from passing for the next one's,
    // and the fill value makes a write into the padding visible.
    std::vector<uint8_t> live(saved.size(), 0x5A);
    adjust_pixels(a, &levels, saved.data(), live.data(), w, h, stride);
    // Every third row is compared, 400 of the 1200, because the colour-by-colour transform is run
    // again for each pixel checked.
    for (uint32_t y = 0; y < h; y += 3) {
      const uint8_t* in = saved.data() + size_t{y} * stride;
      const uint8_t* out = live.data() + size_t{y} * stride;
      for (size_t x = 0; x < w; ++x) {
        RGB2 want = adjust_color(a, RGB2{in[3 * x], in[3 * x + 1], in[3 * x + 2], 0});
        ASSERT_EQ(out[3 * x], want.bBlue) << x << "," << y;
        ASSERT_EQ(out[3 * x + 1], want.bGreen) << x << "," << y;
        ASSERT_EQ(out[3 * x + 2], want.bRed) << x << "," << y;
      }
      ASSERT_EQ(out[size_t{3} * w], 0x5A) << "padding";
    }
  }
}

TEST(Color, PaletteEntriesChangeUpToTheCount) {
  // The two palettes start out different, so an entry that was written can be told from one that
  // was not. RGB2 lists blue, green, red: entry 15 becomes red 30 + 100 = 130, while entry 16
  // keeps its own red of 3.
  std::vector<RGB2> saved(256, RGB2{10, 20, 30, 0}), live(256, RGB2{1, 2, 3, 0});
  Adjustment a{ADJUST_BALANCE, {100, 0, 0}};
  adjust_palette(a, saved.data(), live.data(), 16);
  EXPECT_EQ(live[15].bRed, 130);
  EXPECT_EQ(live[15].bGreen, 20);
  EXPECT_EQ(live[16].bRed, 3) << "past the count nothing is written";
}

}  // namespace
