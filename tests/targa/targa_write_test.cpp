// Targa writer: header and layout of both types, reading back through the
// loader and through netpbm, size limits, write errors and progress.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "formats/targa/targa.h"
#include "tests/targa/targa_files.h"

namespace {

// A picture of width x height at bits (8 or 24) whose bytes follow a pattern.
void make_picture(uint32_t width, uint32_t height, uint32_t bits) {
  // The old pixels go before the geometry changes, and the allocation comes last because it takes
  // no size and has to find it in the picture.
  free_picture_pixels();
  set_picture_geometry(width, height, bits);
  ASSERT_TRUE(allocate_picture_pixels());
  // The loop covers the pad bytes too. Since 29 is odd, the values 7, 36, 65 and so on repeat only
  // after 256 bytes, so a shifted row or two swapped channels show up in a comparison.
  for (size_t i = 0; i < static_cast<size_t>(picture.stride) * height; ++i)
    picture.pixels[i] = static_cast<uint8_t>(i * 29 + 7);
  // The three channels run differently, so a wrong channel order cannot pass: entry 1 is red 1,
  // green 254, blue 7. The map is filled for 24-bit pictures as well.
  for (int i = 0; i < 256; ++i) {
    RGB2& e = picture.info->argbColor[i];
    e.bRed = static_cast<BYTE>(i);
    e.bGreen = static_cast<BYTE>(255 - i);
    e.bBlue = static_cast<BYTE>(i * 7);
    // The file stores three bytes per map entry and has no place for this one. It must be zero for
    // the whole-entry memcmp of the read-back test to hold.
    e.fcOptions = 0;
  }
  // The pad bytes of a loaded picture are zero.
  const size_t row_bytes = static_cast<size_t>(width) * (bits / 8);
  // Padding is not written to the file, so pattern bytes left here could not come back. At width 3
  // and 24 bits the row has 9 bytes and a stride of 12, and 3 bytes are cleared.
  for (uint32_t r = 0; r < height; ++r)
    std::memset(picture.pixels + static_cast<size_t>(r) * picture.stride + row_bytes, 0,
                picture.stride - row_bytes);
}

// Calls the writer directly with a request built here, and reads the result as plain bytes.
class TargaWrite : public TargaTest {
 protected:
  JobRequest save_request(const std::string& path) {
    JobRequest r;
    r.path = path;
    r.format = FMT_TARGA;
    r.temp_dir = dir.path.string();
    return r;
  }
  // For saves that must succeed without a message. The checks are EXPECT because gtest's ASSERT
  // macros cannot be used in a function that returns a value.
  Bytes save(const std::string& name = "out.tga") {
    EXPECT_EQ(save_targa(save_request(dir.file(name))), 1) << last_message();
    EXPECT_TRUE(fake_worker.messages.empty());
    return read_file(dir.file(name));
  }
};

TEST_F(TargaWrite, TrueColourPictureIsTypeTwoTopRowFirstWithoutPadding) {
  make_picture(3, 2, 24);  // stride 12, rows of 9 bytes in the file
  const Bytes f = save();
  ASSERT_EQ(f.size(), 18u + 2 * 9);
  // Width 3 and height 2 stand low byte first at bytes 12 and 14. The 0x20 in the last byte sets
  // the origin to the top left, which is why row 0 follows the header directly.
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 18), (Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0x20}));
  EXPECT_EQ(Bytes(f.begin() + 18, f.begin() + 27), Bytes(picture_row(0), picture_row(0) + 9));
  EXPECT_EQ(Bytes(f.begin() + 27, f.end()), Bytes(picture_row(1), picture_row(1) + 9));
}

TEST_F(TargaWrite, PalettePictureIsTypeOneWithTheWholeMap) {
  make_picture(5, 3, 8);
  // Only indexes 0 to 15 occur, yet all 256 map entries are expected: the map is not cut down to
  // the colours in use.
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 5; ++x) picture_row(y)[x] = static_cast<uint8_t>((x + y) % 16);
  const Bytes f = save();
  ASSERT_EQ(f.size(), 18u + 768 + 15);
  // The map length is the pair 0, 1 at bytes 5 and 6, that is 256, with 24 bits per entry.
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 18), (Bytes{0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0, 5, 0, 3, 0, 8, 0x20}));
  for (int i = 0; i < 256; ++i) {
    const RGB2& e = picture.info->argbColor[i];
    ASSERT_EQ((Bytes(f.begin() + 18 + 3L * i, f.begin() + 21 + 3L * i)), (Bytes{e.bBlue, e.bGreen, e.bRed})) << i;
  }
  // Pixels start at 18 + 768 = 786 and rows follow each other every 5 bytes.
  for (uint32_t y = 0; y < 3; ++y)
    EXPECT_EQ(Bytes(f.begin() + 786 + 5L * y, f.begin() + 791 + 5L * y),
              Bytes(picture_row(y), picture_row(y) + 5));
}

