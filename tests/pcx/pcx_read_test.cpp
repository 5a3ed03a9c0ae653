// PCX reader: files of other tools, every layout, the palettes and the
// default-palette rule, the run-length corner cases, the 24-bit pipeline
// path, progress and cancel, truncated and broken files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "formats/pcx/pcx.h"
#include "formats/pipeline.h"
#include "picture/size_policy.h"
#include "tests/formats/fake_worker.h"
#include "tests/formats/pnm.h"
#include "tests/pcx/pcx_files.h"

namespace {

// Gives load_pcx files from the fixtures or built byte by byte, then checks what the load left in
// the global picture: size, palette, pixels and colour count. Messages, progress reports and
// cancel requests go through fake_worker. Both are shared state, so a test that loads more than
// once calls reset_picture between loads. The last test leaves the picture out and compares
// decode_pcx_line with a simple decoder written in the test.
const std::string kFixtures = std::string(LUMIVU_FIXTURES) + "/pcx/";

// Gives the colour at (x, y) for either picture depth, so the tests can compare with a source
// image. 24-bit rows store blue, green, red, hence the reversed order; 8-bit rows hold an index
// into the palette.
Rgb picture_pixel(uint32_t x, uint32_t y) {
  const uint8_t* row = picture_row(y);
  if (picture.info->hdr.cBitCount == 24) {
    const uint8_t* p = row + size_t{3} * x;
    return {p[2], p[1], p[0]};
  }
  const RGB2& e = picture.info->argbColor[row[x]];
  return {e.bRed, e.bGreen, e.bBlue};
}

// Palette indexes of image row y (from the top).
Bytes index_row(uint32_t y) {
  // Copies width bytes, not stride bytes, so the padding at the end of a row never enters a
  // comparison.
  const uint8_t* p = picture_row(y);
  return Bytes(p, p + picture.width);
}

// Writes each built file to the same name in the scratch directory, so a second load in a test
// replaces the first file. Tests that must set eight_bit or other options take the request and
// call load_pcx themselves.
class PcxRead : public WorkerTest {
 protected:
  ScratchDir dir;
  JobRequest request(const Bytes& file) { return job(dir.write("t.pcx", file)); }
  int load(const Bytes& file) { return load_pcx(request(file)); }
};

// The two counts can differ: three planes of 1 bit give 8 possible colours, yet the palette taken
// from the header still has 16 entries.
struct FixtureCase {
  const char* file;
  const char* source;
  bool eight_bit_picture;  // else 24-bit
  uint32_t colors;         // color_count
  uint32_t palette_count;  // cclrUsed of 8-bit pictures
};

constexpr FixtureCase kFixtureCases[] = {
    {"ppm_mono.pcx", "src_mono.pbm", true, 2, 2},     // 1 plane of 1 bit, 21 wide
    {"ppm_planes3.pcx", "src_8.ppm", true, 8, 16},    // 3 planes of 1 bit
    {"ppm_planes4.pcx", "src_16.ppm", true, 16, 16},  // 4 planes of 1 bit
    {"ppm_xpos.pcx", "src_16.ppm", true, 16, 16},     // xmin 10, ymin 3
    // One plane of 2 or 4 bits: packed pixels, the header's palette (as
    // pcxtoppm reads them).
    {"ppm_packed2.pcx", "src_4.ppm", true, 4, 16},
    {"ppm_packed4.pcx", "src_16.ppm", true, 16, 16},
    {"ppm_8bit.pcx", "src_color.ppm", true, 256, 256},  // 0x0C palette
    {"im_8bit.pcx", "src_color.ppm", true, 256, 256},
    {"im_16.pcx", "src_16.ppm", true, 256, 256},
    {"ppm_24bit.pcx", "src_color.ppm", false, COLORS_24_BIT, 0},  // 3 planes of 8 bits
    {"im_24bit.pcx", "src_color.ppm", false, COLORS_24_BIT, 0},
};

TEST_F(PcxRead, FilesOfOtherToolsLoadToTheirSourcePixels) {
  for (const FixtureCase& c : kFixtureCases) {
    SCOPED_TRACE(c.file);
    reset_picture();
    JobRequest req = job(kFixtures + c.file);
    // Without this the 24-bit fixtures could come out as 8-bit pictures, and their expected depth
    // and exact colours would not hold.
    req.eight_bit = false;
    ASSERT_EQ(load_pcx(req), 1) << last_message();
    EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
    EXPECT_FALSE(load_failed);
    PnmImage src = read_plain_pnm(kFixtures + c.source);
    ASSERT_EQ(picture.width, static_cast<uint32_t>(src.width));
    ASSERT_EQ(picture.height, static_cast<uint32_t>(src.height));
    const BITMAPINFOHEADER2& h = picture.info->hdr;
    EXPECT_EQ(h.cbFix, 64u);
    EXPECT_EQ(h.cPlanes, 1u);
    EXPECT_EQ(h.ulCompression, 0u);
    EXPECT_EQ(h.cBitCount, c.eight_bit_picture ? 8u : 24u);
    EXPECT_EQ(picture.stride, picture_stride(picture.width, h.cBitCount));
    EXPECT_EQ(h.cbImage, picture.stride * picture.height);
    EXPECT_EQ(picture.color_count, c.colors);
    if (c.eight_bit_picture) {
      EXPECT_EQ(h.cclrUsed, c.palette_count);
    }
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x)
        ASSERT_EQ(picture_pixel(uint32_t(x), uint32_t(y)), src.at(x, y)) << "x " << x << " y " << y;
  }
}

