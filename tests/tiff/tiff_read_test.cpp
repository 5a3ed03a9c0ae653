// TIFF reader: files of other tools in every accepted layout, refused
// combinations, odd tile edges, the 8-bit quantised path, the module reader,
// broken files, messages, progress and cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "formats/format.h"
#include "formats/pipeline.h"
#include "formats/tiff/tiff.h"
#include "formats/tiff/tiff_io.h"
#include "picture/size_policy.h"
#include "tests/formats/fake_worker.h"
#include "tests/tiff/tiff_files.h"
#include "work/worker.h"

namespace fs = std::filesystem;

namespace {

// Loads TIFF files through load_tiff, convert_file and load_dispatch and checks the global picture
// they fill. Input comes from the fixtures, from write_tiff for chosen layouts, and from raw_tiff
// for directories that are broken on purpose. Jobs run on the test's own thread against
// fake_worker, which records messages and percentages and can cancel. Since picture and records
// are shared, reset_picture comes between two loads in one test. The last test leaves the fixture
// aside and runs two threads on the libtiff layer alone.
const std::string kFixtures = std::string(LUMIVU_FIXTURES) + "/tiff/";

class TiffRead : public WorkerTest {
 protected:
  void SetUp() override {
    WorkerTest::SetUp();
    // The process id keeps test processes that run at the same time out of each other's files.
    dir = fs::temp_directory_path() / ("lumivu_tiff_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    WorkerTest::TearDown();
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  // Dithering is off so that a quantised pixel depends on its own source colour only, which the
  // error bounds and the comparison between layouts rely on.
  JobRequest request(const std::string& file, bool eight_bit = false) {
    JobRequest r = job(file);
    r.eight_bit = eight_bit;
    r.dither = false;
    return r;
  }
  int load(const std::string& file, bool eight_bit = false) { return load_tiff(request(file, eight_bit)); }
  // The request only points at the bytes, so they must live until load_tiff returns. The path is a
  // mere name here, as no such file is written.
  int load_bytes(const Bytes& bytes, bool eight_bit = false) {
    JobRequest r = request("memory.tif", eight_bit);
    r.memory = std::span<const uint8_t>(bytes.data(), bytes.size());
    return load_tiff(r);
  }
  // Loads and expects a failure with exactly this one message.
  void expect_refused(const std::string& file, const std::string& text, ULONG style) {
    SCOPED_TRACE(file);
    reset_picture();
    EXPECT_EQ(load(file), 0);
    ASSERT_EQ(fake_worker.messages.size(), 1u) << last_message();
    EXPECT_EQ(fake_worker.messages[0].text, text);
    EXPECT_EQ(fake_worker.messages[0].style, style);
  }
  fs::path dir;
};

// Sizes are compared first, since the loops index by the source's size. An ASSERT that fails here
// leaves only this helper, and the calling test goes on.
void expect_picture_is(const Pnm& src) {
  ASSERT_EQ(picture.width, static_cast<uint32_t>(src.width));
  ASSERT_EQ(picture.height, static_cast<uint32_t>(src.height));
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      // A one-channel source gives its level for red, green and blue alike.
      Color want = src.channels == 3 ? Color{src.at(x, y, 0), src.at(x, y, 1), src.at(x, y, 2)}
                                     : Color{src.at(x, y), src.at(x, y), src.at(x, y)};
      ASSERT_EQ(picture_color(uint32_t(x), uint32_t(y)), want) << "x " << x << " y " << y;
    }
}

// ------------------------------------------------------------ other tools

struct RgbCase {
  const char* file;
  const char* made_as;
};

// The files are all compared with one source picture, so they differ in layout and not in content.
// At width 37 three 16-pixel tiles cover 48 columns, and 11 columns of the last one must be
// dropped.
constexpr RgbCase kRgbFiles[] = {
    {"rgb_none_strips.tif", "uncompressed strips"},
    {"rgb_packbits_strips.tif", "PackBits strips"},
    {"rgb_lzw_tiles.tif", "LZW 16x16 tiles over a width of 37"},
    {"rgb_lzw_predictor.tif", "LZW with the horizontal predictor"},
    {"rgb_packbits_planes.tif", "separate planes, PackBits, 4 rows per strip"},
    {"rgb_planes_tiles.tif", "separate planes in tiles"},
    {"rgba_im.tif", "RGB plus an alpha sample, contiguous"},
};

TEST_F(TiffRead, RgbFilesOfOtherToolsLoadAs24BitToTheirSourcePixels) {
  const Pnm src = read_pnm(kFixtures + "src_color.ppm");
  for (const RgbCase& c : kRgbFiles) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.made_as);
    reset_picture();
    ASSERT_EQ(load(kFixtures + c.file), 1) << last_message();
    EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
    EXPECT_EQ(picture.info->hdr.cBitCount, 24);
    EXPECT_EQ(picture.color_count, COLORS_24_BIT);
    EXPECT_EQ(picture.stride, picture_stride(picture.width, 24));
    expect_picture_is(src);
  }
}

