// BMP reader: fixtures from other tools, every header, bit count and
// compression, the RLE escapes, progress and cancel, and broken files.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/bmp/bmp.h"
#include "tests/formats/bmp_builder.h"
#include "tests/formats/fake_worker.h"
#include "tests/formats/pnm.h"

namespace {

// The trailing slash lets the tests append a bare file name, or "malformed/" and a name.
const std::string kFixtures = std::string(LUMIVU_FIXTURES) + "/bmp/";

// Colour of image pixel (x, y from the top) of the loaded picture.
Rgb picture_pixel(int x, int y) {
  // picture_row counts rows from the top, while stored_row below counts them from the bottom as
  // they lie in memory, so the two take different numbers for the same row.
  const uint8_t* row = picture_row(static_cast<uint32_t>(y));
  if (picture.info->hdr.cBitCount == 24) {
    const uint8_t* p = row + size_t{3} * static_cast<size_t>(x);
    // A 24-bit pixel lies in memory as blue, green, red; the order is turned round here so that it
    // compares with the PNM sources.
    return {p[2], p[1], p[0]};
  }
  // Below 24 bits the loaded picture holds one palette index per byte, also when the file packed
  // two or eight pixels into a byte.
  const RGB2& e = picture.info->argbColor[row[x]];
  return {e.bRed, e.bGreen, e.bBlue};
}

// Bytes of stored row s (bottom row = 0).
Bytes stored_row(uint32_t s, size_t n) {
  // The cast comes before the multiplication so that the row's offset is worked out in size_t and
  // cannot wrap at 32 bits.
  const uint8_t* p = picture.pixels + static_cast<size_t>(s) * picture.stride;
  return Bytes(p, p + n);
}

// The load helper goes through a real file in the scratch directory. The temporary path string
// lives until load_bmp has returned, so the pointer handed over stays valid for the whole call.
class BmpRead : public WorkerTest {
 protected:
  ScratchDir dir;
  int load(const Bytes& file) { return load_bmp(dir.write("t.bmp", file).c_str()); }
};

// One good file and the picture it must give. The bit count is the file's own, not that of the
// loaded picture, which is 24 for 24-bit files and 8 for the others; the colour count still tells
// a 1-bit or 4-bit source from a full 8-bit one.
struct FixtureCase {
  const char* file;
  const char* source;
  int bits;         // classify_bmp and the file's bit count
  uint32_t colors;  // color_count
};

constexpr FixtureCase kFixtureCases[] = {
    {"ppm_win24.bmp", "src_color.ppm", 24, COLORS_24_BIT},
    {"ppm_win8.bmp", "src_color.ppm", 8, 256},
    {"ppm_win4.bmp", "src_color.ppm", 4, 16},
    {"ppm_os2_24.bmp", "src_color.ppm", 24, COLORS_24_BIT},
    {"ppm_os2_4.bmp", "src_color.ppm", 4, 16},
    {"ppm_win1.bmp", "src_mono.pbm", 1, 2},
    {"ppm_os2_1.bmp", "src_mono.pbm", 1, 2},
    {"im_rle8.bmp", "src_color.ppm", 8, 256},
    {"im_win24.bmp", "src_color.ppm", 24, COLORS_24_BIT},
    {"im_os2_4.bmp", "src_color.ppm", 4, 16},
    {"im_v5.bmp", "src_color.ppm", 24, COLORS_24_BIT},
    // Colours-used above 256: the first 256 entries, the data at its offset.
    {"pal8_oversize_palette.bmp", "pal8_first_256.ppm", 8, 256},
    {"pal8_absurd_palette_size.bmp", "pal8_first_256.ppm", 8, 256},
};

TEST_F(BmpRead, FilesOfOtherToolsLoadToTheirSourcePixels) {
  for (const FixtureCase& c : kFixtureCases) {
    SCOPED_TRACE(c.file);
    reset_picture();
    const std::string path = kFixtures + c.file;
    // The classifier is asked before the load and has to see the file's own depth, for example 4,
    // where the loaded picture will say 8.
    ASSERT_EQ(classify_bmp(path.c_str()), c.bits);
    ASSERT_EQ(load_bmp(path.c_str()), 1) << last_message();
    EXPECT_TRUE(fake_worker.messages.empty());
    PnmImage src = read_plain_pnm(kFixtures + c.source);
    ASSERT_EQ(picture.width, static_cast<uint32_t>(src.width));
    ASSERT_EQ(picture.height, static_cast<uint32_t>(src.height));
    const BITMAPINFOHEADER2& h = picture.info->hdr;
    // Whatever header the file had, the picture carries the 64-byte one. Its compression is 0 even
    // for the run-length file, because the pixels are held decoded.
    EXPECT_EQ(h.cbFix, 64u);
    EXPECT_EQ(h.ulCompression, 0u);
    EXPECT_EQ(h.cBitCount, c.bits == 24 ? 24 : 8);
    EXPECT_EQ(picture.color_count, c.colors);
    // The stride follows from the picture's depth, not the file's: a 4-bit file gets the stride of
    // an 8-bit picture.
    EXPECT_EQ(picture.stride, picture_stride(picture.width, h.cBitCount));
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x) {
        // A fatal check, so that a wrong decode stops at its first bad pixel instead of reporting
        // each one.
        ASSERT_EQ(picture_pixel(x, y), src.at(x, y)) << "x " << x << " y " << y;
      }
  }
}

