// BMP writer: the five variants read back to the same picture, the header
// layouts of the edge cases, and the RLE8 / RLE24 encodings.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "formats/bmp/bmp.h"
#include "tests/formats/bmp_builder.h"
#include "tests/formats/fake_worker.h"
#include "tests/formats/pnm.h"

namespace {

// Builds a picture in memory as a loader would.
void make_picture(uint32_t width, uint32_t height, uint32_t bits, uint32_t seed, uint32_t colors_used = 0) {
  // The geometry has to be set before the pixels are allocated, as the stride and height it gives
  // decide how much is needed.
  clear_picture();
  set_picture_geometry(width, height, bits);
  // A fatal check can only stand in a function returning void, and it leaves this helper alone,
  // not the test that called it.
  ASSERT_TRUE(allocate_picture_pixels());
  std::mt19937 rng(seed);
  // The fill covers whole strides, so the pad bytes hold random values too and a writer that took
  // them for pixels would be noticed.
  for (size_t i = 0; i < static_cast<size_t>(picture.stride) * height; ++i)
    picture.pixels[i] = static_cast<uint8_t>(rng() % 5 == 0 ? 17 : rng());  // some runs
  // The three channels run differently so that a swap shows: entry 100 is blue 100, green 155 and
  // red 44, which is 300 cut to a byte.
  for (int i = 0; i < 256; ++i) {
    RGB2& e = picture.info->argbColor[i];
    e.bBlue = static_cast<BYTE>(i);
    e.bGreen = static_cast<BYTE>(255 - i);
    e.bRed = static_cast<BYTE>(i * 3);
  }
  // With a palette of fewer colours each index has to stay below the count: with 16 colours the
  // value 200 becomes 8 and 17 becomes 1.
  if (colors_used) {
    picture.info->hdr.cclrUsed = colors_used;
    for (size_t i = 0; i < static_cast<size_t>(picture.stride) * height; ++i)
      picture.pixels[i] = static_cast<uint8_t>(picture.pixels[i] % colors_used);
  }
}

// The meaningful bytes of every row (pad bytes excluded).
Bytes picture_rows() {
  Bytes out;
  // At width 5 an 8-bit row has 5 meaningful bytes of a stride of 8, and a 24-bit row 15 of 16.
  const size_t row = picture.info->hdr.cBitCount == 24 ? picture.width * 3 : picture.width;
  for (uint32_t r = 0; r < picture.height; ++r) {
    const uint8_t* p = picture.pixels + static_cast<size_t>(r) * picture.stride;
    out.insert(out.end(), p, p + row);
  }
  return out;
}

// The tests save from the global picture, so each one builds it with make_picture first; the
// scratch directory takes the output.
class BmpWrite : public WorkerTest {
 protected:
  ScratchDir dir;
};

// The three flags go to bmp_variant as they are, and the header size is what the saved file must
// hold at byte 14, just after the file header.
struct Variant {
  const char* name;
  int os2_1x, os2_2, rle;
  uint32_t header_size;
};

constexpr Variant kVariants[] = {
    {"Windows", 0, 0, 0, 40},  {"Windows RLE", 0, 0, 1, 40},  {"OS/2 1.x", 1, 0, 0, 12},
    {"OS/2 2.0", 0, 1, 0, 64}, {"OS/2 2.0 RLE", 0, 1, 1, 64},
};

TEST_F(BmpWrite, EveryVariantReadsBackToTheSamePicture) {
  for (uint32_t bits : {8u, 24u}) {
    for (const Variant& v : kVariants) {
      if (bits == 24 && v.rle && !v.os2_2) continue;  // refused, tested below
      // Widths 1, 5 and 13 need pad bytes at both depths; 300 needs none at either, and is longer
      // than the 255 a single run can count.
      for (uint32_t width : {1u, 5u, 13u, 300u}) {
        SCOPED_TRACE(std::string(v.name) + " bits " + std::to_string(bits) + " width " + std::to_string(width));
        make_picture(width, 7, bits, width * 31 + bits);
        Bytes before = picture_rows();
        // A copy by value, because loading the file back overwrites the global picture and its
        // palette.
        BITMAPINFO2 info_before = *picture.info;
        const std::string path = dir.file("out.bmp");
        // The list is emptied so that the single 100 expected below can only come from this save.
        fake_worker.percents.clear();
        ASSERT_EQ(save_bmp(path.c_str(), bmp_variant(v.os2_1x, v.os2_2, v.rle)), 1) << last_message();
        EXPECT_EQ(fake_worker.percents, (std::vector<int>{100}));
        Bytes file = read_file(path);
        EXPECT_EQ(get32(file, 14), v.header_size);
        // The size field has to match the real length, which for run-length files depends on how
        // well the rows encoded.
        EXPECT_EQ(get32(file, 2), file.size());

        // The picture is cleared so that nothing left from before the save can make the comparison
        // pass.
        reset_picture();
        ASSERT_EQ(load_bmp(path.c_str()), 1) << last_message();
        EXPECT_EQ(picture.width, width);
        EXPECT_EQ(picture.height, 7u);
        EXPECT_EQ(picture.info->hdr.cBitCount, bits);
        // Only the pixels are compared: the run-length variants do not store pad bytes, so the
        // random ones in memory do not come back.
        EXPECT_EQ(picture_rows(), before);
        if (bits == 8)
          for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(picture.info->argbColor[i].bRed, info_before.argbColor[i].bRed);
            ASSERT_EQ(picture.info->argbColor[i].bBlue, info_before.argbColor[i].bBlue);
          }
      }
    }
  }
}