TEST_F(PcxRead, TwentyFourBitFileBecomesCubeQuantizedPictureWithTheEightBitOption) {
  JobRequest req = job(kFixtures + "im_24bit.pcx");
  req.eight_bit = true;
  // Dithering spreads errors over neighbouring pixels, so the bounds below hold only without it.
  req.dither = false;
  ASSERT_EQ(load_pcx(req), 1) << last_message();
  EXPECT_EQ(picture.info->hdr.cBitCount, 8u);
  EXPECT_EQ(picture.color_count, 256u);
  PnmImage src = read_plain_pnm(kFixtures + "src_color.ppm");
  ASSERT_EQ(picture.width, 75u);
  // 8 levels of red and green, 4 of blue: no sample is further off than
  // half a step.
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      Rgb got = picture_pixel(uint32_t(x), uint32_t(y)), want = src.at(x, y);
      // Eight levels lie 255 / 7, about 36.4, apart, so half a step is 18.2, rounded up to 19.
      // Four levels of blue lie 85 apart, which gives 42.5, rounded up to 43.
      EXPECT_LE(std::abs(got.r - want.r), 19) << x << "," << y;
      EXPECT_LE(std::abs(got.g - want.g), 19) << x << "," << y;
      EXPECT_LE(std::abs(got.b - want.b), 43) << x << "," << y;
    }
}

TEST_F(PcxRead, ReadsFromMemory) {
  Bytes file = read_file(kFixtures + "ppm_planes4.pcx");
  JobRequest req;
  // No such file exists, so the load can succeed only by taking its bytes from memory.
  req.path = "/nonexistent/ignored.pcx";
  req.memory = file;
  ASSERT_EQ(load_pcx(req), 1) << last_message();
  EXPECT_EQ(picture.width, 21u);
  EXPECT_EQ(picture.color_count, 16u);
}

// ---------------------------------------------------------------- layouts

TEST_F(PcxRead, MonochromeRowUsesTheFirstWidthBitsOfItsBytes) {
  PcxFields s;
  s.bits_per_pixel = 1;
  s.width = 10;
  s.height = 2;
  s.bytes_per_line = 2;
  s.header_palette = {0, 0, 0, 255, 255, 255};
  // Row 0: 10110011 01|111111; row 1: 01000000 11|000000.
  ASSERT_EQ(load(pcx_file(s, pcx_literal({0xB3, 0x7F, 0x40, 0xC0}))), 1) << last_message();
  EXPECT_EQ(picture.info->hdr.cclrUsed, 2u);
  EXPECT_EQ(picture.color_count, 2u);
  EXPECT_EQ(index_row(0), (Bytes{1, 0, 1, 1, 0, 0, 1, 1, 0, 1}));
  EXPECT_EQ(index_row(1), (Bytes{0, 1, 0, 0, 0, 0, 0, 0, 1, 1}));
  // The stride pads the row to 12 bytes; the dropped bits leave the pad black.
  EXPECT_EQ(picture.stride, 12u);
  EXPECT_EQ(picture_row(0)[10], 0);
  EXPECT_EQ(picture_row(0)[11], 0);
}

