// PNG reader: files of PIL, ImageMagick and pnmtopng in every colour type,
// bit depth and interlace, with and without alpha, against the pixels PIL
// decodes; the 8-bit option's paths; short, damaged and oversized files;
// the header alone; progress and cancel; the row module of batch
// compression.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "formats/format.h"
#include "formats/pipeline.h"
#include "formats/png/png.h"
#include "picture/size_policy.h"
#include "tests/bytes.h"
#include "tests/made_cases.h"

namespace {

// The files the case maker writes; tolerance: 16-bit samples are reduced
// by rounding where PIL keeps the high byte (1), and composed with an alpha
// reduced the same way (2).
struct Case {
  const char* name;
  // Largest difference allowed in one sample from PIL's pixels. Both the picture loader and the
  // row module are held to it.
  int tolerance;
};
// The names are also data: the tests look for "palette" and "gray" in them to decide the expected
// depth and colour space. A new entry must therefore carry the right word, or it is checked
// against the wrong expectations.
const Case kCases[] = {
    {"pil_gray1", 0},         {"pil_gray8", 0},          {"pil_gray16", 0},       {"pil_gray_alpha8", 0},
    {"pil_rgb8", 0},          {"pil_rgba8", 0},          {"pil_palette1", 0},     {"pil_palette4", 0},
    {"pil_palette8", 0},      {"pil_palette8_trns", 0},  {"pil_rgb8_trns", 0},    {"pil_gray8_trns", 0},
    {"im_gray1", 0},          {"im_gray2", 0},           {"im_gray4", 0},         {"im_gray8", 0},
    {"im_gray16", 0},         {"im_gray_alpha8", 0},     {"im_gray_alpha16", 2},  {"im_rgb8", 0},
    {"im_rgb16", 1},          {"im_rgba8", 0},           {"im_rgba16", 2},        {"im_palette_c2", 0},
    {"im_palette_c13", 0},    {"im_palette_c120", 0},    {"im_palette8_trns", 0}, {"im_gray1_i", 0},
    {"im_gray2_i", 0},        {"im_gray4_i", 0},         {"im_gray8_i", 0},       {"im_gray16_i", 0},
    {"im_gray_alpha8_i", 0},  {"im_gray_alpha16_i", 2},  {"im_rgb8_i", 0},        {"im_rgb16_i", 1},
    {"im_rgba8_i", 0},        {"im_rgba16_i", 2},        {"im_palette_c2_i", 0},  {"im_palette_c13_i", 0},
    {"im_palette_c120_i", 0}, {"im_palette8_trns_i", 0}, {"pnm_rgb8", 0},         {"pnm_rgb8_i", 0},
    {"pnm_rgb16", 1},         {"pnm_rgb16_i", 1},        {"pnm_gray8", 0},        {"pnm_gray16", 0},
    {"pnm_gray1", 0},         {"pnm_rgba8", 0},          {"pnm_rgba16_i", 2},     {"pnm_rgb8_trns", 0},
};

bool is_palette(const std::string& name) { return name.find("palette") != std::string::npos; }
bool is_gray(const std::string& name) { return name.find("gray") != std::string::npos; }

// ---- chunks of a PNG file

uint32_t be32(const Bytes& b, size_t at) {
  // Each byte is widened before its shift, because a uint8_t would become a signed int and a byte
  // of 0x80 or more would not fit after a shift by 24. Bytes 00 00 01 02 give 258. The caller
  // makes sure four bytes are there.
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void put_be32(Bytes& b, size_t at, uint32_t v) {
  // The shifts run 24, 16, 8, 0, so the highest byte is written first, and the cast drops all but
  // the low eight bits.
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Offset of the first chunk of that type (its length field), or 0.
size_t find_chunk(const Bytes& png, const char* type) {
  // The walk starts after the 8-byte signature. A chunk is 4 bytes of length, 4 of type, the data
  // and 4 of CRC, so a chunk with 13 bytes of data is stepped over by 25. The bound keeps the
  // length and type reads inside the file.
  for (size_t at = 8; at + 12 <= png.size(); at += 12 + be32(png, at))
    if (std::memcmp(png.data() + at + 4, type, 4) == 0) return at;
  // 0 cannot be mistaken for a chunk, since the first one starts at 8.
  return 0;
}

// Recomputes the CRC of the chunk at `at` after its data was changed.
void fix_crc(Bytes& png, size_t at) {
  // The length field must already be right, as it decides both how much is summed and where the
  // result goes. The CRC covers the type and the data but not the length, hence the start at 4 and
  // the 4 extra bytes.
  const uint32_t length = be32(png, at);
  const uLong crc = crc32(0, png.data() + at + 4, length + 4);
  put_be32(png, at + 8 + length, static_cast<uint32_t>(crc));
}

class PngRead : public MadeCases<PngRead> {
 public:
  static constexpr const char* kScript = "tests/png/make_png_cases.py";
  static constexpr const char* kExtension = ".png";

 protected:
  JobRequest request(const std::string& path, bool eight_bit = false, bool two_pass = true, bool dither = false) {
    JobRequest r = job(path);
    r.format = FMT_PNG;
    r.eight_bit = eight_bit;
    r.two_pass = two_pass;
    r.dither = dither;
    return r;
  }
  int load_bytes(const Bytes& bytes, bool eight_bit = false) {
    JobRequest r = request("memory.png", eight_bit);
    // The span only views the caller's bytes, so they must stay alive and unchanged until load_png
    // returns.
    r.memory = std::span<const uint8_t>(bytes.data(), bytes.size());
    return load_png(r);
  }
};

TEST_F(PngRead, OtherProgramsFilesLoadAsPilDecodesThem) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    reset_picture();
    load_missing_rows = 0;
    const RgbImage want = reference(c.name);
    // Palette files are 8-bit pictures with their palette in both modes;
    // gray ones take gray levels as an 8-bit picture's indexes.
    for (bool eight_bit : {false, true}) {
      // Truecolour files lose colours with the 8-bit option, so these tolerances cannot hold for
      // them. They have their own test with mean limits.
      if (eight_bit && !is_palette(c.name) && !is_gray(c.name)) continue;
      SCOPED_TRACE(eight_bit ? "8-bit option" : "24-bit");
      reset_picture();
      // Zeroed before the load so that the check below sees this load's count and not an earlier
      // one's.
      load_missing_rows = 0;
      ASSERT_EQ(load_png(request(file(c.name), eight_bit)), 1) << last_message();
      EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
      EXPECT_EQ(picture.info->hdr.cBitCount, is_palette(c.name) || eight_bit ? 8 : 24);
      EXPECT_EQ(load_missing_rows, 0u);
      expect_picture_near(want, c.tolerance);
    }
  }
}

TEST_F(PngRead, PaletteFilesKeepTheirIndexesAndColourCount) {
  struct Expect {
    const char* name;
    // The count follows the bit depth and not the colours in use: 4 stands for a 2-bit file, 256
    // for an 8-bit one.
    uint32_t colors;  // 2 to the file's bits
  };
  for (const Expect& e : {Expect{"pil_palette1", 2}, Expect{"im_palette_c2", 4}, Expect{"pil_palette4", 16},
                          Expect{"im_palette_c120", 256}}) {
    SCOPED_TRACE(e.name);
    reset_picture();
    load_missing_rows = 0;
    ASSERT_EQ(load_png(request(file(e.name))), 1) << last_message();
    EXPECT_EQ(picture.color_count, e.colors);
    uint8_t largest = 0;
    for (uint32_t y = 0; y < picture.height; ++y)
      for (uint32_t x = 0; x < picture.width; ++x) largest = std::max(largest, picture_row(y)[x]);
    // Each index must have an entry among the counted colours.
    EXPECT_LT(largest, e.colors);
  }
}

TEST_F(PngRead, TruecolourFilesAreQuantisedWithTheEightBitOption) {
  struct Way {
    bool two_pass, dither;
    double mean_limit;  // mean difference per sample from the 24-bit pixels
  };
  // A reduced palette cannot match each pixel, so the mean difference is limited instead. The
  // two-pass ways are held to much tighter limits than the one-pass ones.
  const Way ways[] = {{false, false, 20}, {false, true, 20}, {true, false, 6}, {true, true, 8}};
  for (const char* name : {"im_rgb8", "im_rgba16_i", "pil_rgb8_trns"}) {
    const RgbImage want = reference(name);
    for (const Way& w : ways) {
      SCOPED_TRACE(testing::Message() << name << (w.two_pass ? " 2-pass" : " 1-pass")
                                      << (w.dither ? " dithered" : ""));
      reset_picture();
      load_missing_rows = 0;
      ASSERT_EQ(load_png(request(file(name), true, w.two_pass, w.dither)), 1) << last_message();
      EXPECT_EQ(picture.info->hdr.cBitCount, 8);
      EXPECT_LT(mean_difference(want), w.mean_limit);
    }
  }
}

TEST_F(PngRead, ShortFilesKeepTheRowsTheyHold) {
  for (const char* name : {"im_rgb8", "im_rgb8_i", "im_palette_c120", "pnm_rgba16_i"}) {
    SCOPED_TRACE(name);
    const Bytes whole = read_file(file(name));
    // The cut keeps the chunk's 8 bytes of length and type and half of its data. With the chunk at
    // 100 and a length of 600, the file ends after 408 bytes.
    const size_t idat = find_chunk(whole, "IDAT");
    ASSERT_NE(idat, 0u);
    // Cut in the middle of the image data.
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(idat + 8 + be32(whole, idat) / 2));
    reset_picture();
    load_missing_rows = 0;
    ASSERT_EQ(load_bytes(cut), 1) << last_message();
    // A short file counts as loaded: no message and no failure, only the number of missing rows
    // tells of it.
    EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
    EXPECT_FALSE(load_failed);
    const uint32_t missing = load_missing_rows;
    EXPECT_GT(missing, 0u);
    EXPECT_LE(missing, picture.height);
    // Interlaced passes spread over the whole height, so a cut does not leave finished rows at the
    // top and the rest untouched. For those files only the count is checked.
    if (std::string(name).find("_i") == std::string::npos) {
      // The rows before the cut are the file's; the rest are black (index
      // 0 in a palette picture, as in a short BMP or GIF file).
      const RgbImage want = reference(name);
      const uint32_t kept = picture.height - missing;
      // Without a kept row the loop below would compare nothing with the reference.
      EXPECT_GT(kept, 0u);
      for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) {
          // The index is compared and not the colour, because entry 0 of the file's palette need
          // not be black.
          if (y >= kept && picture.info->hdr.cBitCount == 8) {
            ASSERT_EQ(picture_row(y)[x], 0) << x << "," << y;
            continue;
          }
          uint8_t got[3];
          picture_rgb(x, y, got);
          for (int c = 0; c < 3; ++c) ASSERT_EQ(got[c], y < kept ? want.at(x, y)[c] : 0) << x << "," << y;
        }
    }
  }
  // Cut inside the header: nothing to show.
  const Bytes whole = read_file(file("im_rgb8"));
  reset_picture();
  // 20 bytes hold the signature, the IHDR length and type, and the width, but not the height.
  EXPECT_EQ(load_bytes(Bytes(whole.begin(), whole.begin() + 20)), 0);
  EXPECT_TRUE(load_failed);
  EXPECT_EQ(last_message(), "Premature end of PNG file");
}

