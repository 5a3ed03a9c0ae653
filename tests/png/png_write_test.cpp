// PNG writer: 24-bit and 8-bit pictures read back by PIL and ImageMagick
// as the picture's own pixels, palette files of the fewest bits, the round
// trip through the reader, a full disk and a cancel.
#include <gtest/gtest.h>

#include <string>

#include "formats/format.h"
#include "formats/png/png.h"
#include "tests/bytes.h"
#include "tests/formats/bmp_builder.h"
#include "tests/formats/fake_worker.h"
#include "tests/pixels.h"

namespace {

// A picture of width x height: 24-bit with a pattern, or 8-bit using
// `colors` palette entries.
void make_picture(uint32_t width, uint32_t height, uint32_t bits, int colors = 256) {
  set_picture_geometry(width, height, bits);
  ASSERT_TRUE(allocate_picture_pixels());
  for (int i = 0; i < 256; ++i) {
    RGB2& e = picture.info->argbColor[i];
    e = {static_cast<BYTE>(i * 7), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 13 + 5), 0};
  }
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = picture_row(y);
    for (uint32_t x = 0; x < width; ++x) {
      if (bits == 8) {
        row[x] = static_cast<uint8_t>((x * 3 + y * 5) % static_cast<uint32_t>(colors));
      } else {
        uint8_t* p = row + size_t{3} * x;
        p[0] = static_cast<uint8_t>(x * 9 + y);
        p[1] = static_cast<uint8_t>(y * 17);
        p[2] = static_cast<uint8_t>(x ^ (y * 3));
      }
    }
  }
}

bool same_pixels(const RgbImage& a, const RgbImage& b) {
  return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

class PngWrite : public WorkerTest {
 protected:
  ScratchDir dir;
  int save(const std::string& path) {
    JobRequest r = job(path);
    r.format = FMT_PNG;
    return save_png(r);
  }
  // What PIL and ImageMagick decode from a file.
  RgbImage pil_pixels(const std::string& png) {
    const std::string ppm = png + ".pil.ppm";
    EXPECT_TRUE(run_tool(std::string(SYSTEM_PYTHON) + " -c \"from PIL import Image; Image.open('" + png +
                         "').convert('RGB').save('" + ppm + "')\""));
    return read_ppm(ppm);
  }
  RgbImage magick_pixels(const std::string& png) {
    const std::string ppm = png + ".im.ppm";
    EXPECT_TRUE(run_tool("convert-im6.q16 " + png + " -depth 8 ppm:" + ppm));
    return read_ppm(ppm);
  }
};

TEST_F(PngWrite, OthersDecodeThePicturesOwnPixels) {
  struct Case {
    uint32_t bits;
    int colors;
    int file_depth;  // IHDR bit depth
    int color_type;  // IHDR colour type: 2 RGB, 3 palette
  };
  const Case cases[] = {{24, 0, 8, 2}, {8, 2, 1, 3}, {8, 3, 2, 3}, {8, 16, 4, 3}, {8, 256, 8, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << "-bit, " << c.colors << " colours");
    reset_picture();
    make_picture(37, 23, c.bits, c.colors);
    const RgbImage want = picture_image();
    const std::string path = dir.file("out" + std::to_string(c.colors) + ".png");
    ASSERT_EQ(save(path), 1) << last_message();
    const Bytes file = read_file(path);
    ASSERT_GT(file.size(), 33u);
    EXPECT_EQ(file[24], c.file_depth);
    EXPECT_EQ(file[25], c.color_type);
    EXPECT_TRUE(same_pixels(pil_pixels(path), want)) << "PIL";
    EXPECT_TRUE(same_pixels(magick_pixels(path), want)) << "ImageMagick";

    // And back through the reader: the same bits, colours and indexes.
    auto index_rows = [] {
      std::vector<uint8_t> v;
      for (uint32_t y = 0; y < picture.height; ++y)
        v.insert(v.end(), picture_row(y), picture_row(y) + picture.width);
      return v;
    };
    const std::vector<uint8_t> indexes = index_rows();
    reset_picture();
    JobRequest r = job(path);
    r.eight_bit = false;
    ASSERT_EQ(load_png(r), 1) << last_message();
    EXPECT_EQ(picture.info->hdr.cBitCount, c.bits);
    EXPECT_TRUE(same_pixels(picture_image(), want));
    if (c.bits == 8) {
      EXPECT_EQ(index_rows(), indexes);
    }
  }
}

TEST_F(PngWrite, AFullDiskIsReportedAndACancelStops) {
  make_picture(64, 48, 24);
  if (FILE* probe = std::fopen("/dev/full", "wb")) {
    std::fclose(probe);
    EXPECT_EQ(save("/dev/full"), 0);
    EXPECT_EQ(last_message(), "Output file write error");
  }
  fake_worker.messages.clear();
  fake_worker.cancel_after_reports = 1;
  EXPECT_EQ(save(dir.file("cancelled.png")), 0);
  EXPECT_TRUE(fake_worker.messages.empty()) << last_message();
}

}  // namespace