TEST_F(BmpWrite, HeaderLayouts) {
  struct Case {
    const char* name;
    uint32_t bits, colors_used;
    int os2_1x, os2_2, rle;
    // The offset is 14 for the file header, then the info header, then the palette: 14 + 40 + 16 *
    // 4 = 118 for Windows, and 14 + 12 + 16 * 3 = 74 for OS/2 1.x, whose entries have 3 bytes.
    // With 256 entries of 4 bytes the palette takes 1024.
    uint32_t data_offset;
    uint32_t compression;  // not checked for OS/2 1.x
  } cases[] = {
      {"4-bit picture as Windows", 8, 16, 0, 0, 0, 118, 0},
      {"4-bit picture as OS/2 1.x", 8, 16, 1, 0, 0, 74, 0},
      {"8-bit as OS/2 2.0", 8, 0, 0, 1, 0, 78 + 1024, 0},
      {"8-bit as OS/2 2.0 RLE", 8, 0, 0, 1, 1, 78 + 1024, 1},
      {"8-bit as Windows RLE", 8, 0, 0, 0, 1, 54 + 1024, 1},
      {"24-bit as OS/2 1.x", 24, 0, 1, 0, 0, 26, 0},
      {"24-bit as Windows", 24, 0, 0, 0, 0, 54, 0},
      {"24-bit as OS/2 2.0 RLE", 24, 0, 0, 1, 1, 78, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_picture(6, 3, c.bits, 5, c.colors_used);
    const std::string path = dir.file("h.bmp");
    ASSERT_EQ(save_bmp(path.c_str(), bmp_variant(c.os2_1x, c.os2_2, c.rle)), 1);
    Bytes f = read_file(path);
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(get32(f, 10), c.data_offset);
    EXPECT_EQ(get32(f, 2), f.size());
    if (c.os2_1x) {
      // The short header has 16-bit width and height at 18 and 20, which puts its bit count at 24.
      // The longer headers use 32-bit sizes, so theirs is at 28.
      EXPECT_EQ(get16(f, 18), 6u);
      EXPECT_EQ(get16(f, 20), 3u);
      EXPECT_EQ(get16(f, 24), c.bits);
      if (c.bits == 24) {
        // Width 6 takes 18 bytes, padded to a stride of 20, so the file is 26 + 60 = 86 bytes.
        EXPECT_EQ(f.size(), 26u + 3 * picture.stride);
      }
      if (c.colors_used) {
        // 3-byte entries: entry 1 is at 26 + 3.
        EXPECT_EQ(f[29], picture.info->argbColor[1].bBlue);
        // An entry is blue, green, red without a fourth byte, so the red of entry 1 is at 29 + 2.
        EXPECT_EQ(f[31], picture.info->argbColor[1].bRed);
      }
    } else {
      EXPECT_EQ(get16(f, 28), c.bits);
      EXPECT_EQ(get32(f, 30), c.compression);
      // The image size field counts the bytes after the data offset, that is the encoded length
      // for a run-length file, not width times height.
      EXPECT_EQ(get32(f, 34), f.size() - c.data_offset);
      // A picture of 16 colours writes 16; a full palette and a 24-bit picture both leave 0.
      EXPECT_EQ(get32(f, 46), c.colors_used);
    }
  }
}

TEST_F(BmpWrite, TwentyFourBitWindowsRleIsRefused) {
  // Run-length coding of 24-bit pixels is compression 4 of the OS/2 2.0 header. The Windows header
  // has no such code, so the writer refuses rather than choosing another variant.
  make_picture(3, 2, 24, 1);
  EXPECT_EQ(save_bmp(dir.file("x.bmp").c_str(), FMT_BMP_WIN_RLE), 0);
  EXPECT_EQ(last_message(), "24-bit Windows BMP files cannot be run-length encoded");
}

// The OS/2 1.x header holds 16-bit sizes: a larger picture is refused and
// nothing is written; the 32-bit headers take it.
TEST_F(BmpWrite, OnlyTheOs2OneHeaderRefusesSizesBeyondSixteenBits) {
  struct Case {
    uint32_t width, height;
    int os2_1x, os2_2;
    bool written;
  };
  // The cases sit on both sides of the limit for each dimension: 65535 is the largest 16-bit
  // number, and 65536 would be stored as 0.
  for (const Case& c : {Case{65536, 1, 1, 0, false}, Case{1, 65536, 1, 0, false}, Case{65535, 1, 1, 0, true},
                        Case{1, 65535, 1, 0, true}, Case{65536, 1, 0, 0, true}, Case{1, 65536, 0, 1, true}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " os2_1x " << c.os2_1x);
    make_picture(c.width, c.height, 8, 3);
    // make_picture sets up a picture but is not relied on to empty the messages; an old one would
    // be taken for this case's at index 0.
    fake_worker.messages.clear();
    const std::string path = dir.file("wide.bmp");
    // The cases share one path, so a file left by an earlier one would look like output of a
    // refused save.
    std::filesystem::remove(path);
    EXPECT_EQ(save_bmp(path.c_str(), bmp_variant(c.os2_1x, c.os2_2, 0)), c.written ? 1 : 0);
    if (!c.written) {
      EXPECT_FALSE(std::filesystem::exists(path));
      EXPECT_EQ(last_message(), "Picture too large for an OS/2 1.x BMP file");
      EXPECT_EQ(fake_worker.messages[0].style, WORKER_ERROR_STYLE);
      continue;
    }
    EXPECT_TRUE(fake_worker.messages.empty());
    const Bytes f = read_file(path);
    // The reads below reach up to byte 25, the end of the 32-bit height that starts at 22.
    ASSERT_GE(f.size(), 26u);
    if (c.os2_1x) {
      EXPECT_EQ(get16(f, 18), c.width);
      EXPECT_EQ(get16(f, 20), c.height);
    } else {
      EXPECT_EQ(get32(f, 18), c.width);
      EXPECT_EQ(get32(f, 22), c.height);
    }
  }
}

TEST_F(BmpWrite, UnwritableFileIsReported) {
  // The directory in the path does not exist, so opening fails whatever rights the test runs with.
  make_picture(3, 2, 8, 1);
  EXPECT_EQ(save_bmp((dir.file("no-such-dir") + "/x.bmp").c_str(), FMT_BMP), 0);
  EXPECT_EQ(last_message(), "Could not open output file!");
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_ERROR_STYLE);
}

