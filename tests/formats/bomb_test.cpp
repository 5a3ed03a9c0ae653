// Tiny files of every format whose headers claim far more memory or work
// than they hold: each ends in its message, and the load that refuses it
// touches little memory (measured in a child process of its own).
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "formats/format.h"
#include "formats/jpeg/jpeg_glue.h"
#include "picture/size_policy.h"
#include "tests/bytes.h"
#include "tests/formats/bmp_builder.h"
#include "tests/child.h"
#include "tests/tiff/tiff_files.h"
#include "work/worker.h"

namespace {

void put16be(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

// ---- JPEG: markers put together by hand

void marker(Bytes& b, uint8_t code, const Bytes& body) {
  b.push_back(0xFF);
  b.push_back(code);
  put16be(b, static_cast<uint32_t>(body.size() + 2));
  b.insert(b.end(), body.begin(), body.end());
}

// A progressive frame of `components` components (4:2:0 for three) with a
// one-code DC table and `scans` DC scans that hold no data at all.
Bytes progressive_jpeg(uint32_t width, uint32_t height, int components, int scans) {
  Bytes b = {0xFF, 0xD8};
  Bytes dqt = {0};
  dqt.insert(dqt.end(), 64, 1);
  marker(b, 0xDB, dqt);
  Bytes sof = {8};
  put16be(sof, height);
  put16be(sof, width);
  sof.push_back(static_cast<uint8_t>(components));
  for (int c = 0; c < components; ++c) {
    sof.push_back(static_cast<uint8_t>(c + 1));
    sof.push_back(c == 0 && components == 3 ? 0x22 : 0x11);
    sof.push_back(0);
  }
  marker(b, 0xC2, sof);
  Bytes dht = {0x00, 1};
  dht.insert(dht.end(), 15, 0);
  dht.push_back(0);  // the one symbol: a difference of 0
  marker(b, 0xC4, dht);
  for (int s = 0; s < scans; ++s) {
    Bytes sos = {static_cast<uint8_t>(components)};
    for (int c = 0; c < components; ++c) {
      sos.push_back(static_cast<uint8_t>(c + 1));
      sos.push_back(0x00);
    }
    sos.insert(sos.end(), {0, 0, 0});  // spectral 0..0, no successive approximation
    marker(b, 0xDA, sos);
  }
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// ---- TIFF: one gray directory of 16 x 16 with a single tile

Bytes tiled_tiff(uint32_t tile_width, uint32_t tile_length) {
  return raw_tiff({{256, 4, 1, 16},
                   {257, 4, 1, 16},
                   {258, 3, 1, 8},
                   {259, 3, 1, 1},
                   {262, 3, 1, 1},
                   {277, 3, 1, 1},
                   {322, 4, 1, tile_width},
                   {323, 4, 1, tile_length},
                   {324, 4, 1, 8},
                   {325, 4, 1, 4096}},
                  {});
}

// ---- the others

Bytes huge_gif() {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  put16(b, 65535);
  put16(b, 65535);
  b.insert(b.end(), {0, 0, 0, ','});
  put16(b, 0);
  put16(b, 0);
  put16(b, 65535);
  put16(b, 65535);
  b.insert(b.end(), {0, 8, 2, 0x4C, 0x01, 0, ';'});
  return b;
}

Bytes huge_pcx() {
  Bytes b(128, 0);
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = 8;
  b[8] = b[9] = b[10] = b[11] = 0xFF;  // xmax, ymax 65535
  b[65] = 1;
  b[66] = b[67] = 0xFF;  // bytes per line
  b.insert(b.end(), {0xC1, 0});
  return b;
}

Bytes huge_targa() {
  Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put16(b, 65535);
  put16(b, 65535);
  b.insert(b.end(), {24, 0x20, 1, 2, 3});
  return b;
}

Bytes huge_bmp() {
  BmpSpec s;
  s.width = 1 << 20;
  s.height = 1 << 20;
  s.data = Bytes(12, 0);
  return make_bmp(s);
}

// A PNG whose header claims 65536 x 65536 RGB pixels, then a little data.
Bytes huge_png() {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const Bytes& data) {
    put16be(b, 0);
    put16be(b, static_cast<uint32_t>(data.size()));
    const size_t at = b.size();
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), data.begin(), data.end());
    const uLong crc = crc32(0, b.data() + at, static_cast<uInt>(data.size() + 4));
    put16be(b, static_cast<uint32_t>(crc >> 16));
    put16be(b, static_cast<uint32_t>(crc & 0xFFFF));
  };
  Bytes ihdr = {0, 1, 0, 0, 0, 1, 0, 0, 8, 2, 0, 0, 0};
  chunk("IHDR", ihdr);
  chunk("IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  chunk("IEND", {});
  return b;
}

// An animated WebP whose canvas is 32768 x 32768 and which holds no frame.
Bytes huge_webp() {
  Bytes b = {'R', 'I', 'F', 'F', 36, 0,    0, 0, 'W', 'E',  'B',  'P',  'V',  'P',  '8',
             'X', 10,  0,   0,   0,  0x02, 0, 0, 0,   0xFF, 0x7F, 0x00, 0xFF, 0x7F, 0x00};
  b.insert(b.end(), {'A', 'N', 'I', 'M', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  return b;
}

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class Bombs : public WorkerTest {
 protected:
  ScratchDir dir;
};

TEST_F(Bombs, HeadersClaimingHugeMemoryOrWorkEndInTheirMessage) {
  struct Case {
    const char* name;
    Bytes file;
    const char* message;  // the last message; nullptr: any (libtiff's)
  };
  const Case cases[] = {
      {"BMP of 2^20 x 2^20", huge_bmp(), MSG_PICTURE_TOO_LARGE},
      {"GIF of 65535 x 65535", huge_gif(), MSG_PICTURE_TOO_LARGE},
      {"PCX of 65536 x 65536", huge_pcx(), MSG_PICTURE_TOO_LARGE},
      {"Targa of 65535 x 65535", huge_targa(), MSG_PICTURE_TOO_LARGE},
      // A 16 x 16 picture whose one tile claims 65536 x 65536 pixels: only
      // the tile's 16 rows inside the picture are read (and lie past the end).
      {"TIFF tile of 65536 x 65536", tiled_tiff(65536, 65536), nullptr},
      // Its 16 rows alone would be 4 GiB.
      {"TIFF tile of 2^28 x 16", tiled_tiff(1u << 28, 16), MSG_PICTURE_TOO_LARGE},
      // Coefficient arrays of 768 MiB (three components) and 512 MiB (one).
      {"progressive JPEG 16384 x 16384, empty scans", progressive_jpeg(16384, 16384, 3, 10),
       MSG_PICTURE_TOO_LARGE},
      {"gray progressive JPEG 16384 x 16384", progressive_jpeg(16384, 16384, 1, 2), MSG_PICTURE_TOO_LARGE},
      {"JPEG of 5000 empty scans", progressive_jpeg(256, 256, 1, 5000), JPEG_MSG_TOO_MANY_SCANS},
      {"PNG of 65536 x 65536", huge_png(), MSG_PICTURE_TOO_LARGE},
      {"animated WebP on a canvas of 32768 x 32768", huge_webp(), MSG_PICTURE_TOO_LARGE},
  };
  for (const Case& c : cases) {
    for (bool eight_bit : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (eight_bit ? ", 8-bit" : ", 24-bit"));
      const std::string path = dir.write("bomb", c.file);
      const long before = resident_kb();
      ChildRun r = run_in_child([&] {
        JobRequest req = job(path);
        req.eight_bit = eight_bit;
        req.format = detect_format(path.c_str());
        return load_dispatch(req);
      });
      // How far the child's peak rose above what the test process held.
      const long grew_kb = r.usage.ru_maxrss - before;
      EXPECT_EQ(r.result, 0);
      ASSERT_FALSE(r.messages.empty());
      if (c.message) {
        EXPECT_EQ(r.messages.back(), c.message);
      }
      EXPECT_LT(grew_kb, 64 * 1024) << "peak resident memory grew by " << grew_kb << " KiB";
    }
  }
}

}  // namespace