TEST_F(BmpRead, OneBitWidthOneFile) {
  // File rows of 4 bytes: the top row (stored last) has its pixel set.
  BmpSpec s{.width = 1,
            .height = 2,
            .bits = 1,
            .palette = ramp_palette(2, 4),
            .data = {0x00, 0xAA, 0xAA, 0xAA, 0x80, 0, 0, 0}};
  // Only the top bit of each row's first byte is a pixel. The stored bottom row has 0x00 and gives
  // index 0, its 0xAA pad bytes ignored; the top row has 0x80 and gives index 1, found at
  // pixels[4] because the stride is 4.
  ASSERT_EQ(load(make_bmp(s)), 1);
  EXPECT_EQ(picture.stride, 4u);
  EXPECT_EQ(picture.info->hdr.cBitCount, 8);
  EXPECT_EQ(picture.info->hdr.cclrUsed, 2u);
  EXPECT_EQ(picture.color_count, 2u);
  EXPECT_EQ(picture.pixels[0], 0);
  EXPECT_EQ(picture.pixels[4], 1);
  // Progress after each file row: 50 then 100.
  EXPECT_EQ(fake_worker.percents, (std::vector<int>{50, 100}));
}

TEST_F(BmpRead, FourBitOs2HeaderHasThreeBytePaletteEntries) {
  BmpSpec s{.width = 3,
            .height = 1,
            .bits = 4,
            .header_size = 12,
            .palette = ramp_palette(16, 3),
            .data = {0x1F, 0x70, 0, 0}};
  ASSERT_EQ(load(make_bmp(s)), 1);
  // 0x1F splits into 1 and 15, high half first, and 0x70 gives 7; its low half lies beyond the
  // width of 3 and is dropped.
  EXPECT_EQ(stored_row(0, 3), (Bytes{1, 15, 7}));
  EXPECT_EQ(picture.info->hdr.cclrUsed, 16u);
  EXPECT_EQ(picture.color_count, 16u);
  const RGB2& e = picture.info->argbColor[15];
  // Entry i of the ramp is blue 3i, green 5i and red 7i, so entry 15 is 45, 75, 105. Reading the
  // table with four bytes to an entry, or with the channels swapped, would give other values.
  EXPECT_EQ(e.bBlue, 45);
  EXPECT_EQ(e.bGreen, 75);
  EXPECT_EQ(e.bRed, 105);
}