// The shell's exit status answers the question, and its output is thrown away. Zero means that the
// command ran and succeeded.
bool have_tool(const std::string& check) { return std::system((check + " >/dev/null 2>&1").c_str()) == 0; }

// The picture's colours, top row first, as a plain PPM would list them.
std::vector<Rgb> picture_colours() {
  // Each pixel byte is looked up in the palette, so this is for 8-bit pictures only.
  std::vector<Rgb> out;
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture_row(y);
    for (uint32_t x = 0; x < picture.width; ++x) {
      const RGB2& e = picture.info->argbColor[row[x]];
      out.push_back({e.bRed, e.bGreen, e.bBlue});
    }
  }
  return out;
}

TEST_F(BmpWrite, RunLengthFilesReadTheSameInOtherDecoders) {
  const std::string python = "/usr/bin/python3";
  const bool netpbm = have_tool("command -v bmptopnm");
  const bool pil = have_tool(python + " -c 'import PIL'");
  // A machine without the tools skips the test instead of failing it.
  if (!netpbm || !pil) GTEST_SKIP() << "needs netpbm and PIL (tools/setup.sh installs them)";
  // Widths 1, 3 and 123 leave 3, 1 and 1 pad bytes in a row, and 124 leaves none.
  for (uint32_t width : {1u, 3u, 123u, 124u}) {
    SCOPED_TRACE(width);
    reset_picture();
    make_picture(width, 6, 8, width);
    const std::string bmp = dir.file("rle.bmp"), ppm = dir.file("rle.ppm");
    ASSERT_EQ(save_bmp(bmp.c_str(), FMT_BMP_WIN_RLE), 1) << last_message();
    const std::string pil_ppm = dir.file("pil.ppm");
    // Both readers end in a plain PPM at the same path, so one parser and one comparison serve for
    // both. The Python script gets its paths as arguments rather than pasted into its source.
    const std::string readers[] = {
        std::string("bmptopnm ").append(bmp).append(" 2>/dev/null | pnmtoplainpnm > ").append(ppm),
        std::string(python)
            .append(" -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).convert('RGB')"
                    ".save(sys.argv[2], 'PPM')\" ")
            .append(bmp)
            .append(" ")
            .append(pil_ppm)
            .append(" && pnmtoplainpnm ")
            .append(pil_ppm)
            .append(" > ")
            .append(ppm),
    };
    for (const std::string& reader : readers) {
      SCOPED_TRACE(reader);
      // The second reader writes where the first one did, and a leftover file would let it pass
      // without having written anything.
      std::filesystem::remove(ppm);
      ASSERT_EQ(std::system(reader.c_str()), 0);
      PnmImage read = read_plain_pnm(ppm);
      ASSERT_EQ(read.width, static_cast<int>(width));
      ASSERT_EQ(read.height, 6);
      EXPECT_EQ(read.pixels, picture_colours());
    }
  }
}