// Gray and bilevel files: an 8-bit picture whose palette steps by 256 / n.
TEST_F(TiffRead, GrayFilesLoadAs8BitWithTheGrayStepPalette) {
  const Pnm gray = read_pnm(kFixtures + "src_gray.pgm");
  // The white-is-zero file has to stay last: the palette checks after the loop look at the picture
  // it leaves.
  for (const char* file : {"gray8_lzw_im.tif", "gray8_white.tif"}) {
    SCOPED_TRACE(file);
    reset_picture();
    ASSERT_EQ(load(kFixtures + file), 1) << last_message();
    EXPECT_EQ(picture.info->hdr.cBitCount, 8);
    EXPECT_EQ(picture.color_count, 256u);
    expect_picture_is(gray);
  }
  // White is zero: index i shows 255 - i.
  EXPECT_EQ(picture.info->argbColor[0].bRed, 255);
  EXPECT_EQ(picture.info->argbColor[255].bRed, 0);

  const Pnm levels = read_pnm(kFixtures + "gray4_expected.pgm");
  for (const char* file : {"gray4_im.tif", "gray4_tiles.tif"}) {
    SCOPED_TRACE(file);
    reset_picture();
    ASSERT_EQ(load(kFixtures + file), 1) << last_message();
    EXPECT_EQ(picture.color_count, 16u);
    // The step is 256 / 16 = 16, so the brightest entry is 240 and not 255. The expected file
    // therefore holds indexes, and the pixels are compared as indexes.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(picture.info->argbColor[i].bGreen, i * 16);
    for (int y = 0; y < levels.height; ++y)
      for (int x = 0; x < levels.width; ++x) ASSERT_EQ(picture_index(uint32_t(x), uint32_t(y)), levels.at(x, y));
  }
}

TEST_F(TiffRead, BilevelFilesGiveZeroAnd128) {
  const Pnm mono = read_pnm(kFixtures + "src_mono.pbm");  // 1 = black
  struct Case {
    const char* file;
    bool white_is_zero;
  };
  for (Case c :
       {Case{"mono_g4_im.tif", true}, Case{"mono_g3_im.tif", true}, Case{"mono_black_packbits.tif", false}}) {
    SCOPED_TRACE(c.file);
    reset_picture();
    ASSERT_EQ(load(kFixtures + c.file), 1) << last_message();
    EXPECT_EQ(picture.info->hdr.cBitCount, 8);
    EXPECT_EQ(picture.color_count, 2u);
    // With two colours the step is 256 / 2 = 128, so white shows as 128. Which index carries it
    // depends on the photometric tag.
    EXPECT_EQ(picture.info->argbColor[0].bRed, c.white_is_zero ? 128 : 0);
    EXPECT_EQ(picture.info->argbColor[1].bRed, c.white_is_zero ? 0 : 128);
    for (int y = 0; y < mono.height; ++y)
      for (int x = 0; x < mono.width; ++x) {
        const int black = mono.at(x, y);
        // The PBM source has 1 for black. A white-is-zero file stores the same bits, a
        // black-is-zero file the opposite ones; the colour checked next is the same for both.
        ASSERT_EQ(picture_index(uint32_t(x), uint32_t(y)), c.white_is_zero ? black : 1 - black) << x << "," << y;
        ASSERT_EQ(picture_color(uint32_t(x), uint32_t(y)).g, black ? 0 : 128);
      }
  }
}

// Bilevel strips through each compression libtiff can also write (its
// run-length word-aligned and ThunderScan encoders cannot make files it
// reads back), at a width that ends inside a byte, several rows per strip.
TEST_F(TiffRead, BilevelStripsDecodeWithEveryCompressionLibtiffWrites) {
  struct Case {
    const char* name;
    uint16_t compression;
  };
  for (const Case& c : {Case{"none", COMPRESSION_NONE}, Case{"CCITT run length", COMPRESSION_CCITTRLE},
                        Case{"Group 3", COMPRESSION_CCITTFAX3}, Case{"Group 4", COMPRESSION_CCITTFAX4},
                        Case{"LZW", COMPRESSION_LZW}, Case{"PackBits", COMPRESSION_PACKBITS}}) {
    SCOPED_TRACE(c.name);
    reset_picture();
    TiffSpec t;
    // 37 pixels take 5 bytes, and the last 3 bits are filler that must not turn into pixels.
    t.width = 37;
    t.height = 9;
    t.bits = 1;
    t.samples = 1;
    t.photometric = PHOTOMETRIC_MINISWHITE;
    t.compression = c.compression;
    // Nine rows make strips of 4, 4 and 1, so the decoder starts afresh twice and ends on a short
    // strip.
    t.rows_per_strip = 4;
    // Gives runs of uneven length: row 0 begins 0, 1, 0, 0, 1, 1, 0.
    t.sample = [](uint32_t x, uint32_t y, uint16_t) { return ((x * 7 + y * 3) / 5) % 2; };
    const std::string file = path("bilevel.tif");
    write_tiff(file, t);
    ASSERT_EQ(load(file), 1) << last_message();
    EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
    ASSERT_EQ(picture.width, t.width);
    ASSERT_EQ(picture.height, t.height);
    // The index must be the stored bit itself; white-is-zero is expressed by the palette alone.
    for (uint32_t y = 0; y < t.height; ++y)
      for (uint32_t x = 0; x < t.width; ++x) ASSERT_EQ(picture_index(x, y), t.sample(x, y, 0)) << x << "," << y;
  }
}

