// Targa reader through the loader's route for code 50: files of other tools,
// 16-bit pixels, run-length packets across rows, row order, the palette
// path, refusals and broken files, spilling, progress and cancel.
#include <gtest/gtest.h>

#include <filesystem>

#include "codec/codec.h"
#include "formats/pipeline.h"
#include "formats/targa/targa.h"
#include "tests/targa/targa_files.h"

namespace {

const std::string kFixtures = std::string(LUMIVU_FIXTURES) + "/targa/";

struct FixtureCase {
  const char* file;
  const char* source;
  int type;  // image type in the header
  int bits;  // picture bit count when loaded without the 8-bit option
};

constexpr FixtureCase kFixtureCases[] = {
    {"im_type1.tga", "src_color.ppm", 1, 8},
    {"im_type9.tga", "src_color.ppm", 9, 24},
    {"im_type9_top.tga", "src_color.ppm", 9, 24},
    {"im_type2.tga", "src_color.ppm", 2, 24},
    {"im_type2_top.tga", "src_color.ppm", 2, 24},
    {"im_type10.tga", "src_color.ppm", 10, 24},
    {"im_type10_top.tga", "src_color.ppm", 10, 24},
    {"im_type3.tga", "src_gray.ppm", 3, 8},
    {"im_type3_top.tga", "src_gray.ppm", 3, 8},
    {"im_type11.tga", "src_gray.ppm", 11, 24},
    {"im_32.tga", "src_color.ppm", 2, 24},
    {"im_32_rle_top.tga", "src_color.ppm", 10, 24},
    {"im_16.tga", "src_16.ppm", 2, 24},
    {"im_16_rle_top.tga", "src_16.ppm", 10, 24},
    {"pam_type1.tga", "src_color.ppm", 1, 8},
    {"pam_type9.tga", "src_color.ppm", 9, 24},
    {"pam_type2.tga", "src_color.ppm", 2, 24},
    {"pam_type10.tga", "src_color.ppm", 10, 24},
    {"pam_type3.tga", "src_gray.ppm", 3, 8},
    {"pam_type11.tga", "src_gray.ppm", 11, 24},
};

// The three routes a file other than uncompressed mapped or grayscale can
// take: decoded straight into a 24-bit picture, or through the module
// pipeline into a 24-bit or a quantized 8-bit picture.
enum Route { ROUTE_DIRECT, ROUTE_PIPELINE_24, ROUTE_PIPELINE_8 };
constexpr Route kRoutes[] = {ROUTE_DIRECT, ROUTE_PIPELINE_24, ROUTE_PIPELINE_8};

class TargaRead : public TargaTest {
 protected:
  int load_by_route(const Bytes& file, Route route) {
    JobRequest r = memory_request(file, route == ROUTE_PIPELINE_8);
    if (route == ROUTE_DIRECT) return load_targa(r);
    return convert_file(r, 't', CONVERT_LOAD, route == ROUTE_PIPELINE_8, 0);
  }
};

TEST_F(TargaRead, FilesOfOtherToolsLoadToTheirSourcePixels) {
  for (const FixtureCase& c : kFixtureCases) {
    SCOPED_TRACE(c.file);
    reset_picture();
    const std::string path = kFixtures + c.file;
    ASSERT_EQ(read_file(path).at(2), c.type);
    ASSERT_EQ(load_dispatch(path_request(path, false)), 1) << last_message();
    EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
    PnmImage src = read_plain_pnm(kFixtures + c.source);
    ASSERT_EQ(picture.width, static_cast<uint32_t>(src.width));
    ASSERT_EQ(picture.height, static_cast<uint32_t>(src.height));
    EXPECT_EQ(picture.info->hdr.cBitCount, c.bits);
    EXPECT_EQ(picture.stride, picture_stride(picture.width, uint32_t(c.bits)));
    EXPECT_EQ(picture.color_count, c.bits == 24 ? COLORS_24_BIT : 256u);
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x)
        ASSERT_EQ(picture_rgb(uint32_t(x), uint32_t(y)), src.at(x, y)) << "x " << x << " y " << y;
  }
}

