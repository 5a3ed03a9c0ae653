// Test helpers: the plain PNM sources of the fixtures, TIFF files written
// with libtiff in any layout, a byte-level builder for broken directories,
// and the picture's pixels as colours.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/bytes.h"
#include "picture/picture.h"


struct Color {
  int r, g, b;
  bool operator==(const Color&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Color& c) {
  return o << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// A plain PBM (P1), PGM (P2) or PPM (P3): samples as written, top row first.
struct Pnm {
  std::string magic;
  int width = 0, height = 0, maxval = 1, channels = 1;
  std::vector<int> samples;
  int at(int x, int y, int c = 0) const {
    const size_t pixel = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    return samples[pixel * static_cast<size_t>(channels) + static_cast<size_t>(c)];
  }
};

inline Pnm read_pnm(const std::string& path) {
  std::ifstream in(path);
  Pnm p;
  in >> p.magic >> p.width >> p.height;
  if (p.magic != "P1") in >> p.maxval;
  p.channels = p.magic == "P3" ? 3 : 1;
  p.samples.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * static_cast<size_t>(p.channels));
  for (int& v : p.samples) {
    if (p.magic == "P1") {
      char c;
      in >> c;
      v = c - '0';
    } else {
      in >> v;
    }
  }
  return p;
}


// Colour of image pixel (x, y from the top) of the loaded picture.
inline Color picture_color(uint32_t x, uint32_t y) {
  const uint8_t* row = picture_row(y);
  if (picture.info->hdr.cBitCount == 24) return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
  const RGB2& e = picture.info->argbColor[row[x]];
  return {e.bRed, e.bGreen, e.bBlue};
}
inline uint8_t picture_index(uint32_t x, uint32_t y) { return picture_row(y)[x]; }

// A TIFF written by libtiff. sample(x, y, s) gives each sample's value
// (bits wide); rows are packed as the layout requires.
struct TiffSpec {
  uint32_t width = 5, height = 3;
  uint16_t bits = 8, samples = 3;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t compression = COMPRESSION_NONE;
  uint32_t tile_width = 0, tile_length = 0;  // tiled when set
  uint32_t rows_per_strip = 0;               // libtiff's default when 0
  std::vector<uint16_t> colormap;            // 3 x 2^bits for palette images
  std::function<uint32_t(uint32_t x, uint32_t y, uint16_t s)> sample;
};

// Packs the samples of row y (of plane s when separate, else all samples)
// for pixels x0 .. x0 + count - 1, MSB first.
inline Bytes pack_row(const TiffSpec& t, uint32_t y, uint32_t x0, uint32_t count, int plane) {
  const uint16_t per_pixel = plane < 0 ? t.samples : 1;
  Bytes out((static_cast<size_t>(count) * per_pixel * t.bits + 7) / 8, 0);
  size_t bit = 0;
  for (uint32_t x = x0; x < x0 + count; ++x)
    for (uint16_t k = 0; k < per_pixel; ++k) {
      const uint16_t s = plane < 0 ? k : static_cast<uint16_t>(plane);
      const uint32_t v = (x < t.width && y < t.height) ? t.sample(x, y, s) : 0;
      for (int b = t.bits - 1; b >= 0; --b, ++bit)
        if ((v >> b) & 1) out[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
  return out;
}

inline void write_tiff(const std::string& path, const TiffSpec& t) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, t.planar);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
  if (t.samples == 4 && t.photometric == PHOTOMETRIC_RGB) {
    uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  if (!t.colormap.empty()) {
    const size_t n = t.colormap.size() / 3;
    TIFFSetField(tif, TIFFTAG_COLORMAP, t.colormap.data(), t.colormap.data() + n, t.colormap.data() + 2 * n);
  }
  const bool separate = t.planar == PLANARCONFIG_SEPARATE;
  const int planes = separate ? t.samples : 1;
  if (t.tile_width) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, t.tile_width);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, t.tile_length);
    const tmsize_t tile_size = TIFFTileSize(tif);
    const tmsize_t row_size = TIFFTileRowSize(tif);
    for (int s = 0; s < planes; ++s)
      for (uint32_t ty = 0; ty < t.height; ty += t.tile_length)
        for (uint32_t tx = 0; tx < t.width; tx += t.tile_width) {
          Bytes tile(static_cast<size_t>(tile_size), 0);
          for (uint32_t r = 0; r < t.tile_length; ++r) {
            Bytes row = pack_row(t, ty + r, tx, t.tile_width, separate ? s : -1);
            std::copy(row.begin(), row.end(), tile.begin() + r * row_size);
          }
          ASSERT_GE(TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<uint16_t>(s)), 0);
        }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, t.rows_per_strip ? t.rows_per_strip : TIFFDefaultStripSize(tif, 0));
    for (int s = 0; s < planes; ++s)
      for (uint32_t y = 0; y < t.height; ++y) {
        Bytes row = pack_row(t, y, 0, t.width, separate ? s : -1);
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, static_cast<uint16_t>(s)), 1);
      }
  }
  TIFFClose(tif);
}

// A classic little-endian TIFF put together byte by byte, for directories
// libtiff would never write: entries (sorted by the caller), then the data.
struct RawEntry {
  uint16_t tag, type;
  uint32_t count, value;  // value or offset, as stored
};

inline Bytes raw_tiff(const std::vector<RawEntry>& entries, const Bytes& tail) {
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  put16(b, static_cast<uint32_t>(entries.size()));
  for (const RawEntry& e : entries) {
    put16(b, e.tag);
    put16(b, e.type);
    put32(b, e.count);
    put32(b, e.value);
  }
  put32(b, 0);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

// Where raw_tiff's tail starts for n entries.
inline uint32_t raw_tail_offset(size_t entries) { return static_cast<uint32_t>(8 + 2 + 12 * entries + 4); }

// A gray 8-bit image of w x h whose strip lies at strip_offset with
// strip_bytes bytes; the tail holds the pixel bytes given, plus any extra
// entries (sorted into place).
inline Bytes raw_gray(uint32_t w, uint32_t h, uint32_t strip_offset, uint32_t strip_bytes, const Bytes& pixels,
                      std::vector<RawEntry> extra = {}) {
  std::vector<RawEntry> e = {
      {256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 8},
      {259, 3, 1, 1}, {262, 3, 1, 1}, {273, 4, 1, strip_offset},
      {277, 3, 1, 1}, {278, 4, 1, h}, {279, 4, 1, strip_bytes},
  };
  e.insert(e.end(), extra.begin(), extra.end());
  std::sort(e.begin(), e.end(), [](const RawEntry& a, const RawEntry& b) { return a.tag < b.tag; });
  return raw_tiff(e, pixels);
}
