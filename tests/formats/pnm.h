// Reads the plain (text) PPM and PBM sources of the BMP fixtures.
#pragma once

#include <fstream>
#include <string>
#include <vector>

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

struct PnmImage {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // top row first
  Rgb at(int x, int y) const {
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

inline PnmImage read_plain_pnm(const std::string& path) {
  std::ifstream in(path);
  std::string magic;
  PnmImage img;
  in >> magic >> img.width >> img.height;
  int maxval = 1;
  if (magic == "P3") in >> maxval;
  for (int i = 0; i < img.width * img.height; ++i) {
    if (magic == "P3") {
      Rgb p{};
      in >> p.r >> p.g >> p.b;
      img.pixels.push_back(p);
    } else {
      int bit = 0;
      in >> bit;
      int v = bit ? 0 : 255;  // PBM: 1 is black
      img.pixels.push_back({v, v, v});
    }
  }
  return img;
}