TEST_F(BmpWrite, FullDiskIsReported) {
  FILE* probe = std::fopen("/dev/full", "wb");
  if (!probe) GTEST_SKIP() << "no /dev/full";
  std::fclose(probe);
  // Opening /dev/full succeeds and writing to it fails for lack of space. With a buffered stream a
  // file this small may not reach the device until it is flushed or closed, so an error there has
  // to be reported as well.
  make_picture(3, 2, 8, 1);
  EXPECT_EQ(save_bmp("/dev/full", FMT_BMP), 0);
  EXPECT_EQ(last_message(), "Output file write error");
}

// The buffer is made large enough for the worst case, then cut to the length the encoder returns.
// The length is the row's pixels without pad, while the rows in memory lie at strides rounded up
// to 4.
Bytes rle8(const Bytes& rows, uint32_t count, uint32_t length) {
  Bytes out(rle_buffer_size(count, length));
  out.resize(encode_rle8(count, length, rows.data(), out));
  return out;
}

Bytes rle24(const Bytes& rows, uint32_t count, uint32_t width) {
  // The buffer size is asked for in bytes per padded row, though the encoder takes pixels: width 1
  // gives 4 bytes and width 2 gives 8.
  Bytes out(rle_buffer_size(count, (size_t{width} * 3 + 3) / 4 * 4));
  out.resize(encode_rle24(count, width, rows.data(), out));
  return out;
}