// With the 8-bit option, mapped and grayscale files keep their exact
// colours (own palette or gray steps); colour files are quantized to the
// 8 x 8 x 4 cube, so each pixel lies within half a cube step.
TEST_F(TargaRead, EightBitOptionQuantizesColourFilesOnly) {
  for (const FixtureCase& c : kFixtureCases) {
    SCOPED_TRACE(c.file);
    reset_picture();
    ASSERT_EQ(load_dispatch(path_request(kFixtures + c.file, true)), 1) << last_message();
    EXPECT_EQ(picture.info->hdr.cBitCount, 8);
    PnmImage src = read_plain_pnm(kFixtures + c.source);
    const bool exact = c.type == 1 || c.type == 3 || c.type == 11;
    for (int y = 0; y < src.height; ++y)
      for (int x = 0; x < src.width; ++x) {
        Rgb got = picture_rgb(uint32_t(x), uint32_t(y)), want = src.at(x, y);
        if (exact) {
          ASSERT_EQ(got, want) << "x " << x << " y " << y;
        } else {
          ASSERT_LE(std::abs(got.r - want.r), 19) << "x " << x << " y " << y;
          ASSERT_LE(std::abs(got.g - want.g), 19) << "x " << x << " y " << y;
          ASSERT_LE(std::abs(got.b - want.b), 43) << "x " << x << " y " << y;
        }
      }
  }
}

TEST_F(TargaRead, PalettePathKeepsTheFileIndexesAndMap) {
  // netpbm's file: a 9-byte ID field, a 12-entry map, bottom-up indexes.
  const Bytes file = read_file(kFixtures + "pam_type1.tga");
  ASSERT_EQ(load_dispatch(path_request(kFixtures + "pam_type1.tga", false)), 1);
  const size_t map_at = 18 + file[0];
  const size_t pixels_at = map_at + size_t{12} * 3;
  for (size_t i = 0; i < 256; ++i) {
    const RGB2& e = picture.info->argbColor[i];
    if (i < 12) {
      EXPECT_EQ(e.bBlue, file[map_at + 3 * i]) << i;
      EXPECT_EQ(e.bGreen, file[map_at + 3 * i + 1]) << i;
      EXPECT_EQ(e.bRed, file[map_at + 3 * i + 2]) << i;
    } else {
      EXPECT_EQ(Rgb({e.bRed, e.bGreen, e.bBlue}), Rgb({0, 0, 0})) << i;
    }
  }
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 7; ++x)
      ASSERT_EQ(picture_row(y)[x], file[pixels_at + size_t{4 - y} * 7 + x]) << x << "," << y;
}