TEST_F(BmpRead, EightBitWithColorsUsedZeroReadsAllEntries) {
  BmpSpec s{.width = 2, .height = 1, .bits = 8, .palette = ramp_palette(256, 4), .data = {255, 200, 0, 0}};
  ASSERT_EQ(load(make_bmp(s)), 1);
  // The ramp wraps at 256: 255 * 7 = 1785 is stored as 249, and 200 * 5 = 1000 as 232. High
  // entries are checked because a reader that took the zero count literally would leave them
  // unread.
  EXPECT_EQ(picture.info->argbColor[255].bRed, static_cast<uint8_t>(255 * 7));
  EXPECT_EQ(picture.info->argbColor[200].bGreen, static_cast<uint8_t>(200 * 5));
  // The zero is kept as it stood in the file rather than replaced by 256.
  EXPECT_EQ(picture.info->hdr.cclrUsed, 0u);
  EXPECT_EQ(stored_row(0, 2), (Bytes{255, 200}));
}

TEST_F(BmpRead, TwentyFourBitColorTableIsSkippedByTheDataOffset) {
  BmpSpec s{.width = 1,
            .height = 1,
            .bits = 24,
            .colors_used = 2,
            .palette = ramp_palette(2, 4),
            .data = {10, 20, 30, 0}};
  // Two entries of 4 bytes put 8 bytes between the header and the pixels. A reader that started
  // right after the header would return palette bytes instead of 10, 20, 30.
  ASSERT_EQ(load(make_bmp(s)), 1);
  EXPECT_EQ(stored_row(0, 3), (Bytes{10, 20, 30}));
  EXPECT_EQ(picture.info->hdr.cclrUsed, 2u);
}

TEST_F(BmpRead, Os2Version2HeaderFieldsAreKept) {
  BmpSpec s{.width = 1, .height = 1, .bits = 24, .header_size = 64, .data = {1, 2, 3, 0}};
  // The info header starts at byte 14, after the file header. The three fields patched here lie
  // past its first 40 bytes, so they exist only in the long form. Numbers are little-endian, so
  // setting the lowest byte is enough for these small values.
  Bytes f = make_bmp(s);
  f[14 + 40] = 7;     // usUnits
  f[14 + 44] = 9;     // usRecording
  f[14 + 60] = 0x42;  // ulIdentifier
  ASSERT_EQ(load(f), 1);
  EXPECT_EQ(picture.info->hdr.usUnits, 7);
  EXPECT_EQ(picture.info->hdr.usRecording, 9);
  EXPECT_EQ(picture.info->hdr.ulIdentifier, 0x42u);
  EXPECT_EQ(stored_row(0, 3), (Bytes{1, 2, 3}));
}

TEST_F(BmpRead, BitmapArrayLoadsItsFirstBitmap) {
  BmpSpec first{.width = 1, .height = 1, .bits = 24, .data = {1, 2, 3, 0}};
  BmpSpec second{.width = 1, .height = 1, .bits = 24, .data = {9, 9, 9, 0}};
  Bytes a = make_bmp(first), b = make_bmp(second);
  // "BA" element header (14 bytes) before each bitmap; data offsets count
  // from the start of the file.
  Bytes file{'B', 'A'};
  put32(file, 40);
  put32(file, 0);  // next element (unused by the reader)
  put32(file, 0);
  // First bitmap's own file header and info, its data offset moved by 14.
  Bytes bm1 = a;
  // The element header pushes everything 14 bytes down: a data offset of 54 becomes 68. The sum
  // has to stay below 256, since only the lowest byte of the field is rewritten.
  uint32_t off = get32(bm1, 10) + 14;
  bm1[10] = off & 0xFF;
  file.insert(file.end(), bm1.begin(), bm1.end());
  // The second bitmap's pixel is 9, 9, 9, so taking the wrong one shows in the last check.
  file.insert(file.end(), b.begin(), b.end());
  ASSERT_EQ(classify_bmp(dir.write("a.bmp", file).c_str()), 24);
  ASSERT_EQ(load(file), 1) << last_message();
  EXPECT_EQ(stored_row(0, 3), (Bytes{1, 2, 3}));
}