TEST(BmpRle, Rle8Encodings) {
  const uint8_t a = 3, b = 9, c = 12, d = 40, v = 7;
  // After a zero byte the counts 1 and 2 mean end of bitmap and delta, so a literal needs at least
  // 3 bytes and shorter ones go out as runs of one. A literal also takes the first byte of the run
  // that ends it, which is why seven equal bytes leave a run of 6.
  struct Case {
    const char* name;
    Bytes row;
    Bytes expected;  // without the final (0, 1)
  } cases[] = {
      {"uniform 300", Bytes(300, v), {255, v, 45, v, 0, 0}},
      {"four different", {a, b, c, d}, {0, 4, a, b, c, d, 0, 0}},
      {"a b a b", {a, b, a, b}, {0, 4, a, b, a, b, 0, 0}},
      {"three-byte literal gets a pad", {a, b, c}, {0, 3, a, b, c, 0, 0, 0}},
      {"literal takes the first of seven equal", {a, b, c, v, v, v, v, v, v, v}, {0, 4, a, b, c, v, 6, v, 0, 0}},
      {"one byte", {a}, {1, a, 0, 0}},
      {"two different", {a, b}, {1, a, 1, b, 0, 0}},
      {"two-byte literal before six equal", {a, v, v, v, v, v, v, v}, {1, a, 1, v, 6, v, 0, 0}},
      {"five equal stay in the literal", {a, b, v, v, v, v, v, c}, {0, 8, a, b, v, v, v, v, v, c, 0, 0}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Bytes expected = t.expected;
    expected.push_back(0);
    expected.push_back(1);
    EXPECT_EQ(rle8(t.row, 1, static_cast<uint32_t>(t.row.size())), expected);
  }
}

TEST(BmpRle, Rle8RowsEncodeTheirPixelsOnlyNotTheirPad) {
  // Width 3 (stride 4), two rows: the pad byte of the first row is neither
  // a pixel of it nor the start of the second.
  const uint8_t a = 3, b = 9, c = 12;
  Bytes rows = {a, a, a, 0xEE, b, c, b, 0xEE};
  // The first row is the run 3, a and its end pair. The second is a literal of 3 with a zero pad
  // and its end pair. An 0xEE in the output would be a pad byte taken for a pixel.
  EXPECT_EQ(rle8(rows, 2, 3), (Bytes{3, a, 0, 0, 0, 3, b, c, b, 0, 0, 0, 0, 1}));
}

TEST(BmpRle, Rle8LiteralsStopAt254Bytes) {
  Bytes row(300);
  // Neighbours differ almost everywhere (255, 1, 253, 3 and so on) and at most two in a row are
  // equal, too few to break a literal.
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i % 2 ? i : 255 - i);
  Bytes out = rle8(row, 1, 300);
  ASSERT_GE(out.size(), 2u + 254);
  EXPECT_EQ(out[0], 0);
  // 254 is the largest even count that fits in a byte, so a full literal needs no pad. The next
  // one starts right behind it, at 2 + 254, with the remaining 300 - 254 = 46 bytes.
  EXPECT_EQ(out[1], 254);
  EXPECT_EQ(out[2 + 254], 0);
  EXPECT_EQ(out[3 + 254], 46);
}

TEST(BmpRle, Rle24Encodings) {
  // One row of width 1: (1, b, g, r), (0, 0); then (0, 1).
  EXPECT_EQ(rle24({1, 2, 3, 0}, 1, 1), (Bytes{1, 1, 2, 3, 0, 0, 0, 1}));
  // Width 1, height h: 6h + 2 bytes.
  Bytes rows(size_t{4} * 9, 5);
  // Each row is 1, 5, 5, 5 and an end pair, 6 bytes, and the closing pair adds 2, so nine rows
  // make 56.
  EXPECT_EQ(rle24(rows, 9, 1).size(), 6u * 9 + 2);
  // Width 2 (stride 8), both pixels equal: the run starts with the row's
  // own first pixel whatever the pad bytes of the row below hold.
  Bytes two{1, 2, 3, 1, 2, 3, 0xEE, 0xEE, 4, 5, 6, 4, 5, 6, 0x11, 0x22};
  // The count is in pixels, so two equal ones make 2 and a single colour. The pad bytes 0xEE, 0x11
  // and 0x22 must not appear.
  EXPECT_EQ(rle24(two, 2, 2), (Bytes{2, 1, 2, 3, 0, 0, 2, 4, 5, 6, 0, 0, 0, 1}));
  // Three different pixels: a literal of 9 bytes plus its pad.
  EXPECT_EQ(rle24({1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0}, 1, 3),
            (Bytes{0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0, 0, 1}));
  // A literal stops before three equal pixels and keeps the first of them.
  EXPECT_EQ(rle24({1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2}, 1, 4),
            (Bytes{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 1}));
}

