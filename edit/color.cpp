// The colour transforms: integer HSV, balance offsets and the contrast table,
// applied to palette entries or, through per-byte and per-level tables, to
// every pixel of a 24-bit picture.
#include "edit/color.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "picture/rows.h"

namespace {

// Reads colours from a saved copy and writes them to a live one, so repeated steps of an
// adjustment do not build on each other. For HSV, channels are reduced to levels 0 to 100;
// HsvLevels::make marks the level triples that occur in the picture and keeps their HSV.
// adjust_pixels then shifts just those triples into a result table and looks each pixel up there,
// so make has to run first, on the same saved pixels. Balance and contrast need no preparation:
// they use a 256-entry table for each byte of the pixel.
constexpr int kLevels = 101;

// The level tables are laid out in cubes of 8 x 8 x 8 levels, so the colours
// of a patch of picture, near each other in all three channels, look up
// entries near each other in memory.
constexpr int kCube = 8;
// Rounded up to whole cubes: (101 + 7) / 8 = 13 per axis, so the tables have 13 * 13 * 13 * 512 =
// 1124864 entries.
constexpr int kCubes = (kLevels + kCube - 1) / kCube;
constexpr size_t kLevelEntries = size_t{kCubes} * kCubes * kCubes * kCube * kCube * kCube;

// Entry of levels (r, g, b): cube (r/8, g/8, b/8) of 512 entries, and in it
// (r%8, g%8, b%8), red weighing most in both.
uint32_t channel_index(int level, int cube_weight, int inner_weight) {
  // Each channel's share is independent of the others, so the three are simply added. Red level 50
  // is cube 6, inner 2: 6 * 169 * 512 + 2 * 64 = 519296.
  return static_cast<uint32_t>((level / kCube) * cube_weight * kCube * kCube * kCube +
                               (level % kCube) * inner_weight);
}
uint32_t red_index(int level) { return channel_index(level, kCubes * kCubes, kCube * kCube); }
uint32_t green_index(int level) { return channel_index(level, kCubes, kCube); }
uint32_t blue_index(int level) { return channel_index(level, 1, 1); }

// Truncates, so several bytes share a level: 128 gives 50, 254 gives 99, and only 255 gives 100.
int level_of(int byte) { return 100 * byte / 255; }

void hsv_of_levels(int r, int g, int b, int* h, int* s, int* v) {
  // Greys, black among them, must leave here: below, both d and max are divisors.
  if (r == g && g == b) {
    *h = 0;
    *s = 0;
    *v = r;
    return;
  }
  const int max = std::max({r, g, b}), min = std::min({r, g, b}), d = max - min;
  *v = max;
  *s = 100 * d / max;
  int hue;
  // The largest channel picks the 120-degree third, and the difference of the other two moves the
  // hue up to 60 either way. Levels (100, 0, 50) give 60 * (0 - 50) / 100 = -30, wrapped below to
  // 330.
  if (r == max) hue = 60 * (g - b) / d;
  else if (g == max) hue = 60 * (b - r) / d + 120;
  else hue = 60 * (r - g) / d + 240;
  if (hue < 0) hue += 360;
  *h = hue;
}

// Level 50 gives 128; level 100 would give 256, hence the cap. This does not exactly undo
// level_of: byte 254 becomes level 99 and returns as 253.
inline int to_byte(int level) { return std::min(level * 256 / 100, 255); }

// The integer HSV to RGB conversion; inline, as each preview step runs it
// for every triple of levels.
inline void levels_of_hsv(int h, int s, int v, int* r, int* g, int* b) {
  if (s == 0) {
    *r = *g = *b = to_byte(v);
    return;
  }
  // p is the lowest channel, m the spread above it, f the position within the 60-degree sector in
  // percent, and t that part of m. For h 90, s 50, v 80: m = 40, p = 40, f = 50, t = 20, and
  // sector 1 gives levels (60, 80, 40).
  const int m = s * v / 100, p = v - m, f = 100 * (h % 60) / 60, t = f * m / 100;
  int c0, c1, c2;
  switch (h / 60) {
    case 0: c0 = v, c1 = p + t, c2 = p; break;
    case 1: c0 = v - t, c1 = v, c2 = p; break;
    case 2: c0 = p, c1 = v, c2 = p + t; break;
    case 3: c0 = p, c1 = v - t, c2 = v; break;
    case 4: c0 = p + t, c1 = p, c2 = v; break;
    // Sector 5, as shift_hsv keeps the hue below 360.
    default: c0 = v, c1 = p, c2 = v - t; break;
  }
  *r = to_byte(c0), *g = to_byte(c1), *b = to_byte(c2);
}

// The HSV shift of one colour given as its hue, saturation and value.
inline void shift_hsv(const int values[3], int h, int s, int v, int* r, int* g, int* b) {
  h += values[0];
  // One turn is enough for offsets down to -360, since the colour's own hue is 0 to 359. Hue 10
  // shifted by -30 becomes 340; 350 shifted by 30 becomes 20 through the remainder.
  if (h < 0) h += 360;
  h %= 360;
  s = std::clamp(s + values[1], 0, 100);
  v = std::clamp(v + values[2], 0, 100);
  levels_of_hsv(h, s, v, r, g, b);
}

uint8_t clamp_byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

void balance_table(int offset, uint8_t table[256]) {
  for (int i = 0; i < 256; ++i) table[i] = clamp_byte(i + offset);
}

// The cast makes the product size_t, so a large picture's row offset does not wrap at 32 bits.
uint8_t* row_at(uint8_t* base, uint32_t row, uint32_t stride) { return base + static_cast<size_t>(row) * stride; }
const uint8_t* row_at(const uint8_t* base, uint32_t row, uint32_t stride) {
  return base + static_cast<size_t>(row) * stride;
}

}  // namespace

