// Builds PCX files for the tests: a header from its fields, run-length data
// given as raw bytes, and the optional 256-colour block at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/pcx/pcx.h"
#include "tests/formats/bmp_builder.h"

struct PcxFields {
  uint8_t manufacturer = 0x0A;
  uint8_t version = 5;
  uint8_t bits_per_pixel = 8;
  int16_t xmin = 0, ymin = 0;
  int32_t width = 1, height = 1;  // xmax = xmin + width - 1 ...
  uint8_t planes = 1;
  int32_t bytes_per_line = -1;          // -1: the width (8-bit) or (width + 7) / 8 (1-bit)
  std::vector<uint8_t> header_palette;  // up to 48 bytes, red, green, blue
};

inline Bytes pcx_header_bytes(const PcxFields& s) {
  PcxHeader h;
  h.manufacturer = s.manufacturer;
  h.version = s.version;
  h.encoding = 1;
  h.bits_per_pixel = s.bits_per_pixel;
  h.xmin = s.xmin;
  h.ymin = s.ymin;
  h.xmax = static_cast<int16_t>(s.xmin + s.width - 1);
  h.ymax = static_cast<int16_t>(s.ymin + s.height - 1);
  for (size_t i = 0; i < s.header_palette.size() && i < 48; ++i) h.palette[i] = s.header_palette[i];
  h.planes = s.planes;
  int32_t bpl = s.bytes_per_line;
  if (bpl < 0) bpl = s.bits_per_pixel == 8 ? s.width : (s.width + 7) / 8;
  h.bytes_per_line = static_cast<uint16_t>(bpl);
  h.palette_info = 1;
  Bytes b(PCX_HEADER_SIZE);
  format_pcx_header(h, b.data());
  return b;
}

// Header, data as given, then the 0x0C block when palette holds 768 bytes.
inline Bytes pcx_file(const PcxFields& s, const Bytes& data, const Bytes& palette = {}) {
  Bytes b = pcx_header_bytes(s);
  b.insert(b.end(), data.begin(), data.end());
  if (!palette.empty()) {
    b.push_back(0x0C);
    b.insert(b.end(), palette.begin(), palette.end());
  }
  return b;
}

// Raw bytes as units: each byte a 0xC1 unit, so any value can be stored.
inline Bytes pcx_literal(const Bytes& raw) {
  Bytes b;
  for (uint8_t v : raw) {
    b.push_back(0xC1);
    b.push_back(v);
  }
  return b;
}

// A run of count (at most 63) bytes of value.
inline Bytes pcx_run(uint8_t value, int count) { return {static_cast<uint8_t>(0xC0 + count), value}; }

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