TEST_F(BmpRead, Rle8EscapesAndProgress) {
  // Width 5: a run, an absolute run of 3 with its pad byte, end of line; a
  // delta of (1, 1) into row 2; end of bitmap; then bytes that must not be read.
  BmpSpec s{.width = 5,
            .height = 3,
            .bits = 8,
            .compression = 1,
            .palette = ramp_palette(256, 4),
            .data = {2, 9, 0, 3, 4, 5, 6, 0, 0, 0, 0, 2, 1, 1, 1, 7, 0, 1, 5, 5}};
  ASSERT_EQ(load(make_bmp(s)), 1);
  // The run 2, 9 gives two nines and the absolute run gives 4, 5, 6. Its pad byte has to be
  // skipped, or the pairs after it would be read one byte out of step.
  EXPECT_EQ(stored_row(0, 5), (Bytes{9, 9, 4, 5, 6}));
  EXPECT_EQ(stored_row(1, 5), (Bytes{0, 0, 0, 0, 0}));
  // The end of line leaves the position at column 0 of row 1; the delta adds one column and one
  // row, so the single 7 lands in column 1 of row 2. Row 1 is passed over and stays 0.
  EXPECT_EQ(stored_row(2, 5), (Bytes{0, 7, 0, 0, 0}));
  EXPECT_EQ(fake_worker.percents, (std::vector<int>{50, 100}));
}

TEST_F(BmpRead, Rle4AbsoluteRunsAndPadding) {
  // Absolute run of 5 pixels: 3 bytes plus a pad; of 3 pixels: 2 bytes, no pad.
  BmpSpec s{.width = 8,
            .height = 2,
            .bits = 4,
            .compression = 2,
            .palette = ramp_palette(16, 4),
            .data = {0, 5, 0x12, 0x34, 0x50, 0, 0, 3, 0xAB, 0x00, 0, 0,  // row 0
                     4, 0x9C, 0, 1}};                                    // row 1
  ASSERT_EQ(load(make_bmp(s)), 1);
  // The five-pixel run uses 0x12, 0x34 and the high half of 0x50, the three-pixel run 0xAB and the
  // high half of 0x00, which together fill the width of 8.
  EXPECT_EQ(stored_row(0, 8), (Bytes{1, 2, 3, 4, 5, 10, 11, 0}));
  // An encoded run alternates the two halves of its byte: 4, 0x9C gives 9, 12, 9, 12. The end of
  // the bitmap leaves the other four pixels 0.
  EXPECT_EQ(stored_row(1, 8), (Bytes{9, 12, 9, 12, 0, 0, 0, 0}));
  EXPECT_EQ(picture.info->hdr.cclrUsed, 16u);
}

