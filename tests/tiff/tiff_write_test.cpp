// TIFF writer: the fields it writes, round trips through the reader and
// through libtiff, low-depth pictures, write errors, cancel and the saver's
// dispatch.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "formats/format.h"
#include "formats/tiff/tiff.h"
#include "tests/formats/fake_worker.h"
#include "tests/tiff/tiff_files.h"
#include "work/worker.h"

namespace fs = std::filesystem;

namespace {

// Each test builds a picture in the global picture, saves it, then judges the file from outside,
// through libtiff or ImageMagick, or by loading it again with load_tiff. The picture and
// fake_worker are shared state, so what a test compares against later is copied out before
// reset_picture drops it. make_picture supplies the input, snapshot the copy and read_fields the
// tags as libtiff sees them. The fixture gives the files a scratch directory that lasts for one
// test.
class TiffWrite : public WorkerTest {
 protected:
  void SetUp() override {
    WorkerTest::SetUp();
    // The process id keeps test processes running at the same time out of each other's directory.
    dir = fs::temp_directory_path() / ("lumivu_tiffw_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    // Undoes SetUp in reverse order, the directory first and the base fixture last, so nothing a
    // test wrote is left for the next one, which uses the same directory name.
    fs::remove_all(dir);
    WorkerTest::TearDown();
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  JobRequest request(const std::string& file) {
    JobRequest r = job(file);
    // The round trips expect the depth that was saved, so a 24-bit file has to come back with 24
    // bits and not reduced to a palette.
    r.eight_bit = false;
    return r;
  }
  // A save as TIFF, LZW compressed or not.
  JobRequest request(const std::string& file, int compressed) {
    JobRequest r = request(file);
    r.format = compressed ? FMT_TIFF_COMPRESSED : FMT_TIFF_UNCOMPRESSED;
    return r;
  }
  fs::path dir;
};

// A picture of w x h at bits (1, 4, 8 or 24) with a varied pattern and, for
// palette pictures, a palette whose entries differ in every channel.
void make_picture(uint32_t w, uint32_t h, uint32_t bits) {
  // Frees the pixels of an earlier call first, since a test may build several pictures in a row.
  // The function returns void because gtest's ASSERT macros need that.
  free_picture_pixels();
  set_picture_geometry(w, h, bits);
  ASSERT_TRUE(allocate_picture_pixels());
  // The low-depth branch below only ORs bits in, so the rows must start at zero. Clearing the
  // whole stride also gives any padding a known value, which matters because snapshot copies it.
  std::memset(picture.pixels, 0, static_cast<size_t>(picture.stride) * h);
  for (int i = 0; i < 256; ++i) {
    RGB2& e = picture.info->argbColor[i];
    e.bRed = static_cast<BYTE>(255 - i);
    // The cast wraps, so entry 37 gets 259 - 256 = 3. As 7 is odd, the 256 entries still get 256
    // different greens.
    e.bGreen = static_cast<BYTE>(i * 7);
    e.bBlue = static_cast<BYTE>(i ^ 0x5A);
  }
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = picture_row(y);
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t v = x * 13 + y * 29 + (x * y) % 7;
      if (bits == 24) {
        // Pixels are stored blue, green, red, the reverse of the file's order, so a writer that
        // forgets to swap them gives wrong colours.
        row[3 * x] = static_cast<uint8_t>(v);
        row[3 * x + 1] = static_cast<uint8_t>(v * 3 + 1);
        row[3 * x + 2] = static_cast<uint8_t>(255 - v);
      } else if (bits == 8) {
        row[x] = static_cast<uint8_t>(v);
      } else {
        const uint32_t ppb = 8 / bits, mask = (1u << bits) - 1;
        // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 goes to byte 1 shifted by
        // 4 and x = 3 to the same byte unshifted; at 1 bit, x = 10 goes to byte 1 shifted by 5.
        row[x / ppb] |= static_cast<uint8_t>((v & mask) << ((ppb - 1 - x % ppb) * bits));
      }
    }
  }
}

struct Saved {
  std::vector<uint8_t> pixels;
  BITMAPINFOHEADER2 header;
  std::vector<RGB2> palette;
};
Saved snapshot() {
  // Deep copies, so they outlive reset_picture and the next load. The pixels are whole strides, so
  // comparing two snapshots compares row padding as well.
  return {std::vector<uint8_t>(picture.pixels, picture.pixels + picture.stride * picture.height),
          picture.info->hdr, std::vector<RGB2>(picture.info->argbColor, picture.info->argbColor + 256)};
}

struct Fields {
  uint32_t width = 0, height = 0, rows_per_strip = 0, strips = 0;
  uint16_t compression = 0, photometric = 0, samples = 0, bits = 0, planar = 0, orientation = 0;
  // These point into memory owned by the TIFF handle, so they may be read only until TIFFClose.
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  bool big_endian = false;
  bool has_predictor = false, has_resolution = false, has_software = false;
};

// TIFFGetField leaves its targets alone when a tag is absent, so a missing tag shows up as the
// default in Fields: a file without a colormap keeps red at nullptr.
Fields read_fields(TIFF* t) {
  Fields f;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &f.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &f.height);
  TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &f.rows_per_strip);
  TIFFGetField(t, TIFFTAG_COMPRESSION, &f.compression);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &f.photometric);
  TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
  TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &f.bits);
  TIFFGetField(t, TIFFTAG_PLANARCONFIG, &f.planar);
  TIFFGetField(t, TIFFTAG_ORIENTATION, &f.orientation);
  TIFFGetField(t, TIFFTAG_COLORMAP, &f.red, &f.green, &f.blue);
  f.strips = TIFFNumberOfStrips(t);
  f.big_endian = TIFFIsBigEndian(t);
  // Only the return value, whether the tag is there, is kept from the next calls, but libtiff
  // still needs a target of the right type to write to.
  uint16_t u16;
  float fl;
  char* text;
  f.has_predictor = TIFFGetField(t, TIFFTAG_PREDICTOR, &u16);
  f.has_resolution = TIFFGetField(t, TIFFTAG_XRESOLUTION, &fl);
  f.has_software = TIFFGetField(t, TIFFTAG_SOFTWARE, &text);
  return f;
}

