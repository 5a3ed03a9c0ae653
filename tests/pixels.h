// What other decoders made of a file (binary PPM, top row first) and the
// loaded picture's colours, compared within a tolerance; and the peer tools
// the comparisons run.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "picture/picture.h"

struct RgbImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // red, green, blue, top row first
  const uint8_t* at(uint32_t x, uint32_t y) const {
    return rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
  }
};

// A binary PPM (P6, maxval 255) or PGM (P5, gray repeated); empty when it
// cannot be read.
inline RgbImage read_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  RgbImage img;
  in >> magic >> img.width >> img.height >> maxval;
  in.get();
  if (!in || maxval != 255 || (magic != "P6" && magic != "P5")) return {};
  const size_t pixels = static_cast<size_t>(img.width) * img.height;
  std::vector<uint8_t> raw(pixels * (magic == "P6" ? 3 : 1));
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  if (!in) return {};
  if (magic == "P6") {
    img.rgb = std::move(raw);
  } else {
    for (uint8_t v : raw) img.rgb.insert(img.rgb.end(), {v, v, v});
  }
  return img;
}

// Red, green and blue of image pixel (x, y from the top) of the picture.
inline void picture_rgb(uint32_t x, uint32_t y, uint8_t out[3]) {
  const uint8_t* row = picture_row(y);
  if (picture.info->hdr.cBitCount == 24) {
    out[0] = row[3 * x + 2];
    out[1] = row[3 * x + 1];
    out[2] = row[3 * x];
    return;
  }
  const RGB2& e = picture.info->argbColor[row[x]];
  out[0] = e.bRed;
  out[1] = e.bGreen;
  out[2] = e.bBlue;
}

// The largest difference of one sample between the picture and want.
inline int largest_difference(const RgbImage& want) {
  int worst = 0;
  for (uint32_t y = 0; y < want.height; ++y)
    for (uint32_t x = 0; x < want.width; ++x) {
      uint8_t got[3];
      picture_rgb(x, y, got);
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - want.at(x, y)[c]));
    }
  return worst;
}

// The mean absolute difference of the samples.
inline double mean_difference(const RgbImage& want) {
  double sum = 0;
  for (uint32_t y = 0; y < want.height; ++y)
    for (uint32_t x = 0; x < want.width; ++x) {
      uint8_t got[3];
      picture_rgb(x, y, got);
      for (int c = 0; c < 3; ++c) sum += std::abs(got[c] - want.at(x, y)[c]);
    }
  return sum / (3.0 * want.width * want.height);
}

// The picture matches want within tolerance, the first pixel off named.
inline void expect_picture_near(const RgbImage& want, int tolerance) {
  ASSERT_FALSE(want.rgb.empty()) << "no reference pixels";
  ASSERT_EQ(picture.width, want.width);
  ASSERT_EQ(picture.height, want.height);
  for (uint32_t y = 0; y < want.height; ++y)
    for (uint32_t x = 0; x < want.width; ++x) {
      uint8_t got[3];
      picture_rgb(x, y, got);
      for (int c = 0; c < 3; ++c)
        ASSERT_LE(std::abs(got[c] - want.at(x, y)[c]), tolerance)
            << "pixel " << x << "," << y << " channel " << c << ": " << int(got[c]) << " want "
            << int(want.at(x, y)[c]);
    }
}

// Runs a shell command; true when it exits with 0.
inline bool run_tool(const std::string& command) { return std::system(command.c_str()) == 0; }

// Debian's Python with PIL (a python3 earlier on PATH may lack it).
constexpr const char* SYSTEM_PYTHON = "/usr/bin/python3";