TEST_F(TiffRead, PaletteFilesKeepTheirColormapWithTheOptionOff) {
  struct Case {
    const char* file;
    const char* expected;
    uint32_t colors;
  };
  // The colour count follows from the bit depth, 2^8 or 2^4, and not from the colours that occur
  // in the picture.
  for (Case c : {Case{"pal8_lzw.tif", "src_pal.ppm", 256}, Case{"pal4_im.tif", "pal4_expected.ppm", 16}}) {
    SCOPED_TRACE(c.file);
    reset_picture();
    ASSERT_EQ(load(kFixtures + c.file, false), 1) << last_message();
    EXPECT_EQ(picture.info->hdr.cBitCount, 8);
    EXPECT_EQ(picture.color_count, c.colors);
    expect_picture_is(read_pnm(kFixtures + c.expected));
  }
}

TEST_F(TiffRead, RefusedCombinationsSayUnsupported) {
  // Besides colour models and JPEG data, two depths are refused: 16-bit samples and 2-bit gray,
  // although gray with 1, 4 or 8 bits is accepted.
  for (const char* file : {"rgb16_im.tif", "cmyk_im.tif", "ycbcr_jpeg.tif", "rgb_jpeg.tif", "gray2_im.tif"}) {
    expect_refused(kFixtures + file, "Unsupported TIFF Format", WORKER_ERROR_STYLE);
    EXPECT_EQ(picture.pixels, nullptr);
  }
  // Refused before the quantising path starts, too.
  reset_picture();
  EXPECT_EQ(load(kFixtures + "rgb16_im.tif", true), 0);
  EXPECT_EQ(last_message(), "Unsupported TIFF Format");
}

// ------------------------------------------------------------ layouts

struct LayoutCase {
  const char* name;
  TiffSpec spec;
};

// The planes lie 80 apart and a step of one tile changes the value too, so exchanged planes or
// tiles cannot go unnoticed. Pixel (1, 1) is 38, 118, 198.
uint32_t test_sample(uint32_t x, uint32_t y, uint16_t s) { return (x * 7 + y * 31 + s * 80) & 0xFF; }

std::vector<LayoutCase> layout_cases() {
  std::vector<LayoutCase> v;
  // Gives each case a new spec, so no tile or plane setting carries over from the case before.
  auto rgb = [](uint32_t w, uint32_t h) {
    TiffSpec t;
    t.width = w;
    t.height = h;
    t.sample = test_sample;
    return t;
  };
  // Four tiles across cover 64 columns, and the last one holds 2 real columns. The tile also runs
  // 11 rows past the bottom.
  TiffSpec t = rgb(50, 21);
  t.tile_width = 16;
  t.tile_length = 32;  // one tile row, taller than the image
  v.push_back({"tiles past the right and bottom edges", t});
  // Each plane takes 2 x 3 tiles. The right-hand ones hold a single real column and the bottom
  // ones 8 rows.
  t = rgb(17, 40);
  t.tile_width = 16;
  t.tile_length = 16;
  t.planar = PLANARCONFIG_SEPARATE;
  t.compression = COMPRESSION_LZW;
  v.push_back({"separate LZW tiles, one column past a tile", t});
  // LZW data decodes only from the start of its strip, so a reader that changes planes row by row
  // has to get back into the middle of a strip.
  t = rgb(33, 30);
  t.planar = PLANARCONFIG_SEPARATE;
  t.compression = COMPRESSION_LZW;
  t.rows_per_strip = 30;
  v.push_back({"separate planes, one LZW strip each", t});
  t = rgb(1, 1);
  v.push_back({"a single pixel", t});
  t = rgb(9, 4);
  // The fourth plane is alpha. The expected colours use samples 0 to 2 only, so the plane must not
  // reach the picture.
  t.samples = 4;
  t.planar = PLANARCONFIG_SEPARATE;
  v.push_back({"separate planes with alpha", t});
  return v;
}

TEST_F(TiffRead, StripsTilesAndPlanesAllGiveTheSamePixels) {
  for (const LayoutCase& c : layout_cases()) {
    SCOPED_TRACE(c.name);
    reset_picture();
    const std::string file = path("layout.tif");
    write_tiff(file, c.spec);
    ASSERT_EQ(load(file), 1) << last_message();
    ASSERT_EQ(picture.width, c.spec.width);
    ASSERT_EQ(picture.height, c.spec.height);
    for (uint32_t y = 0; y < c.spec.height; ++y)
      for (uint32_t x = 0; x < c.spec.width; ++x) {
        Color want{int(test_sample(x, y, 0)), int(test_sample(x, y, 1)), int(test_sample(x, y, 2))};
        ASSERT_EQ(picture_color(x, y), want) << x << "," << y;
      }
    // The padding after each stored row stays zero.
    for (uint32_t r = 0; r < picture.height; ++r)
      for (uint32_t b = picture.width * 3; b < picture.stride; ++b)
        ASSERT_EQ(picture.pixels[r * picture.stride + b], 0);
  }
}