TEST_F(PcxRead, PlanesOfOneBitAddUpToThePixelValue) {
  // 8 pixels, 1 byte per plane line: plane p holds bit p of each pixel.
  const Bytes want = {0, 1, 2, 3, 4, 5, 6, 7};
  for (uint8_t planes : std::initializer_list<uint8_t>{3, 4}) {
    SCOPED_TRACE(planes);
    reset_picture();
    Bytes raw(planes);
    // The four-plane values are all 8 or more, so plane 3 is set in every pixel and a reader that
    // dropped it would fail on each of them.
    const Bytes values = planes == 3 ? want : Bytes{15, 9, 10, 11, 12, 13, 14, 8};
    // Spreads each value over the planes, leftmost pixel in the top bit. The value 5 at x = 5 sets
    // bit 0x80 >> 5 = 0x04 in planes 0 and 2.
    for (size_t p = 0; p < planes; ++p)
      for (size_t x = 0; x < 8; ++x)
        if (values[x] & (1 << p)) raw[p] |= static_cast<uint8_t>(0x80 >> x);
    PcxFields s;
    s.bits_per_pixel = 1;
    s.planes = planes;
    s.width = 8;
    ASSERT_EQ(load(pcx_file(s, pcx_literal(raw))), 1) << last_message();
    EXPECT_EQ(index_row(0), values);
    EXPECT_EQ(picture.color_count, planes == 3 ? 8u : 16u);
    EXPECT_EQ(picture.info->hdr.cclrUsed, 16u);
  }
}

TEST_F(PcxRead, OtherLayoutsHoldOnePixelPerByte) {
  // Two planes of 8 bits: the second plane line lands on the same columns.
  PcxFields s;
  s.planes = 2;
  s.width = 3;
  // Version 3 keeps an all-black palette as it is, so the file needs neither a palette block nor
  // header colours. Other tests here set it for the same reason.
  s.version = 3;
  ASSERT_EQ(load(pcx_file(s, pcx_literal({1, 2, 3, 7, 8, 9}))), 1) << last_message();
  EXPECT_EQ(index_row(0), (Bytes{7, 8, 9}));
  EXPECT_EQ(picture.color_count, 256u);
}

TEST_F(PcxRead, ShortPlaneLinesLeaveTheRestOfTheRowBlack) {
  PcxFields s;
  s.width = 5;
  s.height = 2;
  // Each row takes only 3 bytes from the stream, so the second row starts at the value 4 and
  // columns 3 and 4 have no data.
  s.bytes_per_line = 3;
  s.version = 3;
  ASSERT_EQ(load(pcx_file(s, pcx_literal({1, 2, 3, 4, 5, 6}))), 1) << last_message();
  EXPECT_EQ(index_row(0), (Bytes{1, 2, 3, 0, 0}));
  EXPECT_EQ(index_row(1), (Bytes{4, 5, 6, 0, 0}));
}

TEST_F(PcxRead, SizesAreSixteenBitDistances) {
  // xmax 65534 from xmin 0 (as writers store a width of 65535) and a
  // maximum below the minimum both read as the distance modulo 65536.
  struct Case {
    int16_t xmin, xmax;
    uint32_t width;
  };
  // The width is xmax - xmin + 1, with the difference taken modulo 65536. For {5, 1} the
  // difference is -4, or 65532, so the width is 65533. For {-32768, 32767} it is 65535, so the
  // width is 65536.
  constexpr Case cases[] = {{0, -2, 65535}, {-32768, 32767, 65536}, {5, 1, 65533}, {7, 7, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    reset_picture();
    PcxFields s;
    s.version = 3;
    // Two bytes per line keep the file tiny however wide the header says the picture is.
    s.bytes_per_line = 2;
    Bytes file = pcx_file(s, pcx_literal({4, 5}));
    // Overwrites the edges pcx_file derived from the default width of 1. Both fields are stored
    // low byte first: an xmax of -2 is 0xFFFE, written as FE, then FF.
    file[4] = static_cast<uint8_t>(c.xmin);
    file[5] = static_cast<uint8_t>(static_cast<uint16_t>(c.xmin) >> 8);
    file[8] = static_cast<uint8_t>(c.xmax);
    file[9] = static_cast<uint8_t>(static_cast<uint16_t>(c.xmax) >> 8);
    ASSERT_EQ(load(file), 1) << last_message();
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture_row(0)[0], 4);
    // A picture one pixel wide has no second column, so the second byte of its line has no place
    // to go.
    if (c.width > 1) {
      EXPECT_EQ(picture_row(0)[1], 5);
    }
  }
}