void rgb_to_hsv(int r, int g, int b, int* h, int* s, int* v) {
  hsv_of_levels(level_of(r), level_of(g), level_of(b), h, s, v);
}

void hsv_to_rgb(int h, int s, int v, int* r, int* g, int* b) { levels_of_hsv(h, s, v, r, g, b); }

// A positive c sends the c + 1 lowest and highest values to 0 and 255 and stretches the rest: with
// c = 50, 128 gives 78 / 155 * 255, cut to 128. A negative c narrows the range instead: with c =
// -50, 0 gives 35 and 255 gives 219. From c = 127 up the first two tests catch every i, so the
// division is never reached with a zero or negative divisor.
void contrast_table(int c, uint8_t table[256]) {
  for (int i = 0; i < 256; ++i) {
    if (c == 0) table[i] = static_cast<uint8_t>(i);
    else if (i <= c) table[i] = 0;
    else if (i >= 255 - c) table[i] = 255;
    else table[i] = static_cast<uint8_t>(static_cast<double>(i - c) / (255 - 2 * c) * 255);
  }
}

RGB2 adjust_color(const Adjustment& a, RGB2 c) {
  switch (a.kind) {
    case ADJUST_HSV: {
      int h, s, v, r, g, b;
      rgb_to_hsv(c.bRed, c.bGreen, c.bBlue, &h, &s, &v);
      shift_hsv(a.values, h, s, v, &r, &g, &b);
      // RGB2 is filled blue first, while values and the conversions go red first; fcOptions passes
      // through unchanged.
      return RGB2{static_cast<BYTE>(b), static_cast<BYTE>(g), static_cast<BYTE>(r), c.fcOptions};
    }
    case ADJUST_BALANCE:
      return RGB2{clamp_byte(c.bBlue + a.values[2]), clamp_byte(c.bGreen + a.values[1]),
                  clamp_byte(c.bRed + a.values[0]), c.fcOptions};
    case ADJUST_CONTRAST: {
      uint8_t t[256];
      contrast_table(a.values[0], t);
      return RGB2{t[c.bBlue], t[c.bGreen], t[c.bRed], c.fcOptions};
    }
  }
  return c;
}

namespace {

// The table entries of a pixel's three bytes.
struct ByteIndexes {
  uint32_t r[256], g[256], b[256];
  ByteIndexes() {
    for (int i = 0; i < 256; ++i) {
      r[i] = red_index(level_of(i));
      g[i] = green_index(level_of(i));
      b[i] = blue_index(level_of(i));
    }
  }
  // The pixel's bytes are blue, green, red. The sum is the same entry number that make decodes
  // back into levels.
  uint32_t of(const uint8_t* bgr) const { return b[bgr[0]] + g[bgr[1]] + r[bgr[2]]; }
};

const ByteIndexes& byte_indexes() {
  static const ByteIndexes table;
  return table;
}

}  // namespace

