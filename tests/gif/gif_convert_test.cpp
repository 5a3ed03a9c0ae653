// lumivu-convert with GIF files: GIF in and out, a 24-bit picture saved as
// GIF through the cube, --info, and a broken file's message and status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/gif/gif.h"
#include "tests/formats/bmp_builder.h"
#include "tests/formats/fake_worker.h"
#include "tests/gif/gif_test_util.h"

namespace {

namespace fs = std::filesystem;

const std::string kConverter = LUMIVU_BINARY_DIR "/lumivu-convert";
const std::string kFixtures = std::string(LUMIVU_FIXTURES) + "/gif/";

class GifConvert : public WorkerTest {
 protected:
  std::string path(const std::string& name) const { return scratch.file(name); }
  // Exit status; stdout and stderr land in files of the scratch directory.
  int run(const std::string& args) {
    std::string cmd = "'" + kConverter + "' " + args + " >'" + path("out.txt") + "' 2>'" + path("err.txt") + "'";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string text(const std::string& name) {
    Bytes b = read_file(path(name));
    return std::string(b.begin(), b.end());
  }
  // The picture a GIF loads to: indexes, then the 256 palette entries.
  std::vector<uint8_t> loaded(const std::string& file) {
    reset_picture();
    load_gif(job(file));
    EXPECT_FALSE(load_failed) << last_message();
    std::vector<uint8_t> v;
    if (!picture.pixels) return v;
    for (uint32_t y = 0; y < picture.height; ++y)
      v.insert(v.end(), picture_row(y), picture_row(y) + picture.width);
    for (int i = 0; i < 256; ++i) {
      const RGB2& e = picture.info->argbColor[i];
      v.insert(v.end(), {e.bRed, e.bGreen, e.bBlue});
    }
    return v;
  }
  ScratchDir scratch;
};

TEST_F(GifConvert, GifToGifKeepsIndexesAndPalette) {
  for (const char* name : {"im_256", "im_interlaced", "gb_local"}) {
    SCOPED_TRACE(name);
    const std::string in = kFixtures + name + ".gif";
    ASSERT_EQ(run("--quiet '" + in + "' '" + path("copy.gif") + "'"), 0) << text("err.txt");
    EXPECT_EQ(loaded(path("copy.gif")), loaded(in));
  }
}

TEST_F(GifConvert, TwentyFourBitBmpBecomesACubeGif) {
  const std::string bmp = std::string(LUMIVU_FIXTURES) + "/bmp/im_win24.bmp";
  ASSERT_EQ(run("--quiet --24bit --no-dither '" + bmp + "' '" + path("b.gif") + "'"), 0) << text("err.txt");
  std::vector<uint8_t> v = loaded(path("b.gif"));
  ASSERT_FALSE(v.empty());
  const RGB2& red = picture.info->argbColor[224];  // levels 7, 0, 0
  EXPECT_EQ(red.bRed, 255);
  EXPECT_EQ(red.bGreen, 0);
  EXPECT_EQ(red.bBlue, 0);
  const RGB2& gray = picture.info->argbColor[109];  // levels 3, 3, 1
  EXPECT_EQ(gray.bRed, 109);
  EXPECT_EQ(gray.bGreen, 109);
  EXPECT_EQ(gray.bBlue, 85);
}

TEST_F(GifConvert, InfoAndBrokenFiles) {
  EXPECT_EQ(run("--info '" + kFixtures + "gb_small.gif'"), 0);
  EXPECT_NE(text("out.txt").find("GIF 5x3 8-bit, 256 colors"), std::string::npos) << text("out.txt");

  // Cut inside the image data: the question answered No fails the file.
  Bytes whole = read_file(kFixtures + "im_256.gif");
  Bytes cut(whole.begin(), whole.begin() + 1000);
  {
    FILE* f = std::fopen(path("cut.gif").c_str(), "wb");
    std::fwrite(cut.data(), 1, cut.size(), f);
    std::fclose(f);
  }
  EXPECT_EQ(run("--no '" + path("cut.gif") + "' '" + path("cut.bmp") + "'"), 1);
  EXPECT_NE(text("err.txt").find("Premature EOF in GIF file"), std::string::npos);
  EXPECT_FALSE(fs::exists(path("cut.bmp")));
  // Yes keeps what was decoded.
  EXPECT_EQ(run("--yes '" + path("cut.gif") + "' '" + path("cut.gif.gif") + "'"), 0);
  EXPECT_TRUE(fs::exists(path("cut.gif.gif")));
}

}  // namespace