TEST_F(TiffWrite, RgbPictureWithLzwReadsBackIdentically) {
  make_picture(37, 11, 24);
  const Saved before = snapshot();
  const std::string file = path("rgb.tif");
  ASSERT_EQ(save_tiff(request(file, 1)), 1) << last_message();
  EXPECT_TRUE(fake_worker.messages.empty()) << last_message();

  Bytes head = read_file(file);
  ASSERT_GE(head.size(), 4u);
  // The header of a classic little-endian TIFF: the byte order mark II, then 42 as a 16-bit number
  // with its low byte first.
  EXPECT_EQ(Bytes(head.begin(), head.begin() + 4), (Bytes{'I', 'I', 42, 0}));
  TIFF* t = TIFFOpen(file.c_str(), "r");
  ASSERT_NE(t, nullptr);
  Fields f = read_fields(t);
  EXPECT_EQ(f.width, 37u);
  EXPECT_EQ(f.height, 11u);
  EXPECT_EQ(f.rows_per_strip, 1u);
  EXPECT_EQ(f.strips, 11u);
  EXPECT_EQ(f.compression, COMPRESSION_LZW);
  EXPECT_EQ(f.photometric, PHOTOMETRIC_RGB);
  EXPECT_EQ(f.samples, 3);
  EXPECT_EQ(f.bits, 8);
  EXPECT_EQ(f.planar, PLANARCONFIG_CONTIG);
  EXPECT_EQ(f.orientation, ORIENTATION_TOPLEFT);
  EXPECT_EQ(f.red, nullptr);
  EXPECT_FALSE(f.has_predictor || f.has_resolution || f.has_software);
  // libtiff's own reading sees red, green, blue in file order.
  std::vector<uint8_t> line(37 * 3);
  // With one row per strip, row 4 is a strip of its own and can be decoded without reading rows 0
  // to 3 first.
  ASSERT_EQ(TIFFReadScanline(t, line.data(), 4, 0), 1);
  const uint8_t* stored = picture_row(4);
  for (size_t x = 0; x < 37; ++x) {
    // File sample 0 is red and stored byte 2 is red, so the outer two channels are compared
    // crosswise. Green stays in the middle and is covered by the round trip below.
    ASSERT_EQ(line[3 * x], stored[3 * x + 2]);
    ASSERT_EQ(line[3 * x + 2], stored[3 * x]);
  }
  TIFFClose(t);

  // Drops the picture made above, so that the pixels compared next can only come from the file.
  reset_picture();
  ASSERT_EQ(load_tiff(request(file)), 1) << last_message();
  EXPECT_EQ(snapshot().pixels, before.pixels);
  EXPECT_EQ(picture.info->hdr.cBitCount, 24);
}

