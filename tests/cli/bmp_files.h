// Small BMP writer and reader for the converter tests: builds inputs byte by
// byte and reads back what lumivu-convert wrote.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/bytes.h"
// Builds BMP files in memory from a plain picture and turns BMP files back into one, so tests can
// compare pixels without the program's own code. make_pattern produces the picture, encode_bmp
// gives its bytes, and decode_bmp reads a result by way of parse_bmp_header. Pixels are held top
// row first while the files store the bottom row first, so both directions flip the rows. Palette
// entries and 24-bit pixels share the form 0xRRGGBB, whose low byte, blue, comes first in the
// file.
struct TestImage {
  int width = 0;
  int height = 0;
  int bits = 24;                  // 1, 4, 8 or 24
  std::vector<uint32_t> palette;  // 0xRRGGBB, bit counts up to 8
  std::vector<uint32_t> pixels;   // top row first: palette index or 0xRRGGBB
};

// The fields a 12-byte header lacks (compression, image_size, colors_used) stay 0 for such a file.
struct BmpHeader {
  uint32_t data_offset = 0;
  uint32_t header_size = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 0;
  uint32_t compression = 0;
  uint32_t image_size = 0;
  uint32_t colors_used = 0;
};

// A field that reaches past the end reads as 0, so a header can be parsed from a file of any
// length without a check before each field.
inline uint32_t get16(const std::vector<uint8_t>& b, size_t at) {
  return at + 2 <= b.size() ? static_cast<uint32_t>(b[at] | (b[at + 1] << 8)) : 0;
}
inline uint32_t get32(const std::vector<uint8_t>& b, size_t at) { return get16(b, at) | (get16(b, at + 2) << 16); }

// Windows 3.x BMP (40-byte header), uncompressed, rows bottom-up.
inline std::vector<uint8_t> encode_bmp(const TestImage& img) {
  const uint32_t width = static_cast<uint32_t>(img.width), height = static_cast<uint32_t>(img.height);
  const uint32_t bits = static_cast<uint32_t>(img.bits);
  // Rows are padded to a multiple of four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
  // = 4 words, so 16 bytes for 15 of data.
  const uint32_t stride = ((bits * width + 31) / 32) * 4;
  const uint32_t colors = bits <= 8 ? static_cast<uint32_t>(img.palette.size()) : 0;
  // File header, info header and palette come before the pixels: 54 without a palette, 54 + 1024 =
  // 1078 with 256 colours.
  const uint32_t offset = 14 + 40 + 4 * colors;
  const uint32_t data = stride * height;
  std::vector<uint8_t> b;
  b.push_back('B');
  b.push_back('M');
  put32(b, offset + data);
  put32(b, 0);
  put32(b, offset);
  put32(b, 40);
  put32(b, width);
  put32(b, height);
  put16(b, 1);
  put16(b, bits);
  put32(b, 0);
  put32(b, data);
  put32(b, 2835);
  put32(b, 2835);
  put32(b, colors);
  put32(b, 0);
  // Written low byte first, 0xRRGGBB becomes blue, green, red, 0, the order of a BMP palette
  // entry.
  for (uint32_t c = 0; c < colors; ++c) put32(b, img.palette[c]);
  for (uint32_t r = height; r-- > 0;) {
    // The zeros serve as row padding and as the start value for the 1- and 4-bit cases, which OR
    // their pixels in.
    std::vector<uint8_t> row(stride, 0);
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t v = img.pixels[static_cast<size_t>(r) * width + x];
      switch (bits) {
        // The leftmost pixel takes the highest bit: x = 9 goes to byte 1, shifted by 6.
        case 1: row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8)); break;
        case 4: row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4)); break;
        case 8: row[x] = static_cast<uint8_t>(v); break;
        default:
          row[size_t{3} * x] = static_cast<uint8_t>(v);
          row[size_t{3} * x + 1] = static_cast<uint8_t>(v >> 8);
          row[size_t{3} * x + 2] = static_cast<uint8_t>(v >> 16);
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

