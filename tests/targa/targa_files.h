// Targa test helpers: a header builder for hand-made files, loads through the
// loader's dispatch (from memory or from a path), and the loaded picture's
// pixels as colours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/format.h"
#include "picture/picture.h"
#include "tests/formats/bmp_builder.h"
#include "tests/formats/fake_worker.h"
#include "tests/formats/pnm.h"
#include "work/worker.h"

struct TgaHeader {
  uint8_t id_length = 0;
  uint8_t map_type = 0;
  uint8_t type = 2;
  uint16_t map_first = 0;
  uint16_t map_length = 0;
  uint8_t map_bits = 0;
  uint16_t width = 1;
  uint16_t height = 1;
  uint8_t depth = 24;
  uint8_t descriptor = 0;
};

// The 18 header bytes followed by body (ID field, map and pixels as given).
inline Bytes make_tga(const TgaHeader& h, const Bytes& body = {}) {
  Bytes b = {h.id_length, h.map_type, h.type};
  put16(b, h.map_first);
  put16(b, h.map_length);
  b.push_back(h.map_bits);
  put16(b, 0);  // x origin
  put16(b, 0);  // y origin
  put16(b, h.width);
  put16(b, h.height);
  b.push_back(h.depth);
  b.push_back(h.descriptor);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// Colour of image pixel (x, y from the top) of the loaded picture.
inline Rgb picture_rgb(uint32_t x, uint32_t y) {
  const uint8_t* row = picture_row(y);
  if (picture.info->hdr.cBitCount == 24) {
    const uint8_t* p = row + size_t{3} * x;
    return {p[2], p[1], p[0]};
  }
  const RGB2& e = picture.info->argbColor[row[x]];
  return {e.bRed, e.bGreen, e.bBlue};
}

// Every pixel of the picture, top row first.
inline std::vector<Rgb> picture_colours() {
  std::vector<Rgb> all;
  for (uint32_t y = 0; y < picture.height; ++y)
    for (uint32_t x = 0; x < picture.width; ++x) all.push_back(picture_rgb(x, y));
  return all;
}

inline Bytes picture_bytes() {
  if (!picture.pixels) return {};
  return Bytes(picture.pixels, picture.pixels + static_cast<size_t>(picture.stride) * picture.height);
}

class TargaTest : public WorkerTest {
 protected:
  ScratchDir dir;
  Bytes data;  // what a memory request points at

  JobRequest memory_request(const Bytes& file, bool eight_bit) {
    data = file;
    JobRequest r;
    r.path = "<memory>";
    r.memory = std::span<const uint8_t>(data.data(), data.size());
    r.format = FMT_TARGA;
    r.eight_bit = eight_bit;
    r.dither = false;
    r.temp_dir = dir.path.string();
    return r;
  }
  JobRequest path_request(const std::string& path, bool eight_bit) {
    JobRequest r;
    r.path = path;
    r.format = FMT_TARGA;
    r.eight_bit = eight_bit;
    r.dither = false;
    r.temp_dir = dir.path.string();
    return r;
  }
  // The loader's route for code 50.
  int load(const Bytes& file, bool eight_bit = false) { return load_dispatch(memory_request(file, eight_bit)); }
  std::vector<std::string> message_texts() const {
    std::vector<std::string> t;
    for (const FakeMessage& m : fake_worker.messages) t.push_back(m.text);
    return t;
  }
};