TEST_F(BmpRead, Rle24EndOfBitmapLeavesUpperRowsBlack) {
  BmpSpec s{.width = 2,
            .height = 3,
            .bits = 24,
            .compression = 4,
            .data = {2, 1,  2,  3, 0, 0,                       // row 0: two pixels (1, 2, 3)
                     0, 3,  4,  5, 6, 7, 8, 9, 10, 11, 12, 0,  // absolute 3: third dropped
                     0, 0,  0,  1,                             // end of row 1, end of bitmap
                     2, 99, 99, 99}};                          // never read
  // The absolute run holds three pixels for a row of two. The third, 10, 11, 12, is not stored,
  // but its bytes and the pad still have to be consumed so that decoding goes on at the end-of-row
  // pair.
  ASSERT_EQ(load(make_bmp(s)), 1);
  EXPECT_EQ(stored_row(0, 6), (Bytes{1, 2, 3, 1, 2, 3}));
  EXPECT_EQ(stored_row(1, 6), (Bytes{4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(stored_row(2, 6), (Bytes(6, 0)));
}

TEST_F(BmpRead, Rle24DeltaMovesRightAndUp) {
  BmpSpec s{.width = 3,
            .height = 3,
            .bits = 24,
            .compression = 4,
            .data = {1, 1, 1, 1, 0, 2, 1, 2,  // row 0: one pixel, then delta (1, 2)
                     1, 5, 5, 5, 0, 0, 0, 1}};
  ASSERT_EQ(load(make_bmp(s)), 1);
  EXPECT_EQ(stored_row(0, 9), (Bytes{1, 1, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(stored_row(1, 9), (Bytes(9, 0)));
  // After one pixel the position is column 1 of row 0. The delta (1, 2) moves it to column 2 of
  // row 2, so the pixel 5, 5, 5 fills bytes 6 to 8 there.
  EXPECT_EQ(stored_row(2, 9), (Bytes{0, 0, 0, 0, 0, 0, 5, 5, 5}));
}

TEST_F(BmpRead, ShortPixelDataStaysBlack) {
  BmpSpec s{.width = 1, .height = 2, .bits = 24, .data = {1, 2, 3, 0, 4}};
  // Five bytes are one whole row of 4 and a single byte of the next. The load still succeeds, with
  // the missing bytes left 0.
  ASSERT_EQ(load(make_bmp(s)), 1);
  EXPECT_EQ(stored_row(0, 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(stored_row(1, 3), (Bytes{4, 0, 0}));
}

TEST_F(BmpRead, CancelEndsAOneBitLoadAfterTheCurrentRowSilently) {
  BmpSpec s{.width = 8, .height = 4, .bits = 1, .palette = ramp_palette(2, 4), .data = Bytes(16, 0xFF)};
  // Each of the four rows is worth 25 percent. Cancel turns true after the first report, so a
  // second row would show up as a 50 in the list.
  fake_worker.cancel_after_reports = 1;
  EXPECT_EQ(load(make_bmp(s)), 0);
  EXPECT_TRUE(load_failed);
  EXPECT_TRUE(fake_worker.messages.empty());
  EXPECT_EQ(fake_worker.percents, (std::vector<int>{25}));
}

TEST_F(BmpRead, ClassifyReturnsTheBitCountOrZero) {
  struct Case {
    const char* name;
    Bytes file;
    int bits;
  } cases[] = {
      {"1 bit", make_bmp({.bits = 1, .data = Bytes(4)}), 1},
      {"4 bit os2", make_bmp({.bits = 4, .header_size = 12, .data = Bytes(4)}), 4},
      {"8 bit", make_bmp({.bits = 8, .data = Bytes(4)}), 8},
      {"24 bit", make_bmp({.bits = 24, .data = Bytes(4)}), 24},
      {"16 bit", make_bmp({.bits = 16, .data = Bytes(4)}), 16},
      {"32 bit", make_bmp({.bits = 32, .data = Bytes(4)}), 32},
      {"2 bit", make_bmp({.bits = 2, .data = Bytes(4)}), 0},
      {"header 13, valid byte at 28", make_bmp({.bits = 8, .header_size = 13, .data = {0, 8}}), 8},
      {"wrong magic", Bytes{'B', 'X', 0, 0}, 0},
      {"empty", Bytes{}, 0},
  };
  // The 13-byte header shows that the classifier reads the bit count at byte 28 without refusing
  // the header size: header and file header end at byte 27, so the second data byte, 8, is at 28.
  // The loader does refuse such a header, as the malformed files below show.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classify_bmp(dir.write("c.bmp", c.file).c_str()), c.bits);
  }
  EXPECT_EQ(classify_bmp(dir.file("missing.bmp").c_str()), 0);
}

TEST_F(BmpRead, MissingFileIsReported) {
  EXPECT_EQ(load_bmp(dir.file("missing.bmp").c_str()), 0);
  // Fatal, because the next lines index the first message.
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(fake_worker.messages[0].text, "Can't open input file!");
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_ERROR_STYLE);
}

// Broken files: a message and a failed load, or (where the format allows
// the damage) a load that stays inside its buffers. Never a crash.
struct MalformedCase {
  const char* file;
  const char* message;  // nullptr: the file loads
};

constexpr MalformedCase kMalformed[] = {
    {"truncated_header.bmp", "Unrecognized BMP format"},
    {"truncated_file_header.bmp", "Unrecognized BMP format"},
    {"bad_magic.bmp", "Not a BMP file!"},
    {"header_13.bmp", "Unrecognized BMP format"},
    {"header_68.bmp", "Unrecognized BMP format"},
    {"huffman_24.bmp", "Huffman encoded BMP format not supported"},
    // 16-bit and top-down files were refused once; they load now.
    {"bits_16.bmp", nullptr},
    {"huge_24.bmp", "The image is too large to load."},
    {"huge_rle8.bmp", "The image is too large to load."},
    {"top_down.bmp", nullptr},
    {"zero_width.bmp", "Unrecognized BMP format"},
    {"palette_300.bmp", nullptr},
    {"offset_past_end.bmp", "Error reading BMP file"},
    {"ba_truncated.bmp", "Unrecognized BMP format"},
    {"image_size_huge.bmp", nullptr},
    {"rle8_runs_past_end.bmp", nullptr},
    {"rle4_literal_past_end.bmp", nullptr},
    {"rle24_delta_past_end.bmp", nullptr},
};

TEST_F(BmpRead, MalformedFilesFailWithAMessageOrStayInBounds) {
  for (const MalformedCase& c : kMalformed) {
    SCOPED_TRACE(c.file);
    // The check below wants exactly one message, so those of the case before must be gone by then.
    reset_picture();
    const std::string path = kFixtures + "malformed/" + c.file;
    // Without this a missing fixture would fail to open and look like a wrong refusal.
    ASSERT_TRUE(std::filesystem::exists(path));
    int result = load_bmp(path.c_str());
    if (c.message) {
      EXPECT_EQ(result, 0);
      ASSERT_EQ(fake_worker.messages.size(), 1u);
      EXPECT_EQ(fake_worker.messages[0].text, c.message);
    } else {
      EXPECT_EQ(result, 1) << last_message();
      EXPECT_NE(picture.pixels, nullptr);
    }
  }
}

TEST_F(BmpRead, RunsPastTheBufferAreCut) {
  reset_picture();
  const std::string path = kFixtures + "malformed/rle8_runs_past_end.bmp";
  ASSERT_EQ(load_bmp(path.c_str()), 1);
  // 4 x 2: the first run fills both rows (it is not cut at the row end).
  EXPECT_EQ(stored_row(0, 4), (Bytes{7, 7, 7, 7}));
  // At width 4 the rows have no pad bytes, so the 8 bytes of the picture lie end to end. The run
  // goes on into the second row and is cut where the buffer ends.
  EXPECT_EQ(stored_row(1, 4), (Bytes{7, 7, 7, 7}));
}

TEST_F(BmpRead, EveryPrefixOfAGoodFileIsSafe) {
  for (const char* name : {"ppm_win24.bmp", "ppm_os2_4.bmp", "ppm_win1.bmp", "im_rle8.bmp"}) {
    Bytes whole = read_file(kFixtures + name);
    // Cuts below 80 bytes go one at a time, to hit each header field at each of its bytes. Later
    // ones step by 37, which is odd, so they fall at changing places within 4-byte rows.
    for (size_t n = 0; n < whole.size(); n += (n < 80 ? 1 : 37)) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(n));
      reset_picture();
      Bytes part(whole.begin(), whole.begin() + static_cast<long>(n));
      int result = load(part);
      // Both outcomes are allowed, since a cut within the pixel data may still load with black
      // rows. What must not happen is a failure without a message.
      EXPECT_TRUE(result == 1 || !fake_worker.messages.empty());
    }
  }
}

}  // namespace
