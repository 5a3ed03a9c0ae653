// BMP files as Windows and today's programs write them: 16- and 32-bit
// pixels, colour masks in every header that has them, alpha composed over
// black, top-down rows; files of ImageMagick and PIL and files made by the
// case maker, directly and through the quantising module; short files; and
// the refusals that stay.
#include <gtest/gtest.h>

#include <string>

#include "formats/bmp/bmp.h"
#include "formats/format.h"
#include "formats/pipeline.h"
#include "tests/made_cases.h"
#include "work/worker.h"

namespace {

struct Case {
  const char* name;
  int bits;       // the file's bit count
  int tolerance;  // ImageMagick scales 5- and 6-bit fields its own way
};
const Case kCases[] = {
    {"im_565", 16, 1},          {"im_555", 16, 1},          {"im_32_alpha", 32, 0},  {"pil_32_alpha", 32, 0},
    {"pil_32", 32, 0},          {"raw16_555", 16, 0},       {"bf16_565", 16, 0},     {"abf16_1555", 16, 0},
    {"bf16_4444_v5", 16, 0},    {"bf16_565_v3", 16, 0},     {"bf32_xrgb", 32, 0},    {"bf32_argb_v4", 32, 0},
    {"bf32_rgba_v5", 32, 0},    {"bf32_1010102_v5", 32, 0}, {"raw32_unused", 32, 0}, {"raw32_alpha", 32, 0},
    {"td_565", 16, 0},          {"td_im_24", 24, 0},        {"td_im_8", 8, 0},       {"td_im_32_alpha", 32, 0},
    {"td_pil_32_alpha", 32, 0},
};

class BmpVariants : public MadeCases<BmpVariants> {
 public:
  static constexpr const char* kScript = "tests/formats/make_bmp_variant_cases.py";
  static constexpr const char* kExtension = ".bmp";

 protected:
  JobRequest request(const std::string& path, bool eight_bit) {
    JobRequest r = job(path);
    r.format = FMT_BMP;
    r.eight_bit = eight_bit;
    r.dither = false;
    return r;
  }
  ScratchDir dir;
};

TEST_F(BmpVariants, FilesLoadToThePixelsTheyHold) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    reset_picture();
    load_missing_rows = 0;
    EXPECT_EQ(classify_bmp(file(c.name).c_str()), c.bits);
    ASSERT_EQ(load_bmp(request(file(c.name), false)), 1) << last_message();
    EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
    EXPECT_EQ(picture.info->hdr.cBitCount, c.bits == 8 ? 8 : 24);
    EXPECT_EQ(picture.color_count, c.bits == 8 ? 256u : COLORS_24_BIT);
    EXPECT_EQ(load_missing_rows, 0u);
    expect_picture_near(reference(c.name), c.tolerance);
  }
}

TEST_F(BmpVariants, TheRowModuleGivesTheSamePixels) {
  for (const Case& c : kCases) {
    if (c.bits < 16) continue;
    SCOPED_TRACE(c.name);
    // Unquantised through the module into a 24-bit picture: exactly the
    // direct load's pixels.
    reset_picture();
    load_missing_rows = 0;
    ASSERT_EQ(convert_file(request(file(c.name), false), 'b', CONVERT_LOAD, 0, 0), 1) << last_message();
    EXPECT_EQ(picture.info->hdr.cBitCount, 24);
    expect_picture_near(reference(c.name), c.tolerance);
    // The loader with the 8-bit option: quantised through the module.
    reset_picture();
    load_missing_rows = 0;
    ASSERT_EQ(load_bmp_file(request(file(c.name), true)), 1) << last_message();
    EXPECT_EQ(picture.info->hdr.cBitCount, 8);
    EXPECT_LT(mean_difference(reference(c.name)), 24);
  }
}