TEST_F(PngRead, DamagedFilesGiveTheirReason) {
  const Bytes good = read_file(file("im_rgb8"));
  const size_t ihdr = find_chunk(good, "IHDR");
  const size_t idat = find_chunk(good, "IDAT");
  struct Damage {
    const char* what;
    Bytes file;
    // Null where only the start of the message is checked.
    const char* message;
  };
  std::vector<Damage> cases;
  Bytes bad_crc = good;
  // Skipping 8 bytes and the data lands on the first byte of the stored CRC, so the data itself
  // stays intact.
  bad_crc[idat + 8 + be32(good, idat)] ^= 0x40;
  cases.push_back({"the image data's CRC changed", bad_crc, "Damaged PNG file (IDAT: CRC error)"});
  Bytes bad_data = good;
  // The CRC is left stale here. Inflating may fail before the chunk's end is reached, so the exact
  // reason is left open.
  bad_data[idat + 8 + 20] ^= 0x40;
  cases.push_back({"a byte of the image data changed", bad_data, nullptr});
  Bytes bad_header_crc = good;
  // The last byte of the width, which comes first in the header: a width of 29 would become 28.
  bad_header_crc[ihdr + 8 + 3] ^= 1;
  cases.push_back({"the width changed under its CRC", bad_header_crc, "Damaged PNG file (IHDR: CRC error)"});
  Bytes bad_zlib = good;
  // The low four bits hold the method, so deflate's 8 becomes 7. With the CRC recomputed, the
  // error has to come from the zlib data.
  bad_zlib[idat + 8] ^= 0x0F;  // the zlib header's method and window
  fix_crc(bad_zlib, idat);
  cases.push_back({"a broken zlib header under a good CRC", bad_zlib, nullptr});
  Bytes bad_depth = good;
  // The depth follows 4 bytes of width and 4 of height. PNG allows 1, 2, 4, 8 and 16.
  bad_depth[ihdr + 8 + 8] = 3;  // bit depth 3
  fix_crc(bad_depth, ihdr);
  cases.push_back({"a bit depth of 3", bad_depth, nullptr});
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    reset_picture();
    load_missing_rows = 0;
    EXPECT_EQ(load_bytes(d.file), 0);
    EXPECT_TRUE(load_failed);
    ASSERT_EQ(fake_worker.messages.size(), 1u);
    if (d.message) {
      EXPECT_EQ(last_message(), d.message);
    } else {
      // Searching backwards from position 0 finds the text only at the very start, so this tests a
      // prefix.
      EXPECT_EQ(last_message().rfind("Damaged PNG file (", 0), 0u) << last_message();
    }
    EXPECT_EQ(fake_worker.messages[0].style, WORKER_ERROR_STYLE);
  }
}

