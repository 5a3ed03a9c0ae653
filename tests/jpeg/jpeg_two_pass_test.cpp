// The 2-Pass 8-bit load against libjpeg's own two-pass quantiser: the same
// colour map and the same index at every pixel, dithered or not, for the
// fixtures and for pictures made here that reach the edge cases (one row or
// column, one colour, cells full past 65535, colours in every box).
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <random>

#include "formats/format.h"
#include "formats/jpeg/jpeg.h"
#include "picture/memory.h"
#include "tests/formats/fake_worker.h"
#include "tests/jpeg/jpeg_support.h"
#include "work/worker.h"

namespace {

// The core check decodes a JPEG twice, once with plain libjpeg calls into a LibraryResult and once
// with load_jpeg into the global picture, and then compares size, palette and indexes. The
// library's result comes first because its width, height and colour count bound the comparing
// loops. Where no fixture fits, make_pixels and write_jpeg build the input from a fixed seed, so a
// failure repeats on the next run. The picture, the fake worker's lists and load_failed are shared
// state that outlives a load, so they are reset wherever a later check depends on them.
struct LibraryResult {
  int width = 0, height = 0, colors = 0;
  std::vector<uint8_t> map[3];
  std::vector<uint8_t> indexes;
};

// mgr has to stay the first member: libjpeg hands back only a pointer to it, and the error handler
// casts that pointer to the whole JumpError to reach jump.
struct JumpError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// The file through libjpeg's own two-pass quantiser.
bool library_two_pass(const std::string& path, bool dither, LibraryResult& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // Zeroed so that the error path can call jpeg_destroy_decompress even when creation itself
  // failed: with a null memory manager the destroy does nothing.
  jpeg_decompress_struct c{};
  JumpError err;
  // The error manager is set before jpeg_create_decompress, which already reports its own failures
  // through it.
  c.err = jpeg_std_error(&err.mgr);
  // error_exit must not return to libjpeg, and the default one ends the process; the jump turns a
  // fatal error into a false result.
  err.mgr.error_exit = [](j_common_ptr ci) { std::longjmp(reinterpret_cast<JumpError*>(ci->err)->jump, 1); };
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&c);
    std::fclose(f);
    return false;
  }
  jpeg_create_decompress(&c);
  jpeg_stdio_src(&c, f);
  jpeg_read_header(&c, TRUE);
  // These settings belong between jpeg_read_header, which fills in the defaults and would
  // overwrite them, and jpeg_start_decompress, which acts on them.
  c.out_color_space = JCS_RGB;
  c.quantize_colors = TRUE;
  c.two_pass_quantize = TRUE;
  c.desired_number_of_colors = 256;
  c.dither_mode = dither ? JDITHER_FS : JDITHER_NONE;
  // With two-pass quantising this call already decodes the whole image to count its colours, so
  // the colour map is final before the first row is read.
  jpeg_start_decompress(&c);
  out.width = static_cast<int>(c.output_width);
  out.height = static_cast<int>(c.output_height);
  // One byte a pixel: quantised output is a single index, not three samples.
  out.indexes.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = out.indexes.data() + static_cast<size_t>(c.output_scanline) * static_cast<size_t>(out.width);
    // Each call moves output_scanline on by one, which ends the loop. Data that stops early is
    // only a warning to libjpeg, which fills in the rest, so a cut file still gives a full result
    // and true.
    jpeg_read_scanlines(&c, &row, 1);
  }
  out.colors = c.actual_number_of_colors;
  // The map belongs to the decompressor and goes with it, so it is copied before the destroy. It
  // can hold fewer than 256 colours, hence the count from the library.
  for (int a = 0; a < 3; ++a) out.map[a].assign(c.colormap[a], c.colormap[a] + out.colors);
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  std::fclose(f);
  return true;
}

// A JPEG of the RGB pixels, written by libjpeg at quality 95, 4:2:0 or with
// full chroma.
void write_jpeg(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb, bool progressive,
                bool full_chroma = false) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // ASSERT_NE leaves by a bare return, which is why this function returns void; the caller itself
  // runs on.
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct c{};
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults are chosen from in_color_space, so that is set before, and quality, progression
  // and sampling after, or they would be overwritten.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  // The defaults sample luma 2x2 and chroma 1x1. With luma at 1x1 too, the components have equal
  // resolution and no chroma is dropped.
  if (full_chroma) c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row =
        const_cast<uint8_t*>(rgb.data()) + static_cast<size_t>(c.next_scanline) * static_cast<size_t>(width) * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

enum Pattern { SMOOTH, NOISE, FLAT, FLAT_AND_SPECKS };