TEST_F(TargaRead, SixteenEntryMapLoadsAsIndexesOrIsQuantizedWhenRunLength) {
  Bytes map;
  for (int i = 0; i < 16; ++i) {
    map.push_back(static_cast<uint8_t>(i * 16));  // blue
    map.push_back(0);
    map.push_back(static_cast<uint8_t>(255 - i * 16));  // red
  }
  TgaHeader h{.map_type = 1,
              .type = 1,
              .map_length = 16,
              .map_bits = 24,
              .width = 4,
              .height = 1,
              .depth = 8,
              .descriptor = 0x20};
  Bytes body = map;
  for (uint8_t v : std::initializer_list<uint8_t>{0, 5, 15, 200}) body.push_back(v);  // 200: past the map
  ASSERT_EQ(load(make_tga(h, body), false), 1) << last_message();
  EXPECT_EQ(picture.info->hdr.cBitCount, 8);
  EXPECT_EQ((Bytes(picture_row(0), picture_row(0) + 4)), (Bytes{0, 5, 15, 200}));
  EXPECT_EQ(picture.info->argbColor[5].bRed, 255 - 80);
  EXPECT_EQ(picture.info->argbColor[5].bBlue, 80);
  EXPECT_EQ(picture_rgb(3, 0), Rgb({0, 0, 0}));

  // The run-length form goes through the colour map to RGB.
  h.type = 9;
  Bytes rle = map;
  rle.push_back(0x03);  // four literal pixels
  for (uint8_t v : std::initializer_list<uint8_t>{0, 5, 15, 200}) rle.push_back(v);
  reset_picture();
  ASSERT_EQ(load(make_tga(h, rle), false), 1) << last_message();
  EXPECT_EQ(picture.info->hdr.cBitCount, 24);
  EXPECT_EQ(picture_colours(), (std::vector<Rgb>{{255, 0, 0}, {175, 0, 80}, {15, 0, 240}, {0, 0, 0}}));
  // ... and is quantized to the cube with the 8-bit option.
  reset_picture();
  ASSERT_EQ(load(make_tga(h, rle), true), 1) << last_message();
  EXPECT_EQ(picture.info->hdr.cBitCount, 8);
  EXPECT_EQ(picture_rgb(0, 0), Rgb({255, 0, 0}));
  EXPECT_EQ(picture_rgb(3, 0), Rgb({0, 0, 0}));
  EXPECT_NE(picture.info->argbColor[5].bRed, 255 - 80);  // the cube, not the file's map
}

// 16-bit pixels: five bits each of red, green and blue, bit 15 ignored.
TEST_F(TargaRead, SixteenBitPixelsAndTheirFifteenBitName) {
  const Bytes pixels = {0xFF, 0x7F, 0x00, 0x80, 0x01, 0x00, 0x00, 0x7C, 0xE0, 0x83};
  const std::vector<Rgb> want = {{255, 255, 255}, {0, 0, 0}, {0, 0, 8}, {255, 0, 0}, {0, 255, 0}};
  for (uint8_t depth : std::initializer_list<uint8_t>{16, 15}) {
    for (Route route : {ROUTE_DIRECT, ROUTE_PIPELINE_24}) {
      SCOPED_TRACE(testing::Message() << "depth " << int(depth) << " route " << route);
      reset_picture();
      TgaHeader h{.type = 2, .width = 5, .height = 1, .depth = depth};
      ASSERT_EQ(load_by_route(make_tga(h, pixels), route), 1) << last_message();
      EXPECT_EQ(picture_colours(), want);
    }
  }
}

// Field value i gives i * 255 / 31: every step of the scale.
TEST_F(TargaRead, FiveBitFieldsScaleToEightBits) {
  constexpr int kScale[32] = {0,   8,   16,  24,  32,  41,  49,  57,  65,  74,  82,  90,  98,  106, 115, 123,
                              131, 139, 148, 156, 164, 172, 180, 189, 197, 205, 213, 222, 230, 238, 246, 255};
  Bytes pixels;
  for (unsigned i = 0; i < 32; ++i) {
    const unsigned v = (i << 10) | ((31 - i) << 5) | i;
    pixels.push_back(static_cast<uint8_t>(v & 0xFF));
    pixels.push_back(static_cast<uint8_t>(v >> 8));
  }
  ASSERT_EQ(load(make_tga({.type = 2, .width = 32, .height = 1, .depth = 16}, pixels)), 1);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(picture_rgb(i, 0), Rgb({kScale[i], kScale[31 - i], kScale[i]})) << i;
}

TEST_F(TargaRead, ThirtyTwoBitPixelsIgnoreTheFourthByte) {
  const Bytes pixels = {10, 20, 30, 0, 10, 20, 30, 255, 1, 2, 3, 77};
  for (Route route : kRoutes) {
    SCOPED_TRACE(route);
    reset_picture();
    ASSERT_EQ(load_by_route(make_tga({.type = 2, .width = 3, .height = 1, .depth = 32}, pixels), route), 1);
    if (route == ROUTE_PIPELINE_8) continue;  // quantized: only the equal pixels matter
    EXPECT_EQ(picture_colours(), (std::vector<Rgb>{{30, 20, 10}, {30, 20, 10}, {3, 2, 1}}));
  }
  EXPECT_EQ(picture_row(0)[0], picture_row(0)[1]);
}