TEST_F(TiffWrite, PalettePictureWritesFullRangeColormapAndReadsBack) {
  make_picture(21, 6, 8);
  const Saved before = snapshot();
  const std::string file = path("pal.tif");
  ASSERT_EQ(save_tiff(request(file, 0)), 1) << last_message();
  TIFF* t = TIFFOpen(file.c_str(), "r");
  ASSERT_NE(t, nullptr);
  Fields f = read_fields(t);
  EXPECT_EQ(f.compression, COMPRESSION_NONE);
  EXPECT_EQ(f.photometric, PHOTOMETRIC_PALETTE);
  EXPECT_EQ(f.samples, 1);
  EXPECT_EQ(f.strips, 6u);
  ASSERT_NE(f.red, nullptr);
  for (size_t i = 0; i < 256; ++i) {
    // Colormap entries have 16 bits. Multiplying by 257 repeats the byte in both halves, so 0
    // stays 0, 1 becomes 0x0101 and 255 becomes 65535; a plain shift by 8 would stop at 65280.
    ASSERT_EQ(f.red[i], before.palette[i].bRed * 257) << i;
    ASSERT_EQ(f.green[i], before.palette[i].bGreen * 257) << i;
    ASSERT_EQ(f.blue[i], before.palette[i].bBlue * 257) << i;
  }
  EXPECT_EQ(f.red[0], 65535);  // palette red 255
  TIFFClose(t);

  reset_picture();
  ASSERT_EQ(load_tiff(request(file)), 1) << last_message();
  EXPECT_EQ(snapshot().pixels, before.pixels);
  for (size_t i = 0; i < 256; ++i) {
    ASSERT_EQ(picture.info->argbColor[i].bRed, before.palette[i].bRed);
    ASSERT_EQ(picture.info->argbColor[i].bBlue, before.palette[i].bBlue);
  }
}

