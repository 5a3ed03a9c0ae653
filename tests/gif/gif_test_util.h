// Helpers of the GIF tests: giflib's dump of a fixture (`gifbuild -d`), a
// builder of small GIF files from parts, and a plain reference LZW code
// writer and reader for streams the program's encoder would never make.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/bytes.h"

struct DumpColor {
  int r = 0, g = 0, b = 0;
  bool operator==(const DumpColor&) const = default;
};

// The first image of a GIF as giflib reads it.
struct GifDump {
  int width = 0, height = 0;
  bool interlaced = false;
  std::vector<DumpColor> screen_map, image_map;
  std::vector<uint8_t> indexes;  // display order, top row first
};

inline GifDump read_gif_dump(const std::string& path) {
  std::ifstream in(path);
  GifDump d;
  std::map<char, int> keys;  // raster letter -> index, from the "is X" of the maps
  std::string line;
  std::vector<DumpColor>* map = nullptr;
  int images = 0;
  bool hex = false;
  int raster_rows = -1;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string w1, w2;
    ls >> w1 >> w2;
    if (raster_rows >= 0) {
      if (raster_rows == d.height) break;
      for (size_t x = 0; x < static_cast<size_t>(d.width); ++x) {
        if (hex) d.indexes.push_back(static_cast<uint8_t>(std::stoi(line.substr(2 * x, 2), nullptr, 16)));
        else d.indexes.push_back(static_cast<uint8_t>(keys.at(line[x])));
      }
      ++raster_rows;
      continue;
    }
    if (w1 == "screen" && w2 == "map") map = &d.screen_map;
    else if (w1 == "image" && w2 == "map" && images == 1) map = &d.image_map;
    else if (w1 == "end") map = nullptr;
    else if (w1 == "rgb" && map) {
      DumpColor c;
      c.r = std::stoi(w2);
      std::string is, key;
      ls >> c.g >> c.b >> is >> key;
      if (key.size() == 1) keys[key[0]] = static_cast<int>(map->size());
      map->push_back(c);
    } else if (w1 == "image" && w2 == "#") {
      if (++images > 1) break;
    } else if (w1 == "image" && w2 == "interlaced") {
      d.interlaced = true;
    } else if (w1 == "image" && w2 == "bits") {
      std::string by, mode;
      ls >> d.width >> by >> d.height >> mode;
      hex = mode == "hex";
      raster_rows = 0;
    }
  }
  return d;
}


// Header and logical screen descriptor; a global table of 2 << size_code
// entries when colors is not empty (entries past colors are black).
inline Bytes gif_header(unsigned width, unsigned height, const std::vector<DumpColor>& colors, int size_code,
                        const char* version = "GIF89a") {
  Bytes b(version, version + 6);
  put16(b, width);
  put16(b, height);
  b.push_back(static_cast<uint8_t>(colors.empty() ? 0 : 0x80 | size_code));
  b.push_back(0);
  b.push_back(0);
  if (!colors.empty()) {
    for (int i = 0; i < (2 << size_code); ++i) {
      DumpColor c = i < static_cast<int>(colors.size()) ? colors[static_cast<size_t>(i)] : DumpColor{};
      b.push_back(static_cast<uint8_t>(c.r));
      b.push_back(static_cast<uint8_t>(c.g));
      b.push_back(static_cast<uint8_t>(c.b));
    }
  }
  return b;
}

inline void gif_image_descriptor(Bytes& b, unsigned width, unsigned height, uint8_t flags) {
  b.push_back(0x2C);
  put16(b, 0);
  put16(b, 0);
  put16(b, width);
  put16(b, height);
  b.push_back(flags);
}

// Data bytes as sub-blocks of at most block_size bytes, then the terminator.
inline void gif_sub_blocks(Bytes& b, const Bytes& data, size_t block_size = 255, bool terminate = true) {
  for (size_t i = 0; i < data.size(); i += block_size) {
    size_t n = std::min(block_size, data.size() - i);
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
  }
  if (terminate) b.push_back(0);
}

struct Code {
  int code;
  int width;
};

// Codes packed least significant bit first.
inline Bytes pack_codes(const std::vector<Code>& codes) {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (const Code& c : codes) {
    acc |= static_cast<uint32_t>(c.code) << bits;
    bits += c.width;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

// A plain LZW encoder with a string dictionary: a clear code first and the
// end code last; with clear_when_full off it keeps sending 12-bit codes
// without new entries once the table holds 4096 codes.
inline std::vector<Code> reference_lzw(const std::vector<uint8_t>& pixels, int min_code_size,
                                       bool clear_when_full) {
  const int clear = 1 << min_code_size;
  std::vector<Code> codes;
  std::map<std::string, int> dict;
  int next = clear + 2, width = min_code_size + 1, largest = (1 << width) - 1;
  auto emit = [&](int code) {
    codes.push_back({code, width});
    if (next > largest) {
      ++width;
      largest = width == 12 ? 4096 : (1 << width) - 1;
    }
  };
  auto code_of = [&](const std::string& s) { return s.size() == 1 ? static_cast<uint8_t>(s[0]) : dict.at(s); };
  emit(clear);
  std::string w;
  for (uint8_t p : pixels) {
    std::string wc = w + static_cast<char>(p);
    if (w.empty() || wc.size() == 1 || dict.count(wc)) {
      w = wc;
      continue;
    }
    emit(code_of(w));
    if (next < 4096) {
      dict[wc] = next++;
    } else if (clear_when_full) {
      dict.clear();
      next = clear + 2;
      emit(clear);
      width = min_code_size + 1;
      largest = (1 << width) - 1;
    }
    w = std::string(1, static_cast<char>(p));
  }
  if (!w.empty()) emit(code_of(w));
  emit(clear + 1);
  return codes;
}

// The code stream of an image's data as a standard decoder reads it: each
// code with the width it was read at, up to and including the end code.
inline std::vector<Code> read_codes(const Bytes& data, int min_code_size) {
  const int clear = 1 << min_code_size;
  std::vector<Code> codes;
  int width = min_code_size + 1, next = clear + 2;
  bool first = true;
  size_t bitpos = 0;
  while (bitpos + static_cast<size_t>(width) <= data.size() * 8) {
    int code = 0;
    for (int i = 0; i < width; ++i, ++bitpos) code |= ((data[bitpos / 8] >> (bitpos % 8)) & 1) << i;
    codes.push_back({code, width});
    if (code == clear + 1) break;
    if (code == clear) {
      width = min_code_size + 1;
      next = clear + 2;
      first = true;
      continue;
    }
    if (first) {
      first = false;
      continue;
    }
    if (next < 4096) {
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
  }
  return codes;
}

// The data bytes of the first image's sub-blocks, and their counts.
struct ImageData {
  int min_code_size = 0;
  Bytes data;
  std::vector<int> block_counts;
  size_t end = 0;  // offset just past the terminator
};

inline ImageData image_data(const Bytes& f, size_t descriptor_at) {
  ImageData d;
  size_t p = descriptor_at + 10;
  d.min_code_size = f.at(p++);
  while (f.at(p) != 0) {
    const size_t n = f.at(p++);
    d.block_counts.push_back(static_cast<int>(n));
    d.data.insert(d.data.end(), f.begin() + static_cast<long>(p), f.begin() + static_cast<long>(p + n));
    p += n;
  }
  d.end = p + 1;
  return d;
}
