// Helpers of the JPEG tests: binary PNM references, pictures built in
// memory, pixel access, PSNR, and walking a JPEG file's markers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/picture.h"

using Bytes = std::vector<uint8_t>;

inline const std::string kJpegFixtures = std::string(LUMIVU_FIXTURES) + "/jpeg/";

inline Bytes read_all(const std::string& path) {
  Bytes b;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

inline void write_all(const std::string& path, const Bytes& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/lumivu-jpeg-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string file(const std::string& name) const { return (path / name).string(); }
  // Names of the files in the directory.
  std::vector<std::string> entries() const {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(path)) v.push_back(e.path().filename());
    return v;
  }
};

// A binary PGM (P5) or PPM (P6) of 8-bit samples, three per pixel either way.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // top row first
  const uint8_t* at(int x, int y) const {
    return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
  }
};

inline RgbImage read_pnm(const std::string& path) {
  RgbImage img;
  Bytes b = read_all(path);
  if (b.size() < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) return img;
  const size_t channels = b[1] == '6' ? 3 : 1;
  size_t pos = 2;
  int fields[3] = {};
  for (int& field : fields) {
    while (pos < b.size() &&
           (b[pos] == ' ' || b[pos] == '\n' || b[pos] == '\r' || b[pos] == '\t' || b[pos] == '#')) {
      if (b[pos] == '#')
        while (pos < b.size() && b[pos] != '\n') ++pos;
      else ++pos;
    }
    while (pos < b.size() && b[pos] >= '0' && b[pos] <= '9') field = field * 10 + (b[pos++] - '0');
  }
  ++pos;  // the one blank after the maximum
  const size_t n = static_cast<size_t>(fields[0]) * static_cast<size_t>(fields[1]);
  if (fields[2] != 255 || b.size() < pos + n * channels) return img;
  img.width = fields[0];
  img.height = fields[1];
  img.rgb.resize(n * 3);
  for (size_t i = 0; i < n; ++i)
    for (size_t c = 0; c < 3; ++c) img.rgb[i * 3 + c] = b[pos + i * channels + (channels == 3 ? c : 0)];
  return img;
}

// Red, green, blue of the loaded picture at (x, y from the top).
inline void picture_rgb(int x, int y, uint8_t out[3]) {
  const uint8_t* row = picture_row(static_cast<uint32_t>(y));
  if (picture.info->hdr.cBitCount == 24) {
    out[0] = row[3 * x + 2];
    out[1] = row[3 * x + 1];
    out[2] = row[3 * x];
  } else {
    const RGB2& e = picture.info->argbColor[row[x]];
    out[0] = e.bRed;
    out[1] = e.bGreen;
    out[2] = e.bBlue;
  }
}

// The picture as an RgbImage.
inline RgbImage picture_image() {
  RgbImage img;
  img.width = static_cast<int>(picture.width);
  img.height = static_cast<int>(picture.height);
  img.rgb.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 3);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      picture_rgb(
          x, y, &img.rgb[(static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)) * 3]);
  return img;
}

inline double psnr(const RgbImage& a, const RgbImage& b) {
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    double d = static_cast<double>(a.rgb[i]) - b.rgb[i];
    sum += d * d;
  }
  double mse = sum / static_cast<double>(a.rgb.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Makes the picture a 24-bit copy of an image (the PictureSource reads it).
inline void set_picture_24(const RgbImage& img) {
  free_picture_pixels();
  set_picture_geometry(static_cast<uint32_t>(img.width), static_cast<uint32_t>(img.height), 24);
  allocate_picture_pixels();
  for (int y = 0; y < img.height; ++y) {
    uint8_t* row = picture_row(static_cast<uint32_t>(y));
    for (int x = 0; x < img.width; ++x) {
      const uint8_t* p = img.at(x, y);
      row[3 * x] = p[2];
      row[3 * x + 1] = p[1];
      row[3 * x + 2] = p[0];
    }
  }
}

// One marker segment of a JPEG file.
struct Segment {
  uint8_t marker;
  Bytes body;  // after the length field; empty for SOI/EOI
};

// The segments from SOI to EOI; the entropy-coded data after SOS is skipped.
inline std::vector<Segment> jpeg_segments(const Bytes& f) {
  std::vector<Segment> out;
  size_t pos = 0;
  while (pos + 1 < f.size()) {
    if (f[pos] != 0xFF) {
      ++pos;
      continue;
    }
    uint8_t m = f[pos + 1];
    if (m == 0xFF) {
      ++pos;
      continue;
    }
    if (m == 0x00 || (m >= 0xD0 && m <= 0xD7)) {
      pos += 2;
      continue;
    }
    pos += 2;
    if (m == 0xD8 || m == 0xD9) {
      out.push_back({m, {}});
      if (m == 0xD9) break;
      continue;
    }
    if (pos + 2 > f.size()) break;
    size_t len = static_cast<size_t>(f[pos]) << 8 | f[pos + 1];
    if (len < 2 || pos + len > f.size()) break;
    out.push_back({m, Bytes(f.begin() + static_cast<long>(pos + 2), f.begin() + static_cast<long>(pos + len))});
    pos += len;
  }
  return out;
}

// The quantisation tables of a file in file order (zigzag), 64 entries each.
inline std::vector<std::vector<int>> quant_tables(const Bytes& f) {
  std::vector<std::vector<int>> tables;
  for (const Segment& s : jpeg_segments(f)) {
    if (s.marker != 0xDB) continue;
    size_t p = 0;
    while (p < s.body.size()) {
      int precision = s.body[p] >> 4;
      ++p;
      std::vector<int> t;
      for (int i = 0; i < 64 && p < s.body.size(); ++i) {
        if (precision) {
          t.push_back(s.body[p] << 8 | s.body[p + 1]);
          p += 2;
        } else t.push_back(s.body[p++]);
      }
      tables.push_back(t);
    }
  }
  return tables;
}