TEST_F(TiffWrite, ImageMagickReadsPaletteFilesWithTheExactColours) {
  // The shell's command -v returns non-zero when the program is not installed, and the test is
  // then skipped, not failed.
  if (std::system("command -v convert-im6.q16 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs ImageMagick (tools/setup.sh installs it)";
  make_picture(21, 6, 8);
  const std::string file = path("pal.tif"), ppm = path("pal.ppm");
  ASSERT_EQ(save_tiff(request(file, 1)), 1) << last_message();
  ASSERT_EQ(
      std::system(("convert-im6.q16 " + file + " -compress none -depth 8 ppm:" + ppm + " 2>/dev/null").c_str()),
      0);
  // Turning compression off makes ImageMagick write the text form of PPM, P3, whose samples are
  // plain decimal numbers that the stream operators can read.
  std::ifstream in(ppm);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  ASSERT_EQ(magic, "P3");
  ASSERT_EQ(w, 21);
  ASSERT_EQ(h, 6);
  ASSERT_EQ(maxval, 255);
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 21; ++x) {
      int r = 0, g = 0, b = 0;
      in >> r >> g >> b;
      // Nothing has been loaded since the save, so the picture still holds the indexes and palette
      // that were written, and they give the expected colour.
      const RGB2& e = picture.info->argbColor[picture_row(y)[x]];
      ASSERT_EQ((Color{r, g, b}), (Color{e.bRed, e.bGreen, e.bBlue})) << x << "," << y;
    }
}

TEST_F(TiffWrite, LowDepthPicturesAreWrittenAsEightBitIndexes) {
  for (uint32_t bits : {1u, 4u}) {
    SCOPED_TRACE(bits);
    // A width of 19 leaves the last byte of a row partly used at both depths: 3 of its 8 pixels at
    // 1 bit, 1 of its 2 at 4 bits.
    make_picture(19, 5, bits);
    // The indexes are unpacked before the save, with the same shifts as in make_picture, because
    // reset_picture discards the packed rows.
    std::vector<uint8_t> indexes;
    const uint32_t ppb = 8 / bits;
    for (uint32_t y = 0; y < 5; ++y)
      for (uint32_t x = 0; x < 19; ++x)
        indexes.push_back(static_cast<uint8_t>(
            (uint32_t{picture_row(y)[x / ppb]} >> ((ppb - 1 - x % ppb) * bits)) & ((1u << bits) - 1)));
    const std::string file = path("low.tif");
    ASSERT_EQ(save_tiff(request(file, 1)), 1) << last_message();
    reset_picture();
    ASSERT_EQ(load_tiff(request(file)), 1) << last_message();
    EXPECT_EQ(picture.info->hdr.cBitCount, 8);
    for (uint32_t y = 0; y < 5; ++y)
      for (uint32_t x = 0; x < 19; ++x) ASSERT_EQ(picture_row(y)[x], indexes[y * 19 + x]);
  }
}

TEST_F(TiffWrite, FullDiskAndUnwritablePathsFail) {
  make_picture(64, 64, 24);
  // Linux lets /dev/full be opened but fails writes to it with a disk full error, so this failure
  // comes after the open. The bad path further down fails at the open itself.
  EXPECT_EQ(save_tiff(request("/dev/full", 0)), 0);
  ASSERT_EQ(fake_worker.messages.size(), 1u) << "one message for one failed save";
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_WARNING_STYLE);

  // Cleared so that the count of one below belongs to the second save alone.
  fake_worker.messages.clear();
  const std::string nowhere = path("no/such/dir/x.tif");
  EXPECT_EQ(save_tiff(request(nowhere, 1)), 0);
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(last_message(), nowhere + ": Cannot open");
}

TEST_F(TiffWrite, CancelStopsTheSave) {
  make_picture(8, 40, 8);
  // The 40 rows leave plenty of work after the second progress report. Exactly two reports at the
  // end show that the save stopped there, and the empty message list that a cancel is not
  // announced as an error.
  fake_worker.cancel_after_reports = 2;
  EXPECT_EQ(save_tiff(request(path("c.tif"), 1)), 0);
  EXPECT_TRUE(fake_worker.messages.empty());
  EXPECT_EQ(fake_worker.percents.size(), 2u);
}

TEST_F(TiffWrite, SaverDispatchesBothTiffVariants) {
  make_picture(10, 3, 24);
  for (auto [code, compression] :
       {std::pair{FMT_TIFF_COMPRESSED, COMPRESSION_LZW}, std::pair{FMT_TIFF_UNCOMPRESSED, COMPRESSION_NONE}}) {
    JobRequest r = request(path("d.tif"));
    // The format code alone differs between the two passes, so the compression found in the file
    // shows which variant save_dispatch chose. The second pass overwrites the first one's file.
    r.format = code;
    ASSERT_EQ(save_dispatch(r), 1) << last_message();
    TIFF* t = TIFFOpen(r.path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(read_fields(t).compression, compression);
    TIFFClose(t);
  }
}

}  // namespace