TEST_F(TiffRead, FourBitTilesAndGrayWithAlphaUnpackPerPixel) {
  TiffSpec t;
  t.width = 21;  // 11 bytes a row: the last byte holds one pixel
  t.height = 18;
  t.bits = 4;
  t.samples = 1;
  t.photometric = PHOTOMETRIC_PALETTE;
  t.tile_width = 16;
  t.tile_length = 16;
  // Stored as libtiff wants it, with all reds first, then greens, then blues. The picture keeps
  // the high byte of the 16-bit value: green of entry 2 is 33 * 256 + 0x55, which becomes 33.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 16; ++i) t.colormap.push_back(static_cast<uint16_t>((i * 16 + c) * 256 + 0x55));
  t.sample = [](uint32_t x, uint32_t y, uint16_t) { return (x + 3 * y) % 16; };
  write_tiff(path("p4.tif"), t);
  ASSERT_EQ(load(path("p4.tif")), 1) << last_message();
  for (uint32_t y = 0; y < t.height; ++y)
    for (uint32_t x = 0; x < t.width; ++x) {
      const int i = (x + 3 * y) % 16;
      ASSERT_EQ(picture_color(x, y), (Color{i * 16, i * 16 + 1, i * 16 + 2}));
    }

  // Gray with an extra sample: every other byte is the gray level.
  reset_picture();
  // Starts from the defaults again, or the tile size and colormap of the 4-bit file would carry
  // over.
  t = TiffSpec{};
  t.width = 6;
  t.height = 2;
  t.samples = 2;
  t.photometric = PHOTOMETRIC_MINISBLACK;
  // The gray levels stay at or below 5 * 40 + 1 = 201, so 0xEE in the picture could only come from
  // the extra sample.
  t.sample = [](uint32_t x, uint32_t y, uint16_t s) { return s ? 0xEEu : x * 40 + y; };
  write_tiff(path("ga.tif"), t);
  ASSERT_EQ(load(path("ga.tif")), 1) << last_message();
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 6; ++x) ASSERT_EQ(picture_index(x, y), x * 40 + y);
}

TEST_F(TiffRead, EveryPhotometricAndDepthMapsIndexesThroughItsPalette) {
  for (uint16_t photometric :
       std::initializer_list<uint16_t>{PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_PALETTE})
    for (uint16_t bits : std::initializer_list<uint16_t>{1, 4, 8}) {
      SCOPED_TRACE(testing::Message() << "photometric " << photometric << ", " << bits << " bits");
      reset_picture();
      const uint32_t n = 1u << bits;
      TiffSpec t;
      t.width = 13;
      t.height = 5;
      t.bits = bits;
      t.samples = 1;
      t.photometric = photometric;
      t.sample = [n](uint32_t x, uint32_t y, uint16_t) { return (x * 5 + y * 3) % n; };
      // The low byte 0xFF tells cutting from rounding: red of entry 1 is 37 * 256 + 255 and must
      // become 37, where rounding would give 38. Both 37 and 90 serve to keep entries and channels
      // apart.
      if (photometric == PHOTOMETRIC_PALETTE)
        for (uint32_t c = 0; c < 3; ++c)
          for (uint32_t i = 0; i < n; ++i)
            t.colormap.push_back(static_cast<uint16_t>(((i * 37 + c * 90) % 256) * 256 + 0xFF));
      write_tiff(path("idx.tif"), t);
      ASSERT_EQ(load(path("idx.tif")), 1) << last_message();
      EXPECT_EQ(picture.info->hdr.cBitCount, 8);
      EXPECT_EQ(picture.color_count, n);
      // All 256 entries are checked, also those the depth cannot reach: with 1 bit, entries 2 to
      // 255 must be black.
      for (uint32_t i = 0; i < 256; ++i) {
        const RGB2& e = picture.info->argbColor[i];
        int want_r = 0, want_b = 0;
        if (i < n && photometric == PHOTOMETRIC_PALETTE) {
          want_r = (i * 37) % 256;
          // Blue is channel 2 of the colormap, hence 2 * 90 = 180.
          want_b = (i * 37 + 180) % 256;
        } else if (i < n) {
          // White-is-zero runs backwards: with 4 bits, entry 3 is (15 - 3) * 16 = 192.
          want_r = want_b = int((photometric == PHOTOMETRIC_MINISWHITE ? n - 1 - i : i) * (256 / n));
        }
        ASSERT_EQ(e.bRed, want_r) << "entry " << i;
        ASSERT_EQ(e.bBlue, want_b) << "entry " << i;
      }
      for (uint32_t y = 0; y < t.height; ++y)
        for (uint32_t x = 0; x < t.width; ++x) ASSERT_EQ(picture_index(x, y), (x * 5 + y * 3) % n);
    }
}