// Rows run from the top, three bytes a pixel in red, green, blue order, with no padding, as
// write_jpeg steps through them.
std::vector<uint8_t> make_pixels(Pattern p, int width, int height) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
      switch (p) {
        case SMOOTH:
          // The max keeps a one-pixel side from dividing by zero. At width 300, x = 150 gives 150
          // * 255 / 299 = 127 and x = 299 gives 255.
          px[0] = static_cast<uint8_t>(x * 255 / std::max(width - 1, 1));
          px[1] = static_cast<uint8_t>(y * 255 / std::max(height - 1, 1));
          // Blue runs along the diagonal from 64 to 191, so it never reaches the ends of the
          // range.
          px[2] = static_cast<uint8_t>((x + y) * 127 / std::max(width + height - 2, 1) + 64);
          break;
        case NOISE:
          for (int a = 0; a < 3; ++a) px[a] = static_cast<uint8_t>(random());
          break;
        case FLAT: px[0] = 200, px[1] = 40, px[2] = 90; break;
        case FLAT_AND_SPECKS:
          px[0] = 30, px[1] = 160, px[2] = 220;
          // About one pixel in 97 is a speck, for example x = 12, y = 1, where 84 + 13 = 97. Only
          // its red is random, so the few rare colours lie along one axis.
          if ((x * 7 + y * 13) % 97 == 0) px[0] = static_cast<uint8_t>(random()), px[1] = 0, px[2] = 0;
          break;
      }
    }
  return rgb;
}

class JpegTwoPass : public WorkerTest {
 protected:
  TempDir temp;

  JobRequest two_pass_request(const std::string& path, bool dither) {
    JobRequest r = job(path);
    r.format = FMT_JPEG;
    r.eight_bit = true;
    r.two_pass = true;
    r.dither = dither;
    r.temp_dir = temp.path.string();
    return r;
  }

  // Loads the file 8-bit, 2-Pass, and compares it with the library's result.
  void expect_library_pixels(const std::string& path) {
    for (bool dither : {true, false}) {
      SCOPED_TRACE(dither ? "dithered" : "not dithered");
      LibraryResult want;
      ASSERT_TRUE(library_two_pass(path, dither, want));
      reset_picture();
      // Cleared before each load, so a count taken after this function covers the last, undithered
      // load only.
      fake_worker.messages.clear();
      ASSERT_EQ(load_jpeg(two_pass_request(path, dither)), 1) << last_message();
      ASSERT_EQ(picture.info->hdr.cBitCount, 8);
      ASSERT_EQ(picture.width, static_cast<uint32_t>(want.width));
      ASSERT_EQ(picture.height, static_cast<uint32_t>(want.height));
      // Only the colours the library really made are compared; palette entries past that count are
      // left unchecked.
      for (int i = 0; i < want.colors; ++i) {
        const RGB2& e = picture.info->argbColor[i];
        ASSERT_EQ(e.bRed, want.map[0][static_cast<size_t>(i)]) << "colour " << i;
        ASSERT_EQ(e.bGreen, want.map[1][static_cast<size_t>(i)]) << "colour " << i;
        ASSERT_EQ(e.bBlue, want.map[2][static_cast<size_t>(i)]) << "colour " << i;
      }
      for (int y = 0; y < want.height; ++y) {
        const uint8_t* got = picture_row(static_cast<uint32_t>(y));
        const uint8_t* row = want.indexes.data() + static_cast<size_t>(y) * static_cast<size_t>(want.width);
        for (int x = 0; x < want.width; ++x) ASSERT_EQ(got[x], row[x]) << "x " << x << " y " << y;
      }
    }
  }
};

TEST_F(JpegTwoPass, FixturesGetTheLibrarysColoursAndIndexes) {
  for (const char* name : {"baseline.jpg", "progressive.jpg", "rgb.jpg"}) {
    SCOPED_TRACE(name);
    expect_library_pixels(kJpegFixtures + name);
  }
}