// Saved and loaded again through the loader: the same picture, byte for byte.
TEST_F(TargaWrite, SavedPicturesReadBackIdentically) {
  // The option applies to the load only. An 8-bit picture must come back with its own palette
  // whether it is on or off.
  struct Case {
    uint32_t width, height, bits;
    bool eight_bit_option;
  };
  // Width 300 needs both bytes of the header field (44 + 1 * 256).
  for (const Case& c : {Case{5, 4, 24, false}, Case{1, 1, 24, false}, Case{7, 3, 8, false}, Case{7, 3, 8, true},
                        Case{300, 2, 8, true}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.bits);
    reset_picture();
    make_picture(c.width, c.height, c.bits);
    // Pixels and palette are copied now, because the reset and the load below replace them.
    const Bytes pixels = picture_bytes();
    const BITMAPINFO2 info = *picture.info;
    save();
    reset_picture();
    ASSERT_EQ(load_dispatch(path_request(dir.file("out.tga"), c.eight_bit_option)), 1) << last_message();
    EXPECT_EQ(picture.info->hdr.cBitCount, c.bits);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    EXPECT_EQ(picture_bytes(), pixels);
    if (c.bits == 8) {
      EXPECT_EQ(std::memcmp(picture.info->argbColor, info.argbColor, sizeof info.argbColor), 0);
    }
  }
}

// netpbm's reader sees the pixels the picture holds.
TEST_F(TargaWrite, NetpbmReadsTheWrittenFiles) {
  if (std::system("command -v tgatoppm >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "netpbm is not installed (tools/setup.sh installs it)";
  for (uint32_t bits : {24u, 8u}) {
    SCOPED_TRACE(bits);
    reset_picture();
    make_picture(6, 4, bits);
    save();
    const std::string ppm = dir.file("out.ppm");
    ASSERT_EQ(std::system(("tgatoppm " + dir.file("out.tga") + " 2>/dev/null | pnmtoplainpnm > " + ppm).c_str()),
              0);
    PnmImage img = read_plain_pnm(ppm);
    ASSERT_EQ(img.width, 6);
    ASSERT_EQ(img.height, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) ASSERT_EQ(img.at(x, y), picture_rgb(uint32_t(x), uint32_t(y))) << x << "," << y;
  }
}

// A Targa header holds 16-bit sizes: larger pictures are refused and
// nothing is written, instead of a file whose size is cut.
TEST_F(TargaWrite, PicturesBeyondSixteenBitSizesAreRefused) {
  struct Case {
    uint32_t width, height;
    bool fits;
  };
  // Both sides of the limit for each dimension: 65535 is the largest 16-bit value, and 65536 cut
  // to 16 bits would be 0.
  for (const Case& c :
       {Case{65536, 1, false}, Case{1, 65536, false}, Case{65535, 1, true}, Case{1, 65535, true}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    reset_picture();
    make_picture(c.width, c.height, 8);
    const std::string path = dir.file("big.tga");
    // The cases share one name, so a file left by an earlier case would spoil the check that a
    // refused save leaves none.
    std::filesystem::remove(path);
    EXPECT_EQ(save_targa(save_request(path)), c.fits ? 1 : 0);
    if (c.fits) {
      const Bytes f = read_file(path);
      ASSERT_GE(f.size(), 18u);
      EXPECT_EQ(get16(f, 12), c.width);
      EXPECT_EQ(get16(f, 14), c.height);
      EXPECT_TRUE(fake_worker.messages.empty());
    } else {
      EXPECT_FALSE(std::filesystem::exists(path));
      EXPECT_EQ(message_texts(), std::vector<std::string>{"The picture is too large for a Targa file (at most "
                                                          "65535 x 65535 pixels)"});
      EXPECT_EQ(fake_worker.messages[0].style, WORKER_ERROR_STYLE);
    }
  }
}

TEST_F(TargaWrite, OpenAndWriteFailuresAreReported) {
  make_picture(4, 4, 24);
  EXPECT_EQ(save_targa(save_request(dir.file("no/such/dir.tga"))), 0);
  EXPECT_EQ(message_texts(), std::vector<std::string>{"Could not open file!"});
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_ERROR_STYLE);

  // A full disk: the data only fails when the stream is flushed.
  fake_worker.messages.clear();
  // The 4 x 4 picture makes only 18 + 48 = 66 bytes, which the stream can buffer, so the row
  // writes themselves succeed.
  EXPECT_EQ(save_targa(save_request("/dev/full")), 0);
  EXPECT_EQ(message_texts(), std::vector<std::string>{"Output file write error"});
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_WARNING_STYLE);

  // ... and a larger picture fails at a row.
  reset_picture();
  // 100 rows of 3000 bytes are more than the stream holds back, so the error appears while rows
  // are still being written. It must still give just one message.
  make_picture(1000, 100, 24);
  EXPECT_EQ(save_targa(save_request("/dev/full")), 0);
  EXPECT_EQ(message_texts(), std::vector<std::string>{"Output file write error"});
}

// The percentage counts the row just written: rows 0, 8 and 16 of 20 give 1, 9 and 17 rows done,
// or 5, 45 and 85. A single row is 100 at once, and no closing 100 follows the last report.
TEST_F(TargaWrite, ProgressEveryEighthRow) {
  make_picture(2, 1, 24);
  save();
  EXPECT_EQ(fake_worker.percents, std::vector<int>{100});
  reset_picture();
  make_picture(2, 20, 8);
  save();
  EXPECT_EQ(fake_worker.percents, (std::vector<int>{5, 45, 85}));
}

}  // namespace