// ------------------------------------------------------------ 8-bit option

TEST_F(TiffRead, EightBitOptionQuantisesRgbThroughTheCube) {
  const Pnm src = read_pnm(kFixtures + "src_color.ppm");
  std::vector<uint8_t> first;
  for (const char* file : {"rgb_none_strips.tif", "rgb_lzw_tiles.tif", "rgb_planes_tiles.tif"}) {
    SCOPED_TRACE(file);
    reset_picture();
    ASSERT_EQ(load(kFixtures + file, true), 1) << last_message();
    EXPECT_FALSE(load_failed);
    ASSERT_EQ(picture.info->hdr.cBitCount, 8);
    // Index = red level * 32 + green level * 4 + blue level, no dithering.
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x) {
        // Red and green have 8 levels, blue has 4. Their steps are 255 / 7, about 36.4, and 255 /
        // 3 = 85. The nearest level is at most half a step away, which rounds up to the bounds 19
        // and 43.
        Color got = picture_color(uint32_t(x), uint32_t(y));
        ASSERT_LE(std::abs(got.r - src.at(x, y, 0)), 19) << x << "," << y;
        ASSERT_LE(std::abs(got.g - src.at(x, y, 1)), 19);
        ASSERT_LE(std::abs(got.b - src.at(x, y, 2)), 43);
      }
    std::vector<uint8_t> pixels(picture.pixels, picture.pixels + picture.stride * picture.height);
    // The first layout sets the reference for the other two, and the dithered load below is
    // compared with it as well.
    if (first.empty()) first = pixels;
    else EXPECT_EQ(pixels, first) << "every layout quantises to the same picture";
  }
  // With dithering the errors spread: a different picture, still near the source.
  reset_picture();
  JobRequest dithered = request(kFixtures + "rgb_none_strips.tif", true);
  dithered.dither = true;
  ASSERT_EQ(load_tiff(dithered), 1) << last_message();
  std::vector<uint8_t> pixels(picture.pixels, picture.pixels + picture.stride * picture.height);
  EXPECT_NE(pixels, first);
  // Dithering moves errors on to neighbouring pixels, so a single pixel may exceed the bound of
  // 19. Only the mean error of green is held to it.
  long total_error = 0;
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x)
      total_error += std::abs(picture_color(uint32_t(x), uint32_t(y)).g - src.at(x, y, 1));
  EXPECT_LT(total_error / (src.width * src.height), 19);
  // Gray and palette files stay on the direct path with the option on.
  reset_picture();
  // Sixteen colours show that the file's own palette was kept and not replaced by the cube.
  ASSERT_EQ(load(kFixtures + "pal4_im.tif", true), 1);
  EXPECT_EQ(picture.color_count, 16u);
}

TEST_F(TiffRead, ModuleReaderGivesRgbRowsForEveryKind) {
  // The module path through convert_file (the one batch compression takes),
  // into a 24-bit picture: gray, palette and bilevel files become RGB.
  struct Case {
    const char* file;
    const char* expected;
  };
  for (Case c : {Case{"rgb_lzw_tiles.tif", "src_color.ppm"}, Case{"pal8_lzw.tif", "src_pal.ppm"},
                 Case{"gray8_white.tif", "src_gray.pgm"}, Case{"pal4_im.tif", "pal4_expected.ppm"}}) {
    SCOPED_TRACE(c.file);
    reset_picture();
    JobRequest r = request(kFixtures + c.file, false);
    // With zeros as its last two arguments convert_file leaves 24 bits, even for the palette and
    // gray files that load_tiff keeps at 8.
    ASSERT_EQ(convert_file(r, 'f', CONVERT_LOAD, 0, 0), 1) << last_message();
    EXPECT_EQ(picture.info->hdr.cBitCount, 24);
    expect_picture_is(read_pnm(kFixtures + c.expected));
  }
}

