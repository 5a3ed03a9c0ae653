// Builds BMP files byte by byte for the tests, and a scratch directory.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/format.h"
#include "tests/bytes.h"

// The BMP save variant of a header (OS/2 1.x, OS/2 2.0, else Windows) and
// an encoding.
inline uint16_t bmp_variant(int os2_1x, int os2_2, int rle) {
  if (os2_1x) return FMT_BMP_OS2_1X;
  if (os2_2) return rle ? FMT_BMP_OS2_2_RLE : FMT_BMP_OS2_2;
  return rle ? FMT_BMP_WIN_RLE : FMT_BMP;
}
inline uint32_t get16(const Bytes& b, size_t at) { return static_cast<uint32_t>(b.at(at) | (b.at(at + 1) << 8)); }
inline uint32_t get32(const Bytes& b, size_t at) { return get16(b, at) | (get16(b, at + 2) << 16); }

struct BmpSpec {
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t colors_used = 0;
  uint32_t header_size = 40;  // 12 = OS/2 1.x, 40 Windows, 64 OS/2 2.0
  Bytes palette{};            // entries as stored in the file (3 or 4 bytes)
  Bytes data{};
  uint32_t image_size = 0;
};

inline Bytes make_bmp(const BmpSpec& s) {
  Bytes info;
  put32(info, s.header_size);
  if (s.header_size == 12) {
    put16(info, static_cast<uint32_t>(s.width));
    put16(info, static_cast<uint32_t>(s.height));
    put16(info, 1);
    put16(info, s.bits);
  } else {
    put32(info, static_cast<uint32_t>(s.width));
    put32(info, static_cast<uint32_t>(s.height));
    put16(info, 1);
    put16(info, s.bits);
    put32(info, s.compression);
    put32(info, s.image_size);
    put32(info, 0);
    put32(info, 0);
    put32(info, s.colors_used);
    put32(info, 0);
    info.resize(s.header_size, 0);
  }
  Bytes out{'B', 'M'};
  const uint32_t offset = static_cast<uint32_t>(14 + info.size() + s.palette.size());
  put32(out, offset + static_cast<uint32_t>(s.data.size()));
  put32(out, 0);
  put32(out, offset);
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), s.palette.begin(), s.palette.end());
  out.insert(out.end(), s.data.begin(), s.data.end());
  return out;
}

// A grey-ramp palette of n entries: entry i = (i*3, i*5, i*7) mod 256 as B, G, R.
inline Bytes ramp_palette(int n, int entry_size) {
  Bytes p;
  for (int i = 0; i < n; ++i) {
    p.push_back(static_cast<uint8_t>(i * 3));
    p.push_back(static_cast<uint8_t>(i * 5));
    p.push_back(static_cast<uint8_t>(i * 7));
    if (entry_size == 4) p.push_back(0);
  }
  return p;
}

// A private directory under the system temp dir, removed with its contents.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    char tmpl[] = "/tmp/lumivu-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::string file(const std::string& name) const { return (path / name).string(); }
  std::string write(const std::string& name, const Bytes& b) const {
    std::string p = file(name);
    FILE* f = std::fopen(p.c_str(), "wb");
    if (f) {
      if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
      std::fclose(f);
    }
    return p;
  }
};