TEST_F(PcxRead, HeaderOriginDoesNotShiftThePicture) {
  PcxFields s;
  s.xmin = 10;
  // With a height of 1, ymax is also -4, so a negative origin must still give a height of 1.
  s.ymin = -4;
  s.width = 10;  // xmax 19
  s.version = 3;
  Bytes raw = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(load(pcx_file(s, pcx_literal(raw))), 1) << last_message();
  EXPECT_EQ(picture.width, 10u);
  EXPECT_EQ(picture.height, 1u);
  EXPECT_EQ(index_row(0), raw);
}

// ---------------------------------------------------------------- palettes

Bytes ramp_palette() {
  Bytes p(768);
  // Entry n gets 255 - n in all three channels: bytes 600 to 602 belong to entry 200 and hold 55.
  // The last entry is black but the palette as a whole is not, so it counts as a real palette.
  for (size_t i = 0; i < 768; ++i) p[i] = static_cast<uint8_t>(255 - i / 3);
  return p;
}

TEST_F(PcxRead, VersionFiveBlockSuppliesAll256Entries) {
  PcxFields s;
  s.width = 4;
  ASSERT_EQ(load(pcx_file(s, pcx_literal({0, 17, 200, 255}), ramp_palette())), 1);
  EXPECT_EQ(picture.info->hdr.cclrUsed, 256u);
  EXPECT_EQ(index_row(0), (Bytes{0, 17, 200, 255}));
  const RGB2& e = picture.info->argbColor[200];
  EXPECT_EQ(e.bRed, 55);
  EXPECT_EQ(e.bGreen, 55);
  EXPECT_EQ(e.bBlue, 55);
  EXPECT_EQ(picture.info->argbColor[255].bRed, 0);
}

TEST_F(PcxRead, WithoutTheBlockTheHeaderSuppliesSixteenEntries) {
  PcxFields s;
  s.width = 3;
  // Entry n starts at byte 3 * n, so entry 1 is 103, 104, 105 and entry 15 is 145, 146, 147. Index
  // 16 is the first one the header cannot supply.
  for (int i = 0; i < 48; ++i) s.header_palette.push_back(static_cast<uint8_t>(100 + i));
  ASSERT_EQ(load(pcx_file(s, pcx_literal({1, 15, 16}))), 1) << last_message();
  EXPECT_EQ(picture.info->hdr.cclrUsed, 16u);
  EXPECT_EQ(picture_pixel(0, 0), (Rgb{103, 104, 105}));
  EXPECT_EQ(picture_pixel(1, 0), (Rgb{145, 146, 147}));
  EXPECT_EQ(picture_pixel(2, 0), (Rgb{0, 0, 0}));  // past the 16 entries
}

TEST_F(PcxRead, FewerBitsThanEightNeverTakeTheBlockFromPixelData) {
  // A 4-plane file whose byte 769 from the end happens to be 0x0C.
  PcxFields s;
  s.bits_per_pixel = 1;
  s.planes = 4;
  s.width = 8;
  s.height = 200;
  s.header_palette = {0, 0, 0, 10, 20, 30};
  Bytes raw;
  for (int i = 0; i < 800; ++i) raw.push_back(0x0C);
  Bytes data = pcx_literal(raw);
  // The block would be a marker and 768 bytes, 769 in all. The 800 units take 1600 bytes, and
  // index 1600 - 769 = 831 is odd, so it holds a unit's value and not its 0xC1. The check guards
  // the setup: without a 0x0C there the test would prove nothing.
  ASSERT_EQ(data[data.size() - 769], 0x0C);
  ASSERT_EQ(load(pcx_file(s, data)), 1) << last_message();
  EXPECT_EQ(picture.info->hdr.cclrUsed, 16u);
  EXPECT_EQ(picture.info->argbColor[1].bRed, 10);
}

struct DefaultPaletteCase {
  uint8_t version;
  bool takes_default;
};

