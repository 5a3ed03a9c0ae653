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

#include "codec/byteio.h"
#include "formats/pipeline.h"
#include "picture/picture.h"

struct RgbImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // red, green, blue, top row first
  const uint8_t* at(uint32_t x, uint32_t y) const { return rgb.data() + (static_cast<size_t>(y) * width + x) * 3; }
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
    const uint8_t* p = row + size_t{3} * x;
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
    return;
  }
  const RGB2& e = picture.info->argbColor[row[x]];
  out[0] = e.bRed;
  out[1] = e.bGreen;
  out[2] = e.bBlue;
}

// The picture's pixels as an image.
inline RgbImage picture_image() {
  RgbImage img;
  img.width = picture.width;
  img.height = picture.height;
  for (uint32_t y = 0; y < picture.height; ++y)
    for (uint32_t x = 0; x < picture.width; ++x) {
      uint8_t c[3];
      picture_rgb(x, y, c);
      img.rgb.insert(img.rgb.end(), c, c + 3);
    }
  return img;
}

// The mean and the largest absolute difference of the samples of two
// images of one size.
struct Difference {
  double mean = 0;
  int largest = 0;
};
inline Difference difference(const RgbImage& a, const RgbImage& b) {
  Difference d;
  for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) {
    const int e = std::abs(a.rgb[i] - b.rgb[i]);
    d.mean += e;
    d.largest = std::max(d.largest, e);
  }
  if (!a.rgb.empty()) d.mean /= static_cast<double>(a.rgb.size());
  return d;
}
// The mean difference of the picture's samples from want's.
inline double mean_difference(const RgbImage& want) { return difference(picture_image(), want).mean; }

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

// What a row module (batch compression's way of reading) makes of a file:
// its colour space and its rows as an image (a gray module's rows repeated
// into red, green and blue); an empty image after a failure.
struct ModuleRows {
  ColorSpace space = COLOR_UNKNOWN;
  RgbImage image;
};
inline ModuleRows module_rows(const std::string& path, void (*select)(InputModule* m)) {
  ModuleRows out;
  ByteSource source;
  if (!source.open(request_for(path.c_str()))) return out;
  CodecContext ctx;
  codec_context_init(ctx);
  InputModule in;
  in.context = &ctx;
  in.source = &source;
  in.report_progress = no_progress;
  select(&in);
  try {
    in.begin_input(&in);
    out.space = in.color_space;
    const uint32_t width = static_cast<uint32_t>(in.image_width);
    SampleArray rows = alloc_sample_rows(ctx, width, 3);
    out.image.width = width;
    out.image.height = static_cast<uint32_t>(in.image_height);
    for (int32_t y = 0; y < in.image_height; ++y) {
      in.read_row(&in, rows);
      for (uint32_t x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) out.image.rgb.push_back(rows[in.components == 1 ? 0 : c][x]);
    }
    in.end_input(&in);
  } catch (const CodecAbort&) {
    out.image = {};
  }
  release_all(ctx);
  return out;
}

// Runs a shell command; true when it exits with 0.
inline bool run_tool(const std::string& command) { return std::system(command.c_str()) == 0; }

// Debian's Python with PIL (a python3 earlier on PATH may lack it).
constexpr const char* SYSTEM_PYTHON = "/usr/bin/python3";