TEST_F(PngRead, HeaderClaimingMoreThanThePolicyIsRefused) {
  Bytes png = read_file(file("im_rgb8"));
  const size_t ihdr = find_chunk(png, "IHDR");
  // 20000 by 20000 is 400 million pixels, or 1.2 GB at 24 bits. The CRC is recomputed so that the
  // size is the reason for the refusal.
  put_be32(png, ihdr + 8, 20000);
  put_be32(png, ihdr + 12, 20000);
  fix_crc(png, ihdr);
  for (bool eight_bit : {false, true}) {
    reset_picture();
    load_missing_rows = 0;
    EXPECT_EQ(load_bytes(png, eight_bit), 0);
    EXPECT_EQ(last_message(), MSG_PICTURE_TOO_LARGE);
    // The refusal must leave no pixel memory behind.
    EXPECT_EQ(picture.pixels, nullptr);
  }
}

TEST_F(PngRead, HeaderOnlyLoadsDecodeNoPixel) {
  for (const char* name : {"im_rgba16_i", "pil_palette4", "im_gray2"}) {
    SCOPED_TRACE(name);
    reset_picture();
    load_missing_rows = 0;
    JobRequest r = request(file(name));
    r.header_only = true;
    ASSERT_EQ(load_png(r), 1) << last_message();
    EXPECT_EQ(picture.pixels, nullptr);
    EXPECT_EQ(picture.width, 29u);
    EXPECT_EQ(picture.height, 19u);
    // Gray files report 24 bits here because the 8-bit option is off.
    EXPECT_EQ(picture.info->hdr.cBitCount, is_palette(name) ? 8 : 24);
    if (is_palette(name)) {
      EXPECT_EQ(picture.color_count, 16u);
    }
  }
}