// 3 x 2 pictures whose packets run over the end of the first stored row.
TEST_F(TargaRead, RunLengthPacketsContinueOnTheNextRow) {
  const Bytes red = {0, 0, 255}, green = {0, 255, 0}, blue = {255, 0, 0};
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  // A run of four red, then two literal pixels.
  const Bytes runs = cat({{0x83}, red, {0x01}, green, blue});
  // Five literal pixels, then a run of one.
  const Bytes literals = cat({{0x04}, red, green, blue, green, red, {0x80}, blue});
  struct Case {
    const Bytes* body;
    std::vector<Rgb> first_stored, second_stored;
  };
  const Case cases[] = {
      {&runs, {{255, 0, 0}, {255, 0, 0}, {255, 0, 0}}, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}},
      {&literals, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {{0, 255, 0}, {255, 0, 0}, {0, 0, 255}}},
  };
  for (const Case& c : cases) {
    for (uint8_t descriptor : std::initializer_list<uint8_t>{0x00, 0x20}) {
      for (Route route : kRoutes) {
        SCOPED_TRACE(testing::Message() << "descriptor " << int(descriptor) << " route " << route);
        reset_picture();
        TgaHeader h{.type = 10, .width = 3, .height = 2, .depth = 24, .descriptor = descriptor};
        ASSERT_EQ(load_by_route(make_tga(h, *c.body), route), 1) << last_message();
        // Top-down files store the top row first; bottom-up ones the bottom row.
        std::vector<Rgb> want = descriptor ? c.first_stored : c.second_stored;
        const std::vector<Rgb>& bottom = descriptor ? c.second_stored : c.first_stored;
        want.insert(want.end(), bottom.begin(), bottom.end());
        EXPECT_EQ(picture_colours(), want);  // primaries are cube colours
      }
    }
  }
}

TEST_F(TargaRead, DescriptorBitFiveChoosesTheRowOrder) {
  const Bytes body = {1, 1, 1, 2, 2, 2, 3, 3, 3};  // three stored rows of one pixel
  for (uint8_t type : std::initializer_list<uint8_t>{2, 3}) {
    for (uint8_t descriptor : std::initializer_list<uint8_t>{0x00, 0x20}) {
      SCOPED_TRACE(testing::Message() << "type " << int(type) << " descriptor " << int(descriptor));
      reset_picture();
      TgaHeader h{
          .type = type, .width = 1, .height = 3, .depth = uint8_t(type == 2 ? 24 : 8), .descriptor = descriptor};
      const Bytes file = make_tga(h, type == 2 ? body : Bytes{1, 2, 3});
      ASSERT_EQ(load(file), 1) << last_message();
      const std::vector<Rgb> top_first = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
      const std::vector<Rgb> bottom_first = {{3, 3, 3}, {2, 2, 2}, {1, 1, 1}};
      EXPECT_EQ(picture_colours(), descriptor ? top_first : bottom_first);
    }
  }
}