bool HsvLevels::make(const uint8_t* pixels, uint32_t w, uint32_t h, uint32_t stride) {
  std::vector<uint8_t> seen;
  try {
    seen.assign(kLevelEntries, 0);
    // Entries past level 100 (the last cubes' spare corners) are never used.
    result.assign(kLevelEntries, 0);
  } catch (const std::bad_alloc&) {
    *this = HsvLevels{};
    // The levels are left empty, and adjust_pixels then returns for HSV without touching live.
    return false;
  }
  const ByteIndexes& index = byte_indexes();
  uint8_t* marks = seen.data();
  split_rows(h, uint64_t{w} * h * 3, [=, &index](uint32_t first, uint32_t last) {
    for (uint32_t row = first; row < last; ++row) {
      const uint8_t* p = row_at(pixels, row, stride);
      // Rows of different threads may mark the same entry: the same value.
      for (uint32_t x = 0; x < w; ++x, p += 3)
        std::atomic_ref<uint8_t>(marks[index.of(p)]).store(1, std::memory_order_relaxed);
    }
  });
  try {
    used.clear();
    hsv.clear();
    for (size_t entry = 0; entry < kLevelEntries; ++entry) {
      if (!seen[entry]) continue;
      // Undoes channel_index. Entry 519296 is cube 1014, inner 128, so red is 1014 / 169 * 8 + 128
      // / 64 = 50, and green and blue are 0.
      const int cube = static_cast<int>(entry / (kCube * kCube * kCube)),
                inner = static_cast<int>(entry % (kCube * kCube * kCube));
      const int r = cube / (kCubes * kCubes) * kCube + inner / (kCube * kCube);
      const int g = cube / kCubes % kCubes * kCube + inner / kCube % kCube;
      const int b = cube % kCubes * kCube + inner % kCube;
      int hue, s, v;
      hsv_of_levels(r, g, b, &hue, &s, &v);
      used.push_back(static_cast<uint32_t>(entry));
      // Hue needs more than 8 bits (up to 359), so it takes the low 16, with saturation and value
      // in the two bytes above. used and hsv grow together: the same position in both means the
      // same triple.
      hsv.push_back(static_cast<uint32_t>(hue) | static_cast<uint32_t>(s) << 16 | static_cast<uint32_t>(v) << 24);
    }
  } catch (const std::bad_alloc&) {
    *this = HsvLevels{};
    return false;
  }
  return true;
}

void adjust_palette(const Adjustment& a, const RGB2* saved, RGB2* live, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) live[i] = adjust_color(a, saved[i]);
}

void adjust_pixels(const Adjustment& a, HsvLevels* levels, const uint8_t* saved, uint8_t* live, uint32_t w,
                   uint32_t h, uint32_t stride) {
  const uint64_t bytes = uint64_t{w} * h * 3;
  if (a.kind == ADJUST_HSV) {
    if (!levels || levels->result.empty()) return;
    uint32_t* result = levels->result.data();
    const uint32_t* used = levels->used.data();
    const uint32_t* hsv = levels->hsv.data();
    const int values[3] = {a.values[0], a.values[1], a.values[2]};
    const uint32_t count = static_cast<uint32_t>(levels->used.size());
    split_rows(count, uint64_t{count} * 16, [=](uint32_t first, uint32_t last) {
      for (uint32_t i = first; i < last; ++i) {
        const uint32_t e = hsv[i];
        int r, g, b;
        shift_hsv(values, static_cast<int>(e & 0xFFFF), static_cast<int>(e >> 16 & 0xFF),
                  static_cast<int>(e >> 24), &r, &g, &b);
        // The entries in used are distinct, so ranges handled on different threads never write the
        // same result. Blue sits in the low byte, matching the pixel's byte order.
        result[used[i]] =
            static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16;
      }
    });
    const ByteIndexes& index = byte_indexes();
    split_rows(h, bytes, [&, result](uint32_t first, uint32_t last) {
      for (uint32_t row = first; row < last; ++row) {
        const uint8_t* in = row_at(saved, row, stride);
        uint8_t* out = row_at(live, row, stride);
        for (uint32_t x = 0; x < w; ++x, in += 3, out += 3) {
          // Entries that make did not mark still hold 0, so a colour absent from its pixels would
          // come out black.
          const uint32_t c = result[index.of(in)];
          out[0] = static_cast<uint8_t>(c);
          out[1] = static_cast<uint8_t>(c >> 8);
          out[2] = static_cast<uint8_t>(c >> 16);
        }
      }
    });
    return;
  }
  // Balance and contrast: one table per byte of the pixel.
  uint8_t tables[3][256];
  if (a.kind == ADJUST_BALANCE) {
    // Table 0 serves the blue byte but values[0] is red's offset, hence the reversed order.
    balance_table(a.values[2], tables[0]);
    balance_table(a.values[1], tables[1]);
    balance_table(a.values[0], tables[2]);
  } else {
    contrast_table(a.values[0], tables[0]);
    std::copy_n(tables[0], 256, tables[1]);
    std::copy_n(tables[0], 256, tables[2]);
  }
  split_rows(h, bytes, [&](uint32_t first, uint32_t last) {
    for (uint32_t row = first; row < last; ++row) {
      const uint8_t* in = row_at(saved, row, stride);
      uint8_t* out = row_at(live, row, stride);
      // Only the w * 3 pixel bytes are written; padding up to stride stays as it was in live.
      for (uint32_t x = 0; x < w; ++x, in += 3, out += 3) {
        out[0] = tables[0][in[0]];
        out[1] = tables[1][in[1]];
        out[2] = tables[2][in[2]];
      }
    }
  });
}