TEST_F(TiffRead, ModuleReaderFailuresAreFatalMessages) {
  JobRequest r = request(kFixtures + "cmyk_im.tif");
  EXPECT_EQ(convert_file(r, 'f', CONVERT_LOAD, 1, 0), 0);
  EXPECT_TRUE(load_failed);
  ASSERT_FALSE(fake_worker.messages.empty());
  EXPECT_EQ(last_message(), "Unsupported TIFF Format");
  // The module reports the refusal in the warning style, whereas load_tiff refuses the same file
  // in the error style.
  EXPECT_EQ(fake_worker.messages.back().style, WORKER_WARNING_STYLE);

  reset_picture();
  // The header is valid, but its directory offset 0x7FFFFFFF lies far behind the 11 bytes, so the
  // open itself fails. libtiff's own message comes before the module's.
  Bytes not_tiff = {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
  write_file(path("bad.tif"), not_tiff);
  EXPECT_EQ(convert_file(request(path("bad.tif")), 'f', CONVERT_LOAD, 1, 0), 0);
  ASSERT_GE(fake_worker.messages.size(), 2u);
  EXPECT_EQ(last_message(), "Open TIFF file failure");

  // A strip that cannot be read: libtiff's message, then the module's.
  reset_picture();
  // The directory is sound and only the strip offset is wrong, so the file opens and the failure
  // comes at the first read of pixels.
  Bytes file = raw_gray(4, 3, 0x7FFFFFF0, 12, Bytes(12, 0));
  r = request("memory.tif");
  r.memory = std::span<const uint8_t>(file.data(), file.size());
  EXPECT_EQ(convert_file(r, 'f', CONVERT_LOAD, 0, 0), 0);
  ASSERT_GE(fake_worker.messages.size(), 2u);
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_WARNING_STYLE);
  EXPECT_EQ(last_message(), "TIFF ReadScanLine failure");
  EXPECT_TRUE(load_failed);
}

// ------------------------------------------------------------ broken files