// The direct 24-bit load gives exactly the pipeline's picture, bytes and all.
TEST_F(TargaRead, DirectLoadMatchesThePipeline) {
  std::vector<Bytes> files;
  for (const FixtureCase& c : kFixtureCases) files.push_back(read_file(kFixtures + c.file));
  // Odd widths (row padding), 16-bit, a truncated body and a run crossing rows.
  Bytes noise;
  for (int i = 0; i < 5 * 3 * 3; ++i) noise.push_back(static_cast<uint8_t>(i * 37 + 11));
  files.push_back(make_tga({.type = 2, .width = 5, .height = 3, .depth = 24}, noise));
  files.push_back(make_tga({.type = 2, .width = 5, .height = 3, .depth = 16, .descriptor = 0x20},
                           Bytes(noise.begin(), noise.begin() + 30)));
  files.push_back(
      make_tga({.type = 2, .width = 5, .height = 3, .depth = 24}, Bytes(noise.begin(), noise.begin() + 20)));
  files.push_back(make_tga({.type = 11, .width = 3, .height = 3, .depth = 8}, {0x88, 9, 0x02, 1, 2, 3}));
  // Tall raw files, read in bands of several rows: unpadded (4 pixels) and
  // padded (3 pixels) rows, both row orders, 16 and 24 bits, a short body.
  Bytes tall;
  for (int i = 0; i < 4 * 300 * 3; ++i) tall.push_back(static_cast<uint8_t>(i * 7 + i / 97));
  for (uint8_t descriptor : std::initializer_list<uint8_t>{0x00, 0x20}) {
    files.push_back(make_tga({.type = 2, .width = 4, .height = 300, .depth = 24, .descriptor = descriptor}, tall));
    files.push_back(make_tga({.type = 2, .width = 3, .height = 300, .depth = 24, .descriptor = descriptor}, tall));
    files.push_back(make_tga({.type = 2, .width = 5, .height = 250, .depth = 16, .descriptor = descriptor}, tall));
    files.push_back(make_tga({.type = 2, .width = 4, .height = 400, .depth = 24, .descriptor = descriptor}, tall));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    reset_picture();
    ASSERT_EQ(load_by_route(files[i], ROUTE_PIPELINE_24), 1) << last_message();
    const Bytes piped = picture_bytes();
    const uint32_t bits = picture.info->hdr.cBitCount;
    reset_picture();
    ASSERT_EQ(load_by_route(files[i], ROUTE_DIRECT), 1) << last_message();
    EXPECT_EQ(picture.info->hdr.cBitCount, bits);
    EXPECT_EQ(picture_bytes(), piped);
  }
}

// A file that ends inside the pixel data loads; the missing bytes read as 255.
TEST_F(TargaRead, MissingPixelBytesReadAsWhite) {
  // Bottom-up 2 x 2: one and two thirds pixels of data.
  const Bytes file = make_tga({.type = 2, .width = 2, .height = 2, .depth = 24}, {1, 2, 3, 4, 5});
  for (Route route : {ROUTE_DIRECT, ROUTE_PIPELINE_24}) {
    reset_picture();
    ASSERT_EQ(load_by_route(file, route), 1) << last_message();
    EXPECT_TRUE(fake_worker.messages.empty());
    EXPECT_EQ(picture_colours(), (std::vector<Rgb>{{255, 255, 255}, {255, 255, 255}, {3, 2, 1}, {255, 5, 4}}));
  }
  // A literal packet cut short, and a grayscale file through the palette path.
  reset_picture();
  ASSERT_EQ(load(make_tga({.type = 10, .width = 2, .height = 1, .depth = 24}, {0x01, 1, 2, 3})), 1);
  EXPECT_EQ(picture_colours(), (std::vector<Rgb>{{3, 2, 1}, {255, 255, 255}}));
  reset_picture();
  ASSERT_EQ(load(make_tga({.type = 3, .width = 3, .height = 1, .depth = 8, .descriptor = 0x20}, {9})), 1);
  EXPECT_EQ((Bytes(picture_row(0), picture_row(0) + 3)), (Bytes{9, 255, 255}));
}

struct RefusalCase {
  const char* what;
  Bytes file;
  const char* message;
};