TEST_F(PcxRead, AllBlackPaletteTakesTheDefaultInVersionsTwoAndFourOn) {
  constexpr DefaultPaletteCase cases[] = {{0, false}, {2, true}, {3, false}, {4, true}, {5, true}};
  for (const DefaultPaletteCase& c : cases) {
    SCOPED_TRACE(int{c.version});
    reset_picture();
    PcxFields s;
    s.version = c.version;
    s.bits_per_pixel = 1;
    s.planes = 4;
    s.width = 8;
    // Pixels 0..7 of value 8..15 (plane 3 set everywhere).
    ASSERT_EQ(load(pcx_file(s, pcx_literal({0x55, 0x33, 0x0F, 0xFF}))), 1) << last_message();
    // Pixel 5 has the bits 1, 0, 1, 1 in planes 0 to 3, so its value is 1 + 4 + 8 = 13.
    EXPECT_EQ(index_row(0), (Bytes{8, 9, 10, 11, 12, 13, 14, 15}));
    for (size_t i = 0; i < 16; ++i) {
      const RGB2& e = picture.info->argbColor[i];
      Rgb want = c.takes_default ? Rgb{pcx_default_palette[3 * i], pcx_default_palette[3 * i + 1],
                                       pcx_default_palette[3 * i + 2]}
                                 : Rgb{0, 0, 0};
      EXPECT_EQ((Rgb{e.bRed, e.bGreen, e.bBlue}), want) << "entry " << i;
    }
  }
  // The table itself: 9 is light blue, 6 is (170, 170, 0).
  EXPECT_EQ((Rgb{pcx_default_palette[27], pcx_default_palette[28], pcx_default_palette[29]}), (Rgb{85, 85, 255}));
  EXPECT_EQ((Rgb{pcx_default_palette[18], pcx_default_palette[19], pcx_default_palette[20]}), (Rgb{170, 170, 0}));
}

TEST_F(PcxRead, MonochromeAllBlackPaletteTakesTheFirstTwoDefaultEntries) {
  PcxFields s;
  s.version = 2;
  s.bits_per_pixel = 1;
  s.width = 8;
  ASSERT_EQ(load(pcx_file(s, pcx_literal({0x0F}))), 1);
  EXPECT_EQ(picture.info->hdr.cclrUsed, 2u);
  // Pixel 7 is the lowest bit of 0x0F, so its index is 1 and it shows the second default entry.
  EXPECT_EQ(picture_pixel(7, 0), (Rgb{0, 0, 170}));
  EXPECT_EQ(picture.info->argbColor[2].bRed, 0);  // entries past the count untouched
}

TEST_F(PcxRead, AllBlackBlockIsRefused) {
  PcxFields s;
  s.width = 2;
  // A black palette that a 1-bit picture of version 5 would replace with the default makes an
  // 8-bit one fail with a message.
  EXPECT_EQ(load(pcx_file(s, pcx_literal({1, 2}), Bytes(768, 0))), 0);
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(last_message(), "256-color PCX files with no palette are not supported yet");
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_ERROR_STYLE);
  // Version 3 keeps the black block.
  reset_picture();
  s.version = 3;
  EXPECT_EQ(load(pcx_file(s, pcx_literal({1, 2}), Bytes(768, 0))), 1) << last_message();
}

// ---------------------------------------------------------------- run-length stream

TEST_F(PcxRead, UnitOfCountZeroProducesNothing) {
  PcxFields s;
  s.width = 3;
  s.version = 3;
  // The value byte after a count of zero must still be consumed. If it were not, 0x55 would become
  // the first pixel and push the others along.
  ASSERT_EQ(load(pcx_file(s, cat({{0xC0, 0x55}, {0x01, 0x02, 0x03}}))), 1);
  EXPECT_EQ(index_row(0), (Bytes{1, 2, 3}));
}

TEST_F(PcxRead, RunCarriesOnIntoTheNextPlaneLineAndRow) {
  // Four planes of 40 bytes: 63 bytes of 0xFF fill plane 0 and 23 bytes of
  // plane 1; the stream goes on with zeros into the second row.
  PcxFields s;
  s.version = 3;
  s.bits_per_pixel = 1;
  s.planes = 4;
  s.width = 320;
  s.height = 2;
  // The first three runs hold 63 + 63 + 34 = 160 bytes, exactly four lines of 40, so the last run
  // starts row 1. In each row 23 bytes of plane 1 are set, which covers 23 * 8 = 184 pixels: the
  // value is 3 up to there and 1 after it. In row 1, 0xF0 sets only the first four pixels of every
  // eight.
  Bytes data = cat({pcx_run(0xFF, 63), pcx_run(0x00, 63), pcx_run(0x00, 34), pcx_run(0xF0, 63)});
  ASSERT_EQ(load(pcx_file(s, data)), 1) << last_message();
  const uint8_t* row0 = picture_row(0);
  for (uint32_t x = 0; x < 320; ++x) ASSERT_EQ(row0[x], x < 184 ? 3 : 1) << x;
  const uint8_t* row1 = picture_row(1);
  for (uint32_t x = 0; x < 320; ++x) ASSERT_EQ(row1[x], x % 8 < 4 ? (x < 184 ? 3 : 1) : 0) << x;
}

