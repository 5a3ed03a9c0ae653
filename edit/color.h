// The colour adjustments as plain operations: the integer HSV conversions,
// the HSV shift, colour balance and contrast of one colour, of a palette and
// of 24-bit rows (from a saved copy into the live pixels).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/pm.h"

// Hue 0 .. 359 degrees, saturation and value 0 .. 100, all divisions integer.
void rgb_to_hsv(int r, int g, int b, int* h, int* s, int* v);
void hsv_to_rgb(int h, int s, int v, int* r, int* g, int* b);

enum AdjustKind { ADJUST_HSV, ADJUST_BALANCE, ADJUST_CONTRAST };

struct Adjustment {
  AdjustKind kind = ADJUST_HSV;
  // HSV: hue, saturation, brightness; balance: red, green, blue; contrast: [0].
  int values[3] = {0, 0, 0};
};

// One colour through the adjustment (contrast through its table).
RGB2 adjust_color(const Adjustment& a, RGB2 c);
// The contrast lookup table of c (-127 .. 127).
void contrast_table(int c, uint8_t table[256]);

// The HSV result of a colour depends only on its levels 100R/255, 100G/255,
// 100B/255 (101^3 triples). Made once when an HSV dialog opens, for the
// triples a 24-bit picture uses: each preview step computes those results
// once and looks every pixel up.
struct HsvLevels {
  std::vector<uint32_t> used;    // the picture's triples, as table entries in ascending order
  std::vector<uint32_t> hsv;     // of each used triple: hue | saturation << 16 | value << 24
  std::vector<uint32_t> result;  // by table entry: the adjusted colour, blue | green << 8 | red << 16
  // From the picture's rows; false when the memory cannot be had.
  bool make(const uint8_t* pixels, uint32_t w, uint32_t h, uint32_t stride);
};

// The first count entries of live from saved.
void adjust_palette(const Adjustment& a, const RGB2* saved, RGB2* live, uint32_t count);
// Every pixel of live from the same pixel of saved (24-bit rows of stride
// bytes; the row padding is not touched). HSV needs the levels made.
void adjust_pixels(const Adjustment& a, HsvLevels* levels, const uint8_t* saved, uint8_t* live, uint32_t w,
                   uint32_t h, uint32_t stride);