TEST_F(TiffRead, BrokenFilesGiveLibtiffsMessageAndNeverCrash) {
  // raw_gray writes nine entries, so the pixels start at 8 + 2 + 9 * 12 + 4 = 122.
  const uint32_t data_at = raw_tail_offset(9);
  Bytes pixels(4 * 3, 0x40);
  struct Case {
    const char* name;
    Bytes file;
  };
  // The rows need 4 * 3 = 12 bytes. One strip declares only 5, another declares 12 but the file
  // ends after 3. The bad directory offset is 0x1000, that is 4096, in a file of 8 bytes, and the
  // last case ends before its offset field.
  const Case cases[] = {
      {"strip offset far past the end", raw_gray(4, 3, 0x7FFFFFF0, 12, pixels)},
      {"strip shorter than its rows", raw_gray(4, 3, data_at, 5, Bytes(5, 1))},
      {"file cut inside the strip", raw_gray(4, 3, data_at, 12, Bytes(3, 1))},
      {"directory offset past the end", Bytes{'I', 'I', 42, 0, 0x00, 0x10, 0, 0}},
      {"header only", Bytes{'M', 'M', 0, 42}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_picture();
    EXPECT_EQ(load_bytes(c.file), 0);
    ASSERT_FALSE(fake_worker.messages.empty());
    // libtiff warnings have a box style of their own, so they are left out of the style check.
    for (const FakeMessage& m : fake_worker.messages)
      if (m.text.find("Warning, ") == std::string::npos) {
        EXPECT_EQ(m.style, WORKER_WARNING_STYLE);
      }
    // The next good load is not disturbed by what the broken one left.
    reset_picture();
    // Error state that outlived the failed load would make this one fail or show a message.
    ASSERT_EQ(load_bytes(raw_gray(4, 3, data_at, 12, pixels)), 1) << last_message();
    EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
    // Pixel (3, 2) is the last of the twelve bytes, so the whole strip was read.
    EXPECT_EQ(picture_color(3, 2), (Color{0x40, 0x40, 0x40}));
  }
}

// Files cut at every length and files with one byte of their directory
// overwritten, in strips and in tiles, from memory and from a file: every
// load that fails says why (libtiff's words, or the reader's where libtiff
// says nothing, as when a strip or tile lies past the end of the file).
TEST_F(TiffRead, EveryFailingMutantGivesAMessage) {
  const uint32_t data_at = raw_tail_offset(9);
  struct Source {
    const char* name;
    Bytes file;
    size_t step;  // every step-th cut and overwritten byte
  };
  // The raw file has only 134 bytes, so each one is tried; the fixtures are sampled. The steps are
  // all odd on purpose of the parity tests below: an even step would send the mutants of a source
  // down one path only.
  const Source sources[] = {
      {"raw gray strip", raw_gray(4, 3, data_at, 12, Bytes(12, 0x40)), 1},
      {"LZW tiles", read_file(kFixtures + "rgb_lzw_tiles.tif"), 13},
      {"tiles of separate planes", read_file(kFixtures + "rgb_planes_tiles.tif"), 11},
      {"PackBits strips", read_file(kFixtures + "rgb_packbits_strips.tif"), 9},
      {"4-bit tiles", read_file(kFixtures + "gray4_tiles.tif"), 3},
  };
  int failures = 0, silent = 0;
  // A mutant that still loads is accepted, since a changed pixel byte is no error the reader could
  // see. Only a failure without a message counts against it.
  auto check = [&](const Bytes& mutant, bool from_file, const std::string& what) {
    reset_picture();
    int ok = 0;
    if (from_file) {
      write_file(path("mutant.tif"), mutant);
      ok = load(path("mutant.tif"));
    } else {
      ok = load_bytes(mutant);
    }
    if (ok) return;
    ++failures;
    if (fake_worker.messages.empty()) {
      ++silent;
      ADD_FAILURE() << what << ": failed without a message";
    }
  };
  for (const Source& src : sources) {
    ASSERT_FALSE(src.file.empty()) << src.name;
    // Starts with the empty file and stops one step short of the whole one. Odd cuts are loaded
    // from a file, even ones from memory.
    for (size_t cut = 0; cut < src.file.size(); cut += src.step)
      check(Bytes(src.file.begin(), src.file.begin() + static_cast<long>(cut)), cut % 2 == 1,
            std::string(src.name) + " cut at " + std::to_string(cut));
    // The parity is the other way round here, with even positions loaded from a file.
    for (size_t at = 0; at < src.file.size(); at += src.step) {
      Bytes mutant = src.file;
      // XOR with a value other than zero is sure to change the byte: the first 'I', 0x49, becomes
      // 0xEC.
      mutant[at] = static_cast<uint8_t>(mutant[at] ^ 0xA5);
      check(mutant, at % 2 == 0, std::string(src.name) + " byte " + std::to_string(at));
      if (silent > 5) return;  // enough to see the fault
    }
  }
  // Had all mutants loaded, the check for silent failures would have tested nothing.
  EXPECT_GT(failures, 0);
}

TEST_F(TiffRead, CorruptTileDataFailsTheLoad) {
  // The last LZW tile of a tiffcp file overwritten with junk: the direct
  // load and the quantising module path both fail with libtiff's message.
  const std::string fixture = kFixtures + "rgb_lzw_tiles.tif";
  // libtiff is asked where the last tile lies, so the test does not depend on the fixture's byte
  // layout. The tiles before it stay intact and the failure comes late in the load.
  TIFF* t = TIFFOpen(fixture.c_str(), "r");
  ASSERT_NE(t, nullptr);
  const uint32_t tiles = TIFFNumberOfTiles(t);
  const uint64_t last_at = TIFFGetStrileOffset(t, tiles - 1);
  const uint64_t last_bytes = TIFFGetStrileByteCount(t, tiles - 1);
  TIFFClose(t);
  ASSERT_GT(last_bytes, 4u);

  Bytes junk = read_file(fixture);
  // All bits set make each 9-bit LZW code 511, without the clear code a stream begins with. The
  // length is unchanged, so the directory still matches the file.
  for (uint64_t i = 0; i < last_bytes; ++i) junk[last_at + i] = 0xFF;
  write_file(path("junk.tif"), junk);
  for (bool eight_bit : {false, true}) {
    SCOPED_TRACE(eight_bit);
    reset_picture();
    EXPECT_EQ(load(path("junk.tif"), eight_bit), 0);
    ASSERT_FALSE(fake_worker.messages.empty());
    EXPECT_EQ(fake_worker.messages[0].style, WORKER_WARNING_STYLE);
    // The quantising path adds its own message after libtiff's, so the last one differs from the
    // first.
    if (eight_bit) {
      EXPECT_EQ(last_message(), "TIFF ReadTile failure");
    }
  }
}

TEST_F(TiffRead, MissingAndForeignFilesFailWithAMessage) {
  // libtiff puts the file name before its text, so the expected message starts with the path.
  expect_refused(path("missing.tif"), path("missing.tif") + ": Cannot open", WORKER_WARNING_STYLE);
  // The file opens normally but begins with BM, neither of the byte-order marks II and MM, so the
  // failure comes from the header check.
  write_file(path("bmp.tif"), Bytes{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0});
  reset_picture();
  EXPECT_EQ(load(path("bmp.tif")), 0);
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_NE(last_message().find("Not a TIFF"), std::string::npos) << last_message();
  // Searching backwards from position 0 can match only there, which makes this a test for the
  // prefix.
  EXPECT_EQ(last_message().rfind(path("bmp.tif") + ": ", 0), 0u) << "module name first";
}

TEST_F(TiffRead, WarningsShowOnceAndTheLoadGoesOn) {
  // Two more entries than raw_gray's nine move the pixels to 8 + 2 + 11 * 12 + 4 = 146.
  const uint32_t data_at = raw_tail_offset(11);
  // Two private tags libtiff does not know: two warnings.
  Bytes file = raw_gray(4, 3, data_at, 12, Bytes(12, 9), {{50001, 3, 1, 7}, {50002, 3, 1, 8}});
  ASSERT_EQ(load_bytes(file), 1) << last_message();
  // Both tags cause a warning, but one load shows only the first, the one that names 50001.
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  const FakeMessage& m = fake_worker.messages[0];
  EXPECT_EQ(m.style, ULONG(MB_OK | MB_ICONQUESTION | MB_MOVEABLE));
  EXPECT_NE(m.text.find(": Warning, "), std::string::npos) << m.text;
  EXPECT_NE(m.text.find("50001"), std::string::npos) << m.text;
  EXPECT_LT(m.text.size(), 256u);
  EXPECT_EQ(picture_index(0, 0), 9);
}

TEST_F(TiffRead, HugeClaimsAreRefusedBeforeAllocating) {
  const uint32_t data_at = raw_tail_offset(9);
  // 200000 x 200000 is 40,000,000,000 pixels, more than 32 bits can count, while the file holds 12
  // bytes of data. The claim has to be turned down by its size alone, with no pixels allocated.
  EXPECT_EQ(load_bytes(raw_gray(200000, 200000, data_at, 12, Bytes(12, 0))), 0);
  EXPECT_EQ(last_message(), MSG_PICTURE_TOO_LARGE);
  EXPECT_EQ(picture.pixels, nullptr);
}

// ------------------------------------------------------------ progress

TEST_F(TiffRead, ProgressEveryEighthRowAndCancelFailsSilently) {
  TiffSpec t;
  t.width = 4;
  t.height = 20;
  t.sample = test_sample;
  write_tiff(path("p.tif"), t);
  ASSERT_EQ(load(path("p.tif")), 1);
  // The percentage counts the rows before the current one: rows 0, 8 and 16 of 20 give 0, 40 and
  // 80. The load ends without a report of 100.
  EXPECT_EQ(fake_worker.percents, (std::vector<int>{0, 40, 80}));

  reset_picture();
  // The cancel comes after the second report, with rows already read. The load then counts as
  // failed, but no box appears, because the user asked for the stop.
  fake_worker.cancel_after_reports = 2;
  EXPECT_EQ(load(path("p.tif")), 0);
  EXPECT_TRUE(load_failed);
  EXPECT_TRUE(fake_worker.messages.empty());
}

// ------------------------------------------------------------ dispatch

TEST_F(TiffRead, LoaderDispatchesTiffCode) {
  const std::string file = kFixtures + "rgb_packbits_planes.tif";
  EXPECT_EQ(detect_format(file.c_str()), FMT_TIFF);
  JobRequest r = request(file, false);
  // load_dispatch gets the kind of file from the request, so the code found by detect_format has
  // to be set here. It stays set for the refused file below.
  r.format = FMT_TIFF;
  EXPECT_EQ(load_dispatch(r), 1) << last_message();
  EXPECT_EQ(picture.info->hdr.cBitCount, 24);
  reset_picture();
  r.path = kFixtures + "cmyk_im.tif";
  EXPECT_EQ(load_dispatch(r), 0);
  EXPECT_TRUE(load_failed);
}

// ------------------------------------------------------------ threads

TEST(TiffHandlers, ErrorFlagsBelongToTheThreadThatRaisedThem) {
  std::mutex lock;
  // Static because the handlers are plain function pointers: a lambda converts to one only if it
  // captures nothing. Atomic because both threads may raise a box.
  static std::atomic<int> boxes{0};
  const WorkerServices* saved = worker_services;
  static const WorkerServices counting{[](const char*, ULONG) -> uint16_t {
                                         ++boxes;
                                         return MBID_OK;
                                       },
                                       [](int) {}, [] { return false; },
                                       [](const char*, ULONG) -> uint16_t { return MBID_OK; }};
  // Installed before the threads start, since libtiff's messages on either thread go through this
  // pointer.
  worker_services = &counting;

  Bytes good_file = read_file(kFixtures + "rgb_lzw_tiles.tif");
  // The directory offset 0x0FFFFFF0 lies far past these 8 bytes, so each open fails and raises an
  // error.
  Bytes junk = {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0x0F};
  std::atomic<bool> stop{false};
  std::atomic<int> good_errors{0}, bad_misses{0};
  // Fails over and over until the other thread is done. Each failure must be seen by
  // tiff_take_error on this same thread, or it counts as a miss.
  std::thread bad([&] {
    tiff_begin_operation();
    while (!stop) {
      ByteSource source{junk};
      TIFF* t = tiff_open_source(source, "junk");
      if (t) TIFFClose(t);
      if (!tiff_take_error()) ++bad_misses;
    }
  });
  // Reads a sound file 200 times while the other thread keeps failing. An error found here can
  // only have leaked over from that thread.
  std::thread good([&] {
    tiff_begin_operation();
    for (int i = 0; i < 200; ++i) {
      ByteSource source{good_file};
      TIFF* t = tiff_open_source(source, "good");
      if (!t) {
        ++good_errors;
        continue;
      }
      std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(t)));
      // Steps of 16 reach the corners of all six tiles, three across and two down, so the whole
      // picture is decoded in each round.
      for (uint32_t y = 0; y < 19; y += 16)
        for (uint32_t x = 0; x < 37; x += 16) TIFFReadTile(t, tile.data(), x, y, 0, 0);
      TIFFClose(t);
      if (tiff_take_error()) ++good_errors;
    }
    // Set only after all rounds, so errors go on being raised next to the good reads up to the
    // end.
    stop = true;
  });
  good.join();
  bad.join();
  // The pointer goes back only after both threads have ended, as they may still use it until then.
  worker_services = saved;
  (void)lock;
  EXPECT_EQ(good_errors, 0);
  EXPECT_EQ(bad_misses, 0);
  // Without a box the bad thread would have raised nothing, and the two zero counts would prove
  // nothing.
  EXPECT_GT(boxes, 0);
}

}  // namespace
