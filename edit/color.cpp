// The colour transforms: integer HSV, balance offsets and the contrast table,
// applied to palette entries or, through per-byte and per-level tables, to
// every pixel of a 24-bit picture.
#include "edit/color.h"

#include <algorithm>
#include <new>

#include "edit/rows.h"

namespace {

constexpr int kLevels = 101;

int level_of(int byte) { return 100 * byte / 255; }

void hsv_of_levels(int r, int g, int b, int* h, int* s, int* v) {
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
  if (r == max)
    hue = 60 * (g - b) / d;
  else if (g == max)
    hue = 60 * (b - r) / d + 120;
  else
    hue = 60 * (r - g) / d + 240;
  if (hue < 0) hue += 360;
  *h = hue;
}

// The HSV shift of one colour given as its hue, saturation and value.
void shift_hsv(const int values[3], int h, int s, int v, int* r, int* g, int* b) {
  h += values[0];
  if (h < 0) h += 360;
  h %= 360;
  s = std::clamp(s + values[1], 0, 100);
  v = std::clamp(v + values[2], 0, 100);
  hsv_to_rgb(h, s, v, r, g, b);
}

uint8_t clamp_byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

void balance_table(int offset, uint8_t table[256]) {
  for (int i = 0; i < 256; ++i) table[i] = clamp_byte(i + offset);
}

uint8_t* row_at(uint8_t* base, uint32_t row, uint32_t stride) { return base + static_cast<size_t>(row) * stride; }
const uint8_t* row_at(const uint8_t* base, uint32_t row, uint32_t stride) {
  return base + static_cast<size_t>(row) * stride;
}

}  // namespace

void rgb_to_hsv(int r, int g, int b, int* h, int* s, int* v) {
  hsv_of_levels(level_of(r), level_of(g), level_of(b), h, s, v);
}

void hsv_to_rgb(int h, int s, int v, int* r, int* g, int* b) {
  int c[3];
  if (s == 0) {
    c[0] = c[1] = c[2] = v;
  } else {
    const int m = s * v / 100, p = v - m, f = 100 * (h % 60) / 60, t = f * m / 100;
    const int sectors[6][3] = {{v, p + t, p}, {v - t, v, p}, {p, v, p + t},
                               {p, v - t, v}, {p + t, p, v}, {v, p, v - t}};
    const int* sector = sectors[std::clamp(h / 60, 0, 5)];
    c[0] = sector[0], c[1] = sector[1], c[2] = sector[2];
  }
  for (int& x : c) x = std::min(x * 256 / 100, 255);
  *r = c[0], *g = c[1], *b = c[2];
}

void contrast_table(int c, uint8_t table[256]) {
  for (int i = 0; i < 256; ++i) {
    if (c == 0)
      table[i] = static_cast<uint8_t>(i);
    else if (i <= c)
      table[i] = 0;
    else if (i >= 255 - c)
      table[i] = 255;
    else
      table[i] = static_cast<uint8_t>(static_cast<double>(i - c) / (255 - 2 * c) * 255);
  }
}

RGB2 adjust_color(const Adjustment& a, RGB2 c) {
  switch (a.kind) {
    case ADJUST_HSV: {
      int h, s, v, r, g, b;
      rgb_to_hsv(c.bRed, c.bGreen, c.bBlue, &h, &s, &v);
      shift_hsv(a.values, h, s, v, &r, &g, &b);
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

bool HsvLevels::make() {
  try {
    hsv.resize(kLevels * kLevels * kLevels);
    result.resize(hsv.size());
  } catch (const std::bad_alloc&) {
    hsv.clear();
    result.clear();
    return false;
  }
  for (int r = 0; r < kLevels; ++r)
    for (int g = 0; g < kLevels; ++g)
      for (int b = 0; b < kLevels; ++b) {
        int h, s, v;
        hsv_of_levels(r, g, b, &h, &s, &v);
        hsv[static_cast<size_t>((r * kLevels + g) * kLevels + b)] =
            static_cast<uint32_t>(h) | static_cast<uint32_t>(s) << 16 | static_cast<uint32_t>(v) << 24;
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
    const uint32_t* hsv = levels->hsv.data();
    const int values[3] = {a.values[0], a.values[1], a.values[2]};
    // Each step computes the 101^3 possible results once, then looks every pixel up.
    split_rows(kLevels, uint64_t{kLevels} * kLevels * kLevels * 16, [=](uint32_t first, uint32_t last) {
      for (size_t i = size_t{first} * kLevels * kLevels; i < size_t{last} * kLevels * kLevels; ++i) {
        const uint32_t e = hsv[i];
        int r, g, b;
        shift_hsv(values, static_cast<int>(e & 0xFFFF), static_cast<int>(e >> 16 & 0xFF), static_cast<int>(e >> 24),
                  &r, &g, &b);
        result[i] = static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(r) << 16;
      }
    });
    uint32_t index_r[256], index_g[256], index_b[256];
    for (int i = 0; i < 256; ++i) {
      const uint32_t l = static_cast<uint32_t>(level_of(i));
      index_r[i] = l * kLevels * kLevels;
      index_g[i] = l * kLevels;
      index_b[i] = l;
    }
    split_rows(h, bytes, [&, result](uint32_t first, uint32_t last) {
      for (uint32_t row = first; row < last; ++row) {
        const uint8_t* in = row_at(saved, row, stride);
        uint8_t* out = row_at(live, row, stride);
        for (uint32_t x = 0; x < w; ++x, in += 3, out += 3) {
          const uint32_t c = result[index_b[in[0]] + index_g[in[1]] + index_r[in[2]]];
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
      for (uint32_t x = 0; x < w; ++x, in += 3, out += 3) {
        out[0] = tables[0][in[0]];
        out[1] = tables[1][in[1]];
        out[2] = tables[2][in[2]];
      }
    }
  });
}