inline BmpHeader parse_bmp_header(const std::vector<uint8_t>& b) {
  BmpHeader h;
  h.data_offset = get32(b, 10);
  h.header_size = get32(b, 14);
  // The 12-byte header has 16-bit sizes and puts the bit count at 24 instead of 28.
  if (h.header_size == 12) {
    h.width = get16(b, 18);
    h.height = get16(b, 20);
    h.bits = static_cast<uint16_t>(get16(b, 24));
  } else {
    h.width = get32(b, 18);
    h.height = get32(b, 22);
    h.bits = static_cast<uint16_t>(get16(b, 28));
    h.compression = get32(b, 30);
    h.image_size = get32(b, 34);
    h.colors_used = get32(b, 46);
  }
  return h;
}

// Reads an uncompressed 8- or 24-bit BMP of any header size; false when the
// file is not one or is too short.
inline bool decode_bmp(const std::vector<uint8_t>& b, TestImage& img) {
  // 26 bytes are the file header and the smallest info header, 14 + 12.
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return false;
  BmpHeader h = parse_bmp_header(b);
  if (h.compression != 0 || (h.bits != 8 && h.bits != 24)) return false;
  // A top-down file stores a negative height, which reads here as a huge unsigned number and is
  // refused too.
  if (h.width == 0 || h.height == 0 || h.width > 10000 || h.height > 10000) return false;
  img.width = static_cast<int>(h.width);
  img.height = static_cast<int>(h.height);
  img.bits = h.bits;
  img.palette.clear();
  if (h.bits == 8) {
    // Palettes after a 12-byte header have three bytes a colour, the others a fourth, unused byte.
    const size_t entry = h.header_size == 12 ? 3 : 4;
    // A count of 0 stands for the full 256 colours.
    const uint32_t n = h.colors_used ? h.colors_used : 256;
    const size_t table = 14 + h.header_size;
    for (uint32_t i = 0; i < n; ++i) {
      size_t at = table + i * entry;
      if (at + 3 > b.size()) return false;
      img.palette.push_back(static_cast<uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16)));
    }
  }
  const size_t stride = ((size_t{h.bits} * h.width + 31) / 32) * 4;
  // The last row must fit completely, padding included; after this check the loop below needs no
  // bounds test.
  if (h.data_offset + stride * h.height > b.size()) return false;
  img.pixels.assign(static_cast<size_t>(h.width) * h.height, 0);
  for (uint32_t r = 0; r < h.height; ++r) {
    const uint8_t* row = b.data() + h.data_offset + (h.height - 1 - r) * stride;
    for (uint32_t x = 0; x < h.width; ++x) {
      uint32_t v = h.bits == 8
                       ? row[x]
                       : row[size_t{3} * x] | (row[size_t{3} * x + 1] << 8) | (row[size_t{3} * x + 2] << 16);
      img.pixels[static_cast<size_t>(r) * h.width + x] = v;
    }
  }
  return true;
}

// A picture with flat runs and noisy stretches, so that the run-length
// encoders produce both runs and literals. `bits` 24 gives colours, else indexes.
inline TestImage make_pattern(int width, int height, int bits) {
  TestImage img;
  img.width = width;
  img.height = height;
  img.bits = bits;
  // 24-bit pictures have no palette; their 0 is never used as a divisor, because the pixel line
  // takes the remainder only for the lower depths.
  const uint32_t levels = bits == 24 ? 0 : (1u << bits);
  // Blue is 255 - i and so differs for every index, which makes a wrong index show up as a wrong
  // colour.
  for (uint32_t i = 0; i < levels; ++i)
    img.palette.push_back(((i * 37) & 0xFF) << 16 | ((i * 91) & 0xFF) << 8 | ((255 - i) & 0xFF));
  // The fixed seed makes equal arguments give equal pictures on every call.
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      // Stretches of nine pixels alternate and swap from row to row: in row 0 pixels 0 to 8 are
      // flat and 9 to 17 noisy, in row 1 the other way round.
      const bool flat = (x / 9 + y) % 2 == 0;
      uint32_t v = flat ? static_cast<uint32_t>(y * 7 + x / 9) : (seed >> 8);
      img.pixels.push_back(bits == 24 ? (v * 2654435761u) & 0xFFFFFF : v % levels);
    }
  }
  return img;
}