TEST_F(BmpVariants, EverySixteenBitValueOfALargePicture) {
  // 256 x 256 pixels, each a different 5-6-5 value: a picture this large
  // goes through the converter's table of all 65536 values.
  BmpSpec s;
  s.width = 256;
  s.height = 256;
  s.bits = 16;
  s.compression = 3;
  for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) put32(s.palette, m);
  for (uint32_t v = 0; v < 65536; ++v) put16(s.data, v);  // stored row y holds y * 256 ...
  ASSERT_EQ(load_bmp(request(dir.write("all.bmp", make_bmp(s)), false)), 1) << last_message();
  auto scale = [](uint32_t field, uint32_t max) { return static_cast<int>((field * 255 + max / 2) / max); };
  for (uint32_t v = 0; v < 65536; ++v) {
    uint8_t got[3];
    picture_rgb(v % 256, 255 - v / 256, got);  // stored rows are bottom-up
    ASSERT_EQ(got[0], scale(v >> 11, 31)) << v;
    ASSERT_EQ(got[1], scale(v >> 5 & 63, 63)) << v;
    ASSERT_EQ(got[2], scale(v & 31, 31)) << v;
  }
}

TEST_F(BmpVariants, ShortFilesKeepTheRowsTheyHold) {
  for (const char* name : {"bf32_argb_v4", "td_565", "td_im_24", "raw16_555"}) {
    SCOPED_TRACE(name);
    const Bytes whole = read_file(file(name));
    // The file ends after about half of its rows.
    const std::string cut =
        dir.write("cut.bmp", Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2 + 40)));
    reset_picture();
    load_missing_rows = 0;
    ASSERT_EQ(load_bmp(request(cut, false)), 1) << last_message();
    const uint32_t missing = load_missing_rows;
    EXPECT_GT(missing, 0u);
    EXPECT_LT(missing, picture.height);
    // Bottom-up files lack their top rows, top-down ones their bottom rows:
    // those are black, the others the file's.
    const bool top_down = std::string(name).rfind("td_", 0) == 0;
    const RgbImage want = reference(name);
    // The row the file ends in (counted among those missing) may be there
    // in part.
    const uint32_t partial = top_down ? picture.height - missing : missing - 1;
    for (uint32_t y = 0; y < picture.height; ++y) {
      if (y == partial) continue;
      const bool lacking = top_down ? y > partial : y < partial;
      for (uint32_t x = 0; x < picture.width; ++x) {
        uint8_t got[3];
        picture_rgb(x, y, got);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(got[k], lacking ? 0 : want.at(x, y)[k]) << x << "," << y;
      }
    }
  }
}

TEST_F(BmpVariants, WhatStaysRefused) {
  auto masked = [](uint16_t bits, uint32_t compression, uint32_t header, Bytes masks, int32_t height = 2) {
    BmpSpec s;
    s.width = 2;
    s.height = height;
    s.bits = bits;
    s.compression = compression;
    s.header_size = header;
    s.palette = std::move(masks);  // what follows the header
    s.data = Bytes(16, 0x11);
    return make_bmp(s);
  };
  Bytes rgb565;
  for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) put32(rgb565, m);
  struct Refused {
    const char* what;
    Bytes file;
    const char* message;
  };
  const Refused cases[] = {
      // OS/2 2.0's compression 3 is its Huffman code, whatever the bits.
      {"16-bit, compression 3, OS/2 2.0 header", masked(16, 3, 64, {}),
       "Huffman encoded BMP format not supported"},
      {"24-bit, compression 3", masked(24, 3, 40, rgb565), "Huffman encoded BMP format not supported"},
      {"masks all zero", masked(16, 3, 40, Bytes(12, 0)), "Unrecognized BMP format"},
      {"masks past the end of the file", masked(32, 3, 40, {}), "Unrecognized BMP format"},
      {"16-bit run-length encoded", masked(16, 1, 40, {}), "Unrecognized BMP format"},
      {"RLE8 stored top-down", masked(8, 1, 40, Bytes(1024, 0), -2), "Unrecognized BMP format"},
      {"a bit count of 2", masked(2, 0, 40, {}), "Unrecognized BMP format"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    reset_picture();
    load_missing_rows = 0;
    Bytes bytes = c.file;
    if (std::string(c.what) == "masks past the end of the file") bytes.resize(54);
    EXPECT_EQ(load_bmp(request(dir.write("r.bmp", bytes), false)), 0);
    ASSERT_EQ(fake_worker.messages.size(), 1u);
    EXPECT_EQ(last_message(), c.message);
  }
}

}  // namespace