std::vector<RefusalCase> refusal_cases() {
  const Bytes map2 = {1, 2, 3, 4, 5, 6};
  return {
      {"colour-map type 2", make_tga({.map_type = 2, .type = 2}, {1, 2, 3}), "Invalid or unsupported Targa file"},
      {"12-bit pixels", make_tga({.type = 2, .depth = 12}, {1, 2}), "Invalid or unsupported Targa file"},
      {"40-bit pixels", make_tga({.type = 2, .depth = 40}, {1, 2, 3, 4, 5}), "Invalid or unsupported Targa file"},
      {"0-bit pixels", make_tga({.type = 2, .depth = 0}), "Invalid or unsupported Targa file"},
      {"interlaced (bit 6)", make_tga({.type = 2, .descriptor = 0x40}, {1, 2, 3}),
       "Invalid or unsupported Targa file"},
      {"interlaced (bit 7)", make_tga({.type = 3, .depth = 8, .descriptor = 0x80}, {1}),
       "Invalid or unsupported Targa file"},
      {"mapped 16-bit pixels",
       make_tga({.map_type = 1, .type = 1, .map_length = 2, .map_bits = 24, .depth = 16}, map2),
       "Invalid or unsupported Targa file"},
      {"mapped without a map type", make_tga({.type = 9, .depth = 8}, {0, 1}),
       "Invalid or unsupported Targa file"},
      {"mapped with an empty map", make_tga({.map_type = 1, .type = 1, .depth = 8}, {0}),
       "Invalid or unsupported Targa file"},
      {"true-colour 8-bit pixels", make_tga({.type = 10, .depth = 8}, {0, 1}),
       "Invalid or unsupported Targa file"},
      {"grayscale 16-bit pixels", make_tga({.type = 3, .depth = 16}, {1, 2}), "Invalid or unsupported Targa file"},
      {"image type 5", make_tga({.type = 5, .depth = 8}, {1}), "Invalid or unsupported Targa file"},
      {"image type 32", make_tga({.type = 32, .depth = 8}, {1}), "Invalid or unsupported Targa file"},
      {"zero width", make_tga({.type = 2, .width = 0}), "Invalid or unsupported Targa file"},
      {"zero height", make_tga({.type = 3, .height = 0, .depth = 8}), "Invalid or unsupported Targa file"},
      {"257-entry map",
       make_tga({.map_type = 1, .type = 1, .map_length = 257, .map_bits = 24, .depth = 8}, Bytes(257 * 3 + 1, 0)),
       "Colormap too large"},
      {"map from index 1",
       make_tga({.map_type = 1, .type = 1, .map_first = 1, .map_length = 2, .map_bits = 24, .depth = 8}, map2),
       "Colormap too large"},
      {"16-bit map entries",
       make_tga({.map_type = 1, .type = 9, .map_length = 2, .map_bits = 16, .depth = 8}, {1, 2, 3, 4, 0x00, 0}),
       "Unsupported Targa colormap format"},
      {"24-bit map on a true-colour file read, 32-bit refused",
       make_tga({.map_type = 1, .type = 2, .map_length = 1, .map_bits = 32}, {1, 2, 3, 4, 5, 6, 7}),
       "Unsupported Targa colormap format"},
      {"ID field past the end", make_tga({.id_length = 20, .type = 2}, {1, 2, 3}), "Premature EOF in Targa file"},
      {"map past the end", make_tga({.map_type = 1, .type = 1, .map_length = 4, .map_bits = 24, .depth = 8}, map2),
       "Premature EOF in Targa file"},
      {"packet header past the end", make_tga({.type = 10, .width = 2, .height = 1}, {0x80, 1, 2, 3}),
       "Premature EOF in Targa file"},
      {"packet header past the end of a grayscale file",
       make_tga({.type = 11, .width = 4, .height = 4, .depth = 8}, {0x81, 7}), "Premature EOF in Targa file"},
      {"65535 x 65535 pixels", make_tga({.type = 2, .width = 65535, .height = 65535}),
       "The image is too large to load."},
      {"65535 x 65535 mapped pixels",
       make_tga({.map_type = 1,
                 .type = 1,
                 .map_length = 2,
                 .map_bits = 24,
                 .width = 65535,
                 .height = 65535,
                 .depth = 8},
                map2),
       "The image is too large to load."},
  };
}

