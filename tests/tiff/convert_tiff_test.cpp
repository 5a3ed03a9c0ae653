// lumivu-convert with TIFF files: reading every kind, writing both TIFF
// variants, --info, and refusals with their exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#include "tests/tiff/tiff_files.h"

namespace fs = std::filesystem;

namespace {

// Runs the built converter as a separate process and judges it by exit status, output streams and
// the files it leaves. Each test passes a command line to run(), which waits for the program and
// loads its two streams into the fixture. Written TIFFs are then decoded by libtiff itself through
// tiff_colors, so the converter's own reader has no part in the verdict. The colours are compared
// with the plain PNM sources of the fixtures.
const std::string kConverter = LUMIVU_BINARY_DIR "/lumivu-convert";
const std::string kFixtures = std::string(LUMIVU_FIXTURES) + "/tiff/";

class ConvertTiff : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps tests running at the same time in separate directories.
    dir = fs::temp_directory_path() / ("lumivu_tiffcli_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  // Runs the converter; its output streams land in out and err.
  int run(const std::string& args) {
    // The shell splits this string, so paths put into args must not contain spaces. Both streams
    // are redirected to files that each run overwrites.
    const std::string cmd = kConverter + " " + args + " >" + path("out.txt") + " 2>" + path("err.txt");
    int status = std::system(cmd.c_str());
    out = slurp(path("out.txt"));
    err = slurp(path("err.txt"));
    // A converter ended by a signal gives -1, so a crash cannot pass for the refusal status 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string slurp(const std::string& p) {
    Bytes b = read_file(p);
    return std::string(b.begin(), b.end());
  }
  fs::path dir;
  std::string out, err;
};

// Pixels of a TIFF as libtiff's RGBA reader sees them, top row first.
std::vector<Color> tiff_colors(const std::string& file, uint32_t& w, uint32_t& h, uint16_t& compression,
                               uint16_t& photometric) {
  TIFF* t = TIFFOpen(file.c_str(), "r");
  // An empty result stands for a file that cannot be opened or decoded; callers check the count
  // before they index.
  if (!t) return {};
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  std::vector<Color> colors;
  // The orientation argument matters: libtiff's plain RGBA call puts the bottom row first.
  if (TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
    for (uint32_t p : raster) colors.push_back({int(TIFFGetR(p)), int(TIFFGetG(p)), int(TIFFGetB(p))});
  TIFFClose(t);
  return colors;
}

TEST_F(ConvertTiff, TiffToTiffKeepsThePixelsInBothVariants) {
  const Pnm src = read_pnm(kFixtures + "src_color.ppm");
  struct Case {
    const char* args;
    uint16_t compression;
  };
  // Without --type the .tif name alone selects the uncompressed variant.
  for (Case c : {Case{"", COMPRESSION_NONE}, Case{"--type tiff-lzw", COMPRESSION_LZW}}) {
    SCOPED_TRACE(c.args);
    const std::string out_file = path("out.tif");
    ASSERT_EQ(run(std::string("--quiet ") + c.args + " " + kFixtures + "rgb_planes_tiles.tif " + out_file), 0)
        << err;
    uint32_t w = 0, h = 0;
    uint16_t compression = 0, photometric = 0;
    std::vector<Color> got = tiff_colors(out_file, w, h, compression, photometric);
    ASSERT_EQ(got.size(), 37u * 19u);
    EXPECT_EQ(compression, c.compression);
    EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
    // Pixel (x, y) lies at y * 37 + x, so (2, 1) is element 39.
    for (int y = 0; y < 19; ++y)
      for (int x = 0; x < 37; ++x)
        ASSERT_EQ(got[size_t(y * 37 + x)], (Color{src.at(x, y, 0), src.at(x, y, 1), src.at(x, y, 2)}));
  }
}

TEST_F(ConvertTiff, PaletteAndQuantisedPicturesBecomePaletteTiffs) {
  const std::string out_file = path("pal.tiff");
  ASSERT_EQ(run("--quiet " + kFixtures + "pal8_lzw.tif " + out_file), 0) << err;
  uint32_t w = 0, h = 0;
  uint16_t compression = 0, photometric = 0;
  std::vector<Color> got = tiff_colors(out_file, w, h, compression, photometric);
  EXPECT_EQ(photometric, PHOTOMETRIC_PALETTE);
  const Pnm src = read_pnm(kFixtures + "src_pal.ppm");
  ASSERT_EQ(got.size(), 37u * 19u);
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 37; ++x)
      ASSERT_EQ(got[size_t(y * 37 + x)], (Color{src.at(x, y, 0), src.at(x, y, 1), src.at(x, y, 2)}));

  // Quantising changes the colours, so this run checks only the kind of file and the pixel count.
  ASSERT_EQ(run("--quiet --8bit --type tiff-lzw " + kFixtures + "rgb_lzw_tiles.tif " + out_file), 0) << err;
  got = tiff_colors(out_file, w, h, compression, photometric);
  EXPECT_EQ(photometric, PHOTOMETRIC_PALETTE);
  EXPECT_EQ(compression, COMPRESSION_LZW);
  EXPECT_EQ(got.size(), 37u * 19u);
}

TEST_F(ConvertTiff, InfoAndRefusals) {
  // Several files may follow --info, each with a line of its own. The bilevel file is reported as
  // it is held after loading: 8 bits with 2 colours.
  ASSERT_EQ(run("--info " + kFixtures + "rgb_lzw_tiles.tif " + kFixtures + "mono_g4_im.tif"), 0) << err;
  EXPECT_NE(out.find("rgb_lzw_tiles.tif: TIFF 37x19 24-bit\n"), std::string::npos) << out;
  EXPECT_NE(out.find("mono_g4_im.tif: TIFF 37x19 8-bit, 2 colors\n"), std::string::npos) << out;

  EXPECT_EQ(run("--quiet " + kFixtures + "ycbcr_jpeg.tif " + path("x.tif")), 1);
  EXPECT_NE(err.find("Unsupported TIFF Format"), std::string::npos) << err;
  // A refused input must not leave an output file behind.
  EXPECT_FALSE(fs::exists(path("x.tif")));
}

}  // namespace