TEST_F(PngRead, ProgressRisesToTheEndAndCancelStops) {
  for (const char* name : {"im_rgb8", "im_rgb8_i"}) {
    SCOPED_TRACE(name);
    reset_picture();
    load_missing_rows = 0;
    ASSERT_EQ(load_png(request(file(name))), 1);
    ASSERT_FALSE(fake_worker.percents.empty());
    // Equal neighbours pass too, so a percentage may be reported twice.
    EXPECT_TRUE(std::is_sorted(fake_worker.percents.begin(), fake_worker.percents.end()));
    EXPECT_EQ(fake_worker.percents.back(), 100);

    reset_picture();
    load_missing_rows = 0;
    // The worker cancels after two reports, in the middle of the load. That marks the load as
    // failed but shows no message, as the user asked for it.
    fake_worker.cancel_after_reports = 2;
    EXPECT_EQ(load_png(request(file(name))), 0);
    EXPECT_TRUE(load_failed);
    EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
    // Switches the cancel off again, so that the next file's first load can run to its end.
    fake_worker.cancel_after_reports = -1;
  }
}

TEST_F(PngRead, TheRowModuleHandsOutTopRowFirstColours) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ModuleRows got = module_rows(file(c.name), select_png_input);
    // Gray files, with or without alpha, give one gray component.
    EXPECT_EQ(got.space == COLOR_GRAYSCALE, is_gray(c.name));
    const RgbImage want = reference(c.name);
    // The sizes are asserted first, since a comparison of pixels means nothing between images of
    // different size.
    ASSERT_EQ(got.image.width, want.width);
    ASSERT_EQ(got.image.height, want.height);
    EXPECT_LE(difference(got.image, want).largest, c.tolerance);
  }
}

}  // namespace