TEST_F(JpegTwoPass, MadePicturesGetTheLibrarysColoursAndIndexes) {
  struct Case {
    const char* name;
    Pattern pattern;
    int width, height;
    bool progressive;
    bool full_chroma = false;
  };
  // 300 by 260 in one colour is 78000 pixels, more than a 16-bit count can hold. Rows with five
  // values leave full_chroma false.
  const Case cases[] = {
      {"one pixel", FLAT, 1, 1, false},
      {"one row", SMOOTH, 300, 1, false},
      {"one column", SMOOTH, 1, 300, false},
      {"one colour, past 65535 a cell", FLAT, 300, 260, false},
      {"one colour and specks", FLAT_AND_SPECKS, 310, 250, true},
      {"smooth, odd sizes", SMOOTH, 333, 121, false},
      {"noise, colours in every box", NOISE, 257, 255, false},
      {"noise, progressive, counted on several threads", NOISE, 1300, 1100, true},
      // Large single-scan files: the first decode runs in bands.
      {"noise, banded first decode", NOISE, 1100, 1000, false},
      {"smooth, banded first decode, full chroma, odd height", SMOOTH, 1203, 1001, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp.file("made.jpg");
    write_jpeg(path, c.width, c.height, make_pixels(c.pattern, c.width, c.height), c.progressive, c.full_chroma);
    expect_library_pixels(path);
  }
}

// A large file cut short: the first decode (in bands) passes its warning
// by, the second asks once; Yes keeps the library's pixels, No fails.
TEST_F(JpegTwoPass, LargeTruncatedFileAsksOnceInTheSecondDecode) {
  const std::string whole = temp.file("whole.jpg");
  write_jpeg(whole, 1100, 1000, make_pixels(NOISE, 1100, 1000), false);
  Bytes bytes = read_all(whole);
  // Multiplying first keeps the division exact to a byte. Keeping the first six tenths leaves the
  // headers whole and ends the file inside the coded noise.
  bytes.resize(bytes.size() * 6 / 10);
  const std::string cut = temp.file("cut.jpg");
  write_all(cut, bytes);
  fake_worker.answer = MBID_YES;
  expect_library_pixels(cut);
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(fake_worker.messages[0].text, "Premature end of JPEG file.  Do you want to continue?");

  fake_worker.messages.clear();
  fake_worker.answer = MBID_NO;
  reset_picture();
  EXPECT_EQ(load_jpeg(two_pass_request(cut, true)), 0);
  EXPECT_TRUE(load_failed);
  EXPECT_EQ(fake_worker.messages.size(), 1u);
}

TEST_F(JpegTwoPass, ProgressRunsThroughBothDecodesAndCancelStopsEither) {
  const std::string path = temp.file("large.jpg");
  write_jpeg(path, 1100, 1000, make_pixels(SMOOTH, 1100, 1000), false);
  ASSERT_EQ(load_jpeg(two_pass_request(path, true)), 1) << last_message();
  const std::vector<int>& p = fake_worker.percents;
  ASSERT_FALSE(p.empty());
  EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
  EXPECT_GE(p.back(), 90);
  EXPECT_LE(p.back(), 100);
  // A value in this range shows that the second decode reports steps of its own instead of jumping
  // to the end.
  EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](int v) { return v >= 50 && v < 90; }));  // the second decode

  // Cancel at once (while the bands count), or in the second decode.
  for (int after : {0, 3}) {
    SCOPED_TRACE(after);
    reset_picture();
    fake_worker.percents.clear();
    fake_worker.messages.clear();
    fake_worker.cancel_after_reports = after;
    // Lowered by hand so that the check below sees the flag raised by this load. The empty message
    // list then shows that a cancel is not announced as an error.
    load_failed = false;
    EXPECT_EQ(load_jpeg(two_pass_request(path, true)), 0);
    EXPECT_TRUE(load_failed);
    EXPECT_TRUE(fake_worker.messages.empty());
  }
}

}  // namespace

namespace {

// The reader writes rows whole without clearing the picture first: the
// bytes past each row's pixels must still be zero (saves write whole rows).
TEST_F(JpegTwoPass, RowPaddingIsZeroWithoutAClearedPicture) {
  struct Case {
    const char* file;
    bool eight_bit, two_pass;
  };
  for (const Case& c : {Case{"baseline.jpg", false, false}, Case{"gray.jpg", true, false},
                        Case{"baseline.jpg", true, true}, Case{"progressive.jpg", true, true}}) {
    SCOPED_TRACE(std::string(c.file) + (c.eight_bit ? " 8-bit" : " 24-bit") + (c.two_pass ? " 2-Pass" : ""));
    reset_picture();
    // A freed buffer of the picture's size full of junk, likely handed out again.
    const size_t guess = c.eight_bit ? 100 * 61 : 292 * 61;
    void* junk = checked_alloc(guess);
    // Any nonzero byte will do: if the loader gets this block back and skips the padding, the junk
    // shows up there.
    std::memset(junk, 0xA5, guess);
    std::free(junk);
    JobRequest r = two_pass_request(kJpegFixtures + c.file, false);
    // two_pass_request has switched both flags on, so the case's own values have to be put in
    // afterwards.
    r.eight_bit = c.eight_bit;
    r.two_pass = c.two_pass;
    ASSERT_EQ(load_jpeg(r), 1) << last_message();
    const size_t used = size_t{picture.width} * (picture.info->hdr.cBitCount / 8u);
    // Without padding the loop below would check nothing and pass, so the fixture's width must
    // leave some. used is one byte a pixel at 8 bits and three at 24.
    ASSERT_LT(used, picture.stride);
    for (uint32_t y = 0; y < picture.height; ++y)
      for (size_t x = used; x < picture.stride; ++x) ASSERT_EQ(picture_row(y)[x], 0) << "y " << y << " byte " << x;
  }
}

}  // namespace