TEST(BmpRle, CountEqual) {
  const uint8_t bytes[] = {4, 4, 4, 5, 4};
  // Only the run at the start counts: the 4 behind the 5 is not added.
  EXPECT_EQ(count_equal_bytes(bytes, 5), 3u);
  EXPECT_EQ(count_equal_bytes(bytes, 2), 2u);
  EXPECT_EQ(count_equal_bytes(bytes, 0), 0u);
  const uint8_t px[] = {1, 2, 3, 1, 2, 3, 1, 2, 4};
  // The length is given in bytes and the result in pixels. Of the three pixels here the third
  // differs in its last byte alone, which has to be enough to end the run.
  EXPECT_EQ(count_equal_pixels(px, 9), 2u);
  EXPECT_EQ(count_equal_pixels(px, 5), 1u);  // 5 bytes: one whole pixel
}

TEST(BmpRle, EncodersAndDecodersAgreeOnRandomRows) {
  // The seed is fixed, so a failing round comes back the same on each run.
  std::mt19937 rng(42);
  for (int round = 0; round < 200; ++round) {
    const uint32_t width = 1 + static_cast<uint32_t>(rng() % 90), rows = 1 + static_cast<uint32_t>(rng() % 6);
    const uint32_t stride = (width + 3) / 4 * 4;
    Bytes pixels(static_cast<size_t>(stride) * rows);
    // One to four different values: few make long runs, more make literals, so both forms and the
    // changes between them occur.
    const uint32_t alphabet = 1 + static_cast<uint32_t>(rng() % 4);
    for (auto& p : pixels) p = static_cast<uint8_t>(rng() % alphabet * 60);
    // Pad bytes are not encoded; the decoder leaves them 0.
    for (uint32_t r = 0; r < rows; ++r)
      std::fill(pixels.begin() + static_cast<long>(r) * stride + width,
                pixels.begin() + static_cast<long>(r + 1) * stride, 0);
    Bytes enc = rle8(pixels, rows, width);
    Bytes dec(pixels.size() + stride, 0xCD);
    // The decoder writes pixels only, so this part has to start as 0 for its pad bytes to equal
    // the cleared ones of the source.
    std::fill(dec.begin(), dec.begin() + static_cast<long>(pixels.size()), 0);
    decode_rle8(enc, dec, pixels.size(), stride);
    ASSERT_EQ(Bytes(dec.begin(), dec.begin() + static_cast<long>(pixels.size())), pixels);

    const uint32_t stride24 = (width * 3 + 3) / 4 * 4;
    Bytes p24(static_cast<size_t>(stride24) * rows);
    for (auto& p : p24) p = static_cast<uint8_t>(rng() % alphabet);
    Bytes e24 = rle24(p24, rows, width);
    ByteSource src{e24};
    // The state and the source live outside the loop because the rows are decoded one call at a
    // time, each going on where the last one stopped.
    Rle24State st;
    for (uint32_t r = 0; r < rows; ++r) {
      Bytes row(size_t{width} * 3, 0);
      decode_rle24_row(st, src, row, width);
      // The pad bytes of this source were filled at random and are not encoded, so just width * 3
      // bytes of each row are compared.
      ASSERT_TRUE(std::equal(row.begin(), row.end(), p24.begin() + static_cast<long>(r) * stride24)) << round;
    }
  }
}

}  // namespace