// Each broken file gives its message once (the warning box of fatal codec
// errors) and fails the load (the loader then frees any partial picture),
// with and without the 8-bit option (palette path, direct load, pipeline).
TEST_F(TargaRead, BrokenFilesAreRefusedWithTheirMessage) {
  for (const RefusalCase& c : refusal_cases()) {
    for (bool eight_bit : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (eight_bit ? ", 8-bit" : ", 24-bit"));
      reset_picture();
      EXPECT_EQ(load(c.file, eight_bit), 0);
      EXPECT_TRUE(load_failed);
      ASSERT_EQ(message_texts(), std::vector<std::string>{c.message});
      EXPECT_EQ(fake_worker.messages[0].style, WORKER_WARNING_STYLE);
    }
  }
}

TEST_F(TargaRead, NetpbmFileWithSixteenBitMapIsRefused) {
  EXPECT_EQ(load_dispatch(path_request(kFixtures + "malformed/pam_cmap16.tga", false)), 0);
  EXPECT_EQ(message_texts(), std::vector<std::string>{"Unsupported Targa colormap format"});
}

// The loader asks the header's type byte first: files too short for a
// header and type 0 are not loaded.
TEST_F(TargaRead, ProbeRefusesShortFilesAndTypeZero) {
  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::string> messages;
  };
  Bytes seventeen = make_tga({.type = 2});
  seventeen.pop_back();
  const Case cases[] = {
      {"17 bytes", seventeen, {"Unexpected end of file!", "Unrecognized file format"}},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, {"Unexpected end of file!", "Unrecognized file format"}},
      {"type 0", make_tga({.type = 0}, {1, 2, 3}), {"Unrecognized file format"}},
  };
  for (const Case& c : cases) {
    for (bool eight_bit : {false, true}) {
      SCOPED_TRACE(c.what);
      reset_picture();
      EXPECT_EQ(probe_targa_type(memory_request(c.file, eight_bit)), 0);
      EXPECT_EQ(fake_worker.messages.size(), c.messages.size() - 1);
      fake_worker.messages.clear();
      EXPECT_EQ(load(c.file, eight_bit), 0);
      EXPECT_TRUE(load_failed);
      EXPECT_EQ(message_texts(), c.messages);
      for (const FakeMessage& m : fake_worker.messages) EXPECT_EQ(m.style, WORKER_ERROR_STYLE);
      EXPECT_EQ(picture.pixels, nullptr);
    }
  }
  reset_picture();
  EXPECT_EQ(probe_targa_type(path_request(dir.file("missing.tga"), false)), 0);
  EXPECT_EQ(message_texts(), std::vector<std::string>{"Could not open file!"});
  EXPECT_EQ(probe_targa_type(memory_request(make_tga({.type = 10}), false)), 10);
}