TEST_F(PcxRead, UnitsRunningPastTheLastRowAreDropped) {
  PcxFields s;
  s.width = 4;
  s.height = 2;
  s.version = 3;
  // 63 bytes for 8 and then more data: nothing lands outside the picture.
  Bytes data = cat({pcx_run(9, 63), pcx_run(7, 63), pcx_literal(Bytes(300, 5))});
  ASSERT_EQ(load(pcx_file(s, data)), 1) << last_message();
  EXPECT_EQ(index_row(0), (Bytes{9, 9, 9, 9}));
  EXPECT_EQ(index_row(1), (Bytes{9, 9, 9, 9}));
  // The spare row after the image stays clear.
  const uint8_t* spare = picture.pixels + size_t{picture.stride} * picture.height;
  for (uint32_t i = 0; i < picture.stride; ++i) EXPECT_EQ(spare[i], 0);
}

TEST_F(PcxRead, TruncatedFileLoadsQuietlyWithBlackRows) {
  PcxFields s;
  s.width = 6;
  s.height = 4;
  s.version = 3;
  // One and a half rows, and a count byte without its value.
  Bytes data = cat({pcx_literal({1, 2, 3, 4, 5, 6, 7, 8, 9}), {0xC5}});
  ASSERT_EQ(load(pcx_file(s, data)), 1);
  EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
  EXPECT_FALSE(load_failed);
  EXPECT_EQ(index_row(0), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(index_row(1), (Bytes{7, 8, 9, 0, 0, 0}));
  EXPECT_EQ(index_row(2), Bytes(6, 0));
  EXPECT_EQ(index_row(3), Bytes(6, 0));
  // A header alone gives an all-black picture.
  reset_picture();
  ASSERT_EQ(load(pcx_header_bytes(s)), 1);
  EXPECT_EQ(index_row(0), Bytes(6, 0));
}

TEST_F(PcxRead, TwentyFourBitPadByteOfEachPlaneLineIsDropped) {
  PcxFields s;
  s.planes = 3;
  s.width = 3;
  s.height = 2;
  s.bytes_per_line = 4;
  // Red, green, blue lines of 3 samples and a pad byte 0x99; the second
  // row is one run of 12 bytes 0x40 crossing all three lines.
  Bytes data = cat({pcx_literal({10, 11, 12, 0x99, 20, 21, 22, 0x99, 30, 31, 32, 0x99}), pcx_run(0x40, 12)});
  JobRequest req = request(pcx_file(s, data));
  req.eight_bit = false;
  ASSERT_EQ(load_pcx(req), 1) << last_message();
  EXPECT_EQ(picture.info->hdr.cBitCount, 24u);
  // Pixel x takes sample x from each of the three lines. If the pad bytes were kept, 0x99 would
  // shift the green and blue lines.
  EXPECT_EQ(picture_pixel(0, 0), (Rgb{10, 20, 30}));
  EXPECT_EQ(picture_pixel(2, 0), (Rgb{12, 22, 32}));
  for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(picture_pixel(x, 1), (Rgb{0x40, 0x40, 0x40}));
}

TEST_F(PcxRead, TwentyFourBitFileEndingEarlyFailsInThePipeline) {
  PcxFields s;
  s.planes = 3;
  s.width = 4;
  s.height = 3;
  // Three rows of 3 * 4 bytes need 36, so the data ends inside the second row. Palette pictures
  // load quietly with black rows in that case; a 24-bit load fails with a message.
  JobRequest req = request(pcx_file(s, pcx_literal(Bytes(20, 1))));
  req.eight_bit = false;
  EXPECT_EQ(load_pcx(req), 0);
  EXPECT_TRUE(load_failed);
  EXPECT_EQ(last_message(), "Premature EOF in .PCX file!");
}

// ---------------------------------------------------------------- progress, cancel

TEST_F(PcxRead, ReportsProgressAndStopsOnCancel) {
  PcxFields s;
  s.width = 200;
  s.height = 200;
  s.version = 3;
  // The 40000 bytes fill 200 rows of 200, so the file is complete and the failed second load can
  // come only from the cancel.
  const Bytes file = pcx_file(s, pcx_literal(Bytes(40000, 3)));
  ASSERT_EQ(load(file), 1);
  ASSERT_GE(fake_worker.percents.size(), 5u);
  for (size_t i = 1; i < fake_worker.percents.size(); ++i)
    EXPECT_GE(fake_worker.percents[i], fake_worker.percents[i - 1]);
  EXPECT_LE(fake_worker.percents.back(), 100);

  reset_picture();
  fake_worker.cancel_after_reports = 2;
  EXPECT_EQ(load(file), 0);
  // The load must end at the report that cancels it: one more report would make the count 3. A
  // cancel is not an error, so no message may appear either.
  EXPECT_EQ(fake_worker.percents.size(), 2u);
  EXPECT_TRUE(fake_worker.messages.empty());
}

TEST_F(PcxRead, CancelDuringATwentyFourBitLoadFailsQuietly) {
  PcxFields s;
  s.planes = 3;
  s.width = 50;
  s.height = 50;
  // All 7500 bytes of the picture are present, so a premature end cannot be what stops this load.
  JobRequest req = request(pcx_file(s, pcx_literal(Bytes(size_t{3} * 50 * 50, 0x21))));
  req.eight_bit = false;
  fake_worker.cancel_after_reports = 3;
  EXPECT_EQ(load_pcx(req), 0);
  EXPECT_TRUE(load_failed);
  EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
  EXPECT_EQ(fake_worker.percents.size(), 3u);
}

// ---------------------------------------------------------------- broken files

struct BrokenCase {
  const char* name;
  Bytes file;
  const char* message;
};

// Starts from a file whose four data bytes fill a 2 x 2 picture of one plane, then changes one
// header byte. Offset 0 is the manufacturer, 65 the planes and 66 the low byte of bytes per line;
// the high byte is already 0 for these narrow pictures, so clearing the low one makes the field 0.
Bytes with_header_field(const PcxFields& s, size_t offset, uint8_t value) {
  Bytes b = pcx_file(s, pcx_literal({1, 2, 3, 4}));
  b[offset] = value;
  return b;
}

TEST_F(PcxRead, BrokenFilesGiveTheirMessageAndFail) {
  PcxFields s;
  s.width = 2;
  s.height = 2;
  PcxFields rgb = s;
  rgb.planes = 3;
  PcxFields huge = s;
  // 30000 x 30000 is 900 million bytes at 8 bits and 2.7 billion at 24. The files are headers
  // without data, so the size must be refused from the header alone.
  huge.width = 30000;
  huge.height = 30000;
  PcxFields huge_rgb = huge;
  huge_rgb.planes = 3;
  // The 127-byte file is one byte short of a header. It is filled with 0x0A, the valid
  // manufacturer byte, so only its length can make it fail.
  const BrokenCase cases[] = {
      {"empty", {}, "Unable to read .PCX header!"},
      {"short header", Bytes(127, 0x0A), "Unable to read .PCX header!"},
      {"wrong manufacturer", with_header_field(s, 0, 0x0B), "Not a .PCX file!"},
      {"bytes per line 0", with_header_field(s, 66, 0), "Invalid .PCX header!"},
      {"planes 0", with_header_field(s, 65, 0), "Invalid .PCX header!"},
      {"huge", pcx_file(huge, {}), MSG_PICTURE_TOO_LARGE},
      {"24-bit bytes per line 0", with_header_field(rgb, 66, 0), "Invalid .PCX header!"},
      {"24-bit huge", pcx_file(huge_rgb, {}), MSG_PICTURE_TOO_LARGE},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_picture();
    EXPECT_EQ(load(c.file), 0);
    // Exactly one message: a caller that reported the same failure again would show up here.
    ASSERT_EQ(fake_worker.messages.size(), 1u);
    EXPECT_EQ(last_message(), c.message);
  }
}

TEST_F(PcxRead, TwentyFourBitModuleChecksTheHeaderItself) {
  PcxFields rgb;
  rgb.planes = 3;
  const BrokenCase cases[] = {
      {"short header", Bytes(100, 0x0A), "Unable to read .PCX header!"},
      {"wrong manufacturer", with_header_field(rgb, 0, 0x05), "Not a .PCX file!"},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset_picture();
    JobRequest req = request(c.file);
    req.eight_bit = false;
    // Calls convert_file directly, without load_pcx in front, so a header check made only by
    // load_pcx would not be enough to pass.
    EXPECT_EQ(convert_file(req, 'p', CONVERT_LOAD, 0, 0), 0);
    EXPECT_TRUE(load_failed);
    EXPECT_EQ(last_message(), c.message);
  }
}

TEST_F(PcxRead, MissingFileCannotBeOpened) {
  EXPECT_EQ(load_pcx(job(dir.file("missing.pcx"))), 0);
  EXPECT_EQ(last_message(), "Can't open input file!");
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_ERROR_STYLE);
}

TEST_F(PcxRead, MalformedFixturesFailOrLoadWithoutCrashing) {
  for (const auto& entry : std::filesystem::directory_iterator(kFixtures + "malformed")) {
    if (entry.path().extension() != ".pcx") continue;
    SCOPED_TRACE(entry.path().filename().string());
    reset_picture();
    JobRequest req = job(entry.path().string());
    int ok = load_pcx(req);
    // Either outcome is accepted, but not a silent one: a success must leave pixels and a failure
    // must leave a message.
    if (ok) {
      ASSERT_NE(picture.pixels, nullptr);
    } else {
      EXPECT_FALSE(fake_worker.messages.empty());
    }
  }
}

}  // namespace

namespace {

// The line decoder against a plain unit-by-unit decode of the same stream,
// with stream buffers small enough that count bytes and their values fall
// on either side of a refill.
TEST(PcxLineDecoder, MatchesTheUnitStreamAcrossRefills) {
  // The fixed seed makes each run of the test try the same streams, so a failing trial can be
  // repeated.
  std::mt19937 rng(11);
  for (int trial = 0; trial < 60; ++trial) {
    // The number of samples runs from 0 to bpl + 4, so lines are cut short in some trials and in
    // others hold fewer bytes than the caller asks for.
    const uint32_t bpl = 1 + uint32_t(rng() % 90), samples = uint32_t(rng() % (bpl + 5)),
                   lines = 1 + uint32_t(rng() % 6);
    Bytes stream;
    // Here i counts decoded bytes, not stream bytes. The last run may go past the final line, and
    // a count of 0 adds two stream bytes without moving i.
    for (uint32_t i = 0; i < lines * bpl;) {
      if (rng() % 3 == 0) {
        const uint32_t n = rng() % 64;  // runs cross lines; count 0 too
        stream.push_back(static_cast<uint8_t>(0xC0 + n));
        stream.push_back(static_cast<uint8_t>(rng()));
        i += n;
      } else {
        // A single byte must stay below 0xC0, since from there on it would be read as a count.
        stream.push_back(static_cast<uint8_t>(rng() % 0xC0));
        ++i;
      }
    }
    Bytes flat;
    for (size_t i = 0; i < stream.size(); ++i) {
      if (stream[i] >= 0xC0) {
        // The low six bits are the count: 0xC5 inserts its value byte five times, and 0xC0 inserts
        // nothing. The extra ++i steps over the value byte.
        flat.insert(flat.end(), stream[i] & 0x3F, stream[i + 1]);
        ++i;
      } else {
        flat.push_back(stream[i]);
      }
    }
    for (size_t capacity : std::initializer_list<size_t>{1, 2, 3, 7, 4096}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + ", buffer " + std::to_string(capacity));
      // The stream object reads straight from the vector's storage, so the vector must stay alive
      // and unchanged until fclose.
      FILE* f = fmemopen(stream.data(), stream.size(), "rb");
      ASSERT_NE(f, nullptr);
      ByteSource s;
      s.attach(f, capacity);
      // Declared outside the loop because it carries the rest of a run from one line to the next.
      // With 40 bytes per line, a run of 60 leaves 20 for the following line, and a fresh object
      // would lose them.
      PcxRun run;
      for (uint32_t line = 0; line < lines; ++line) {
        // The fill value and the extra byte show any write beyond min(samples, bpl), even when
        // samples is 0.
        Bytes dst(samples + 1, 0xEE);
        ASSERT_TRUE(decode_pcx_line(s, run, dst.data(), samples, bpl)) << "line " << line;
        const uint32_t kept = std::min(samples, bpl);
        ASSERT_EQ(Bytes(dst.begin(), dst.begin() + kept),
                  Bytes(flat.begin() + static_cast<long>(line) * bpl,
                        flat.begin() + static_cast<long>(line) * bpl + kept));
        for (size_t i = kept; i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xEE) << "wrote past " << kept;
      }
      Bytes dst(bpl + 1);
      // The last run can overshoot far enough to supply one more whole line: with 10 bytes per
      // line and one line, 9 bytes and a run of 63 give 72. Decoding would then rightly succeed,
      // so the end of the stream is checked only when less than a full line remains.
      if (flat.size() < (lines + 1) * size_t{bpl}) {
        EXPECT_FALSE(decode_pcx_line(s, run, dst.data(), bpl, bpl)) << "the stream has ended";
      }
      std::fclose(f);
    }
  }
}

}  // namespace