// A whole-image array larger than the memory allowed spills to temporary
// files, which are gone after the load; the picture is the same.
TEST_F(TargaRead, BottomUpPreloadSpillsToTemporaryFiles) {
  const int w = 64, h = 64;
  Bytes body;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      body.push_back(0x80);  // a run of one pixel
      for (int k : {x * 4, y * 4, x ^ y}) body.push_back(static_cast<uint8_t>(k));
    }
  const Bytes file = make_tga({.type = 10, .width = w, .height = h}, body);
  ASSERT_EQ(load_by_route(file, ROUTE_DIRECT), 1);
  const Bytes direct = picture_bytes();

  bool (*saved)(size_t*) = system_memory_query;
  system_memory_query = [](size_t* bytes) {
    *bytes = 2000;
    return true;
  };
  const int counter = temp_file_counter;
  reset_picture();
  const int ok = load_by_route(file, ROUTE_PIPELINE_24);
  system_memory_query = saved;
  ASSERT_EQ(ok, 1) << last_message();
  EXPECT_GT(temp_file_counter, counter);
  EXPECT_EQ(picture_bytes(), direct);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST_F(TargaRead, ProgressAndCancelOnEveryRoute) {
  // 50 rows: the direct load and the pipeline report on every row; the
  // palette path every 8 rows.
  const Bytes rgb = make_tga({.type = 2, .width = 2, .height = 50}, Bytes(size_t{2} * 50 * 3, 9));
  const Bytes gray = make_tga({.type = 3, .width = 2, .height = 50, .depth = 8}, Bytes(100, 9));
  ASSERT_EQ(load(rgb, false), 1);
  EXPECT_EQ(fake_worker.percents.size(), 50u);
  EXPECT_EQ(fake_worker.percents.back(), 98);
  reset_picture();
  ASSERT_EQ(load(gray, false), 1);
  EXPECT_EQ(fake_worker.percents, (std::vector<int>{0, 16, 32, 48, 64, 80, 96}));

  struct Case {
    const Bytes* file;
    bool eight_bit;
  };
  for (const Case& c : {Case{&rgb, false}, Case{&rgb, true}, Case{&gray, false}}) {
    SCOPED_TRACE(c.eight_bit);
    reset_picture();
    fake_worker.cancel_after_reports = 2;
    EXPECT_EQ(load(*c.file, c.eight_bit), 0);
    EXPECT_TRUE(load_failed);
    EXPECT_TRUE(fake_worker.messages.empty());
    EXPECT_EQ(fake_worker.percents.size(), 2u);
  }
}

// --info asks only for the picture's header: no pixel is read or allocated,
// so files whose pixel data is cut short give their size without a message.
TEST_F(TargaRead, HeaderOnlyLoadsReadNoPixels) {
  const Bytes map = {10, 20, 30, 40, 50, 60};
  struct Case {
    const char* what;
    Bytes file;
    bool eight_bit;
    uint32_t bits;
  };
  const Case cases[] = {
      {"run-length, 24-bit picture", make_tga({.type = 10, .width = 9, .height = 4}), false, 24},
      {"run-length, quantized", make_tga({.type = 10, .width = 9, .height = 4}), true, 8},
      {"mapped",
       make_tga({.map_type = 1, .type = 1, .map_length = 2, .map_bits = 24, .width = 9, .height = 4, .depth = 8},
                map),
       false, 8},
      {"grayscale", make_tga({.type = 3, .width = 9, .height = 4, .depth = 8}), true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_picture();
    JobRequest r = memory_request(c.file, c.eight_bit);
    r.header_only = true;
    ASSERT_EQ(load_dispatch(r), 1) << last_message();
    EXPECT_TRUE(fake_worker.messages.empty());
    EXPECT_EQ(picture.pixels, nullptr);
    EXPECT_EQ(picture.width, 9u);
    EXPECT_EQ(picture.height, 4u);
    EXPECT_EQ(picture.info->hdr.cBitCount, c.bits);
  }
  EXPECT_EQ(picture.info->argbColor[200].bRed, 200);  // the grayscale palette
  reset_picture();
  JobRequest mapped = memory_request(cases[2].file, false);
  mapped.header_only = true;
  ASSERT_EQ(load_dispatch(mapped), 1);
  EXPECT_EQ(picture.info->argbColor[1].bRed, 60);  // the file's map
  EXPECT_EQ(picture.info->argbColor[1].bBlue, 40);

  // The header's own faults are still found.
  reset_picture();
  JobRequest broken = memory_request(
      make_tga({.map_type = 1, .type = 1, .map_length = 4, .map_bits = 24, .depth = 8}, map), false);
  broken.header_only = true;
  EXPECT_EQ(load_dispatch(broken), 0);
  EXPECT_EQ(message_texts(), std::vector<std::string>{"Premature EOF in Targa file"});
}

}  // namespace
