// JPEG reader: files of cjpeg and ImageMagick against djpeg's decodes, the
// 8-bit methods, warnings, fatal errors, cancel, spilled arrays and size limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "codec/codec.h"
#include "formats/format.h"
#include "formats/jpeg/jpeg.h"
#include "picture/size_policy.h"
#include "tests/formats/fake_worker.h"
#include "tests/jpeg/jpeg_support.h"
#include "work/worker.h"

namespace {

// Calls the JPEG reader directly with a JobRequest and inspects what it leaves in the global
// picture and in load_failed. fake_worker stands in for the user interface: it records messages
// and progress, supplies the answer to questions, and can cancel after a set number of reports.
// Pixels are compared with djpeg's output, exactly for 24-bit, gray and undithered cube loads and
// by PSNR where colours are approximated. Damaged input is made by patching a good file in memory.
// Tests that load more than once call reset_picture in between.
class JpegRead : public WorkerTest {
 protected:
  JobRequest request(const std::string& file, bool eight_bit, bool two_pass = true, bool dither = true) {
    // A bare name is looked up among the fixtures; a name with a slash is taken as a path, as for
    // files written to temp.
    JobRequest r = job(file.find('/') == std::string::npos ? kJpegFixtures + file : file);
    r.format = FMT_JPEG;
    r.eight_bit = eight_bit;
    r.two_pass = two_pass;
    r.dither = dither;
    // Spilled arrays go to the test's own directory, where leftovers can be counted.
    r.temp_dir = temp.path.string();
    return r;
  }
  TempDir temp;
};

struct ReferenceCase {
  const char* file;
  const char* reference;
};

// Made with cjpeg (baseline, progressive, grayscale, RGB) and ImageMagick
// (CMYK with an empty black channel, so djpeg's conversion is exact).
constexpr ReferenceCase kReferenceCases[] = {
    {"baseline.jpg", "baseline.djpeg.ppm"}, {"progressive.jpg", "progressive.djpeg.ppm"},
    {"gray.jpg", "gray.djpeg.pgm"},         {"rgb.jpg", "rgb.djpeg.ppm"},
    {"cmyk.jpg", "cmyk.djpeg.ppm"},
};

TEST_F(JpegRead, TwentyFourBitLoadEqualsDjpegPixelForPixel) {
  for (const ReferenceCase& c : kReferenceCases) {
    SCOPED_TRACE(c.file);
    reset_picture();
    ASSERT_EQ(load_jpeg(request(c.file, false)), 1) << last_message();
    EXPECT_FALSE(load_failed);
    EXPECT_TRUE(fake_worker.messages.empty());
    RgbImage ref = read_pnm(kJpegFixtures + c.reference);
    // read_pnm returns an empty image for a missing or malformed file; this names that cause
    // before the sizes are compared.
    ASSERT_GT(ref.width, 0);
    ASSERT_EQ(picture.width, static_cast<uint32_t>(ref.width));
    ASSERT_EQ(picture.height, static_cast<uint32_t>(ref.height));
    EXPECT_EQ(picture.info->hdr.cBitCount, 24);
    EXPECT_EQ(picture.stride, picture_stride(picture.width, 24));
    // picture_image turns the stored blue, green, red order into red, green, blue, which is the
    // order of the reference.
    RgbImage got = picture_image();
    for (int y = 0; y < ref.height; ++y)
      for (int x = 0; x < ref.width; ++x)
        ASSERT_TRUE(std::equal(ref.at(x, y), ref.at(x, y) + 3, got.at(x, y))) << "x " << x << " y " << y;
  }
}

TEST_F(JpegRead, DispatchOfCode40LoadsThroughTheReader) {
  JobRequest r = request("baseline.jpg", false);
  EXPECT_EQ(load_dispatch(r), 1);
  EXPECT_EQ(picture.width, 97u);
}

// Index of the 8 x 8 x 4 cube level for a sample (the cube's input ranges).
int cube_level(int v, int levels) {
  // Level j takes samples up to ((2j + 1) * 255 + m) / (2m), about halfway to the next level's
  // output. With 8 levels m is 7 and level 0 ends at 262 / 14 = 18, so 18 gives 0 and 19 gives 1.
  // For 255 the bound of level 6 is 237, so the result is 7. levels must be at least 2, or the
  // division is by zero.
  const int m = levels - 1;
  int j = 0;
  while (((2 * j + 1) * 255 + m) / (2 * m) < v) ++j;
  return j;
}

TEST_F(JpegRead, OnePassPaletteIsTheCubeAndUndiheredPixelsTakeTheNearestLevel) {
  RgbImage ref = read_pnm(kJpegFixtures + "baseline.djpeg.ppm");
  for (bool dither : {false, true}) {
    SCOPED_TRACE(dither ? "dithered" : "plain");
    reset_picture();
    ASSERT_EQ(load_jpeg(request("baseline.jpg", true, false, dither)), 1) << last_message();
    ASSERT_EQ(picture.info->hdr.cBitCount, 8);
    for (int k = 0; k < 256; ++k) {
      const RGB2& e = picture.info->argbColor[k];
      // Red is the most significant digit of the index and blue the least: entry 109 has levels 3,
      // 3 and 1.
      const int r = k / 32, g = (k / 4) % 8, b = k % 4;
      // Adding half the divisor rounds to the nearest sample: level 3 of 7 gives 768 / 7 = 109.
      ASSERT_EQ(e.bRed, (r * 255 + 3) / 7) << k;
      ASSERT_EQ(e.bGreen, (g * 255 + 3) / 7) << k;
      ASSERT_EQ(e.bBlue, (b * 255 + 1) / 3) << k;
    }
    int off_cube = 0;
    for (int y = 0; y < ref.height; ++y)
      for (int x = 0; x < ref.width; ++x) {
        const uint8_t* p = ref.at(x, y);
        // The expected index comes from djpeg's full-colour pixel, so a decoding difference would
        // be counted here as well as a wrong mapping.
        int want = cube_level(p[0], 8) * 32 + cube_level(p[1], 8) * 4 + cube_level(p[2], 4);
        if (picture_row(static_cast<uint32_t>(y))[x] != want) ++off_cube;
      }
    if (dither) EXPECT_GT(off_cube, 0);  // the error diffusion moves some pixels
    else EXPECT_EQ(off_cube, 0);
  }
}

TEST_F(JpegRead, TwoPassChoosesAtMost256ColoursCloseToTheFullColourLoad) {
  RgbImage ref = read_pnm(kJpegFixtures + "baseline.djpeg.ppm");
  for (bool dither : {false, true}) {
    SCOPED_TRACE(dither ? "dithered" : "plain");
    reset_picture();
    ASSERT_EQ(load_jpeg(request("baseline.jpg", true, true, dither)), 1) << last_message();
    ASSERT_EQ(picture.info->hdr.cBitCount, 8);
    // Collects the colours that pixels really use, packed as 0xRRGGBB, not the entries of the
    // palette.
    std::set<uint32_t> colours;
    RgbImage got = picture_image();
    for (size_t i = 0; i < got.rgb.size(); i += 3)
      colours.insert(uint32_t{got.rgb[i]} << 16 | uint32_t{got.rgb[i + 1]} << 8 | got.rgb[i + 2]);
    EXPECT_LE(colours.size(), 256u);
    EXPECT_GT(colours.size(), 64u);  // adapted to the picture, not a tiny fixed map
    // Quantising loses detail, so only closeness is asked for. psnr gives 0 for images of
    // different size, so wrong dimensions fail here too.
    EXPECT_GT(psnr(got, ref), 28.0);
  }
}

TEST_F(JpegRead, GrayFileIsAnUndiheredEightBitPictureWithTheGrayRamp) {
  RgbImage ref = read_pnm(kJpegFixtures + "gray.djpeg.pgm");
  for (bool two_pass : {false, true}) {
    reset_picture();
    // Dithering is requested on purpose: with 256 gray entries every sample has its exact colour,
    // so neither the dither flag nor the method may alter a pixel.
    ASSERT_EQ(load_jpeg(request("gray.jpg", true, two_pass, true)), 1) << last_message();
    ASSERT_EQ(picture.info->hdr.cBitCount, 8);
    for (int i = 0; i < 256; ++i) {
      const RGB2& e = picture.info->argbColor[i];
      ASSERT_TRUE(e.bRed == i && e.bGreen == i && e.bBlue == i) << i;
    }
    // Entry i is gray i, so the stored index must equal the sample itself. read_pnm repeats a gray
    // sample three times, hence the first is enough.
    for (int y = 0; y < ref.height; ++y)
      for (int x = 0; x < ref.width; ++x) ASSERT_EQ(picture_row(static_cast<uint32_t>(y))[x], ref.at(x, y)[0]);
  }
}

TEST_F(JpegRead, EightBitCmykUsesTheFourComponentCubeWithEitherMethod) {
  RgbImage ref = read_pnm(kJpegFixtures + "cmyk.djpeg.ppm");
  for (bool two_pass : {false, true}) {
    SCOPED_TRACE(two_pass ? "2-Pass" : "1-Pass");
    reset_picture();
    ASSERT_EQ(load_jpeg(request("cmyk.jpg", true, two_pass, false)), 1) << last_message();
    EXPECT_TRUE(fake_worker.messages.empty());
    ASSERT_EQ(picture.info->hdr.cBitCount, 8);
    // Entry k: levels of k in base 4, first component most significant.
    const RGB2& e = picture.info->argbColor[0x1B];  // levels 0, 1, 2, 3
    // 0x1B is 27 = 0 * 64 + 1 * 16 + 2 * 4 + 3. Four levels are 85 apart, and the fourth component
    // is at its maximum, so the first three appear unscaled as 0, 85 and 170.
    EXPECT_EQ(e.bRed, 0);
    EXPECT_EQ(e.bGreen, 85);
    EXPECT_EQ(e.bBlue, 170);
    // Four levels per component are coarse, so the bound is low and catches only gross errors such
    // as swapped components.
    EXPECT_GT(psnr(picture_image(), ref), 15.0);
  }
}

TEST_F(JpegRead, TruncatedFileAsksOnceYesKeepsThePartialPicture) {
  RgbImage ref = read_pnm(kJpegFixtures + "baseline.djpeg.ppm");
  fake_worker.answer = MBID_YES;
  ASSERT_EQ(load_jpeg(request(kJpegFixtures + "malformed/truncated.jpg", false)), 1);
  EXPECT_FALSE(load_failed);
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(fake_worker.messages[0].text, "Premature end of JPEG file.  Do you want to continue?");
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_QUESTION_STYLE);
  // The size comes from the frame header, so it is complete although the scan data is not.
  ASSERT_EQ(picture.width, 97u);
  ASSERT_EQ(picture.height, 61u);
  // The first rows arrived before the data ran out.
  RgbImage got = picture_image();
  // Only the top row is compared, since rows after the break have no data to match the reference.
  for (int x = 0; x < ref.width; ++x) ASSERT_TRUE(std::equal(ref.at(x, 0), ref.at(x, 0) + 3, got.at(x, 0))) << x;
}

TEST_F(JpegRead, TruncatedFileAnsweredNoFailsTheLoad) {
  fake_worker.answer = MBID_NO;
  EXPECT_EQ(load_jpeg(request(kJpegFixtures + "malformed/truncated.jpg", false)), 0);
  EXPECT_TRUE(load_failed);
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_QUESTION_STYLE);
}

TEST_F(JpegRead, StartOfImageAloneEndsWithTheLibrarysFatalMessage) {
  fake_worker.answer = MBID_YES;
  EXPECT_EQ(load_jpeg(request(kJpegFixtures + "malformed/soi_only.jpg", false)), 0);
  EXPECT_TRUE(load_failed);
  // The stream ends at once (a warning, answered Yes), then holds no frame:
  // the fatal message follows in its OK box, without the question's suffix.
  ASSERT_EQ(fake_worker.messages.size(), 2u);
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_QUESTION_STYLE);
  const FakeMessage& fatal = fake_worker.messages[1];
  EXPECT_EQ(fatal.text, "JPEG datastream contains no image");
  EXPECT_EQ(fatal.style, WORKER_WARNING_STYLE);
  // No frame header was read, so there was no size to allocate pixels for.
  EXPECT_EQ(picture.pixels, nullptr);
}

TEST_F(JpegRead, MissingFileCannotBeOpened) {
  EXPECT_EQ(load_jpeg(request(temp.file("none.jpg"), false)), 0);
  EXPECT_TRUE(load_failed);
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(fake_worker.messages[0].text, "Could not open file!");
  EXPECT_EQ(fake_worker.messages[0].style, WORKER_ERROR_STYLE);
}

TEST_F(JpegRead, CancelEndsTheDecodeWithoutAMessage) {
  for (const char* file : {"baseline.jpg", "progressive.jpg"}) {
    SCOPED_TRACE(file);
    reset_picture();
    // Cancels at the first progress report. Exactly one recorded percentage below shows that the
    // decoder stopped there and did not run on to the end.
    fake_worker.cancel_after_reports = 1;
    EXPECT_EQ(load_jpeg(request(file, true, true)), 0);
    EXPECT_TRUE(load_failed);
    EXPECT_TRUE(fake_worker.messages.empty());
    EXPECT_EQ(fake_worker.percents.size(), 1u);
  }
}

TEST_F(JpegRead, ProgressStaysWithinTheRangeAndRisesOverBothPasses) {
  ASSERT_EQ(load_jpeg(request("baseline.jpg", true, true)), 1);
  ASSERT_GT(fake_worker.percents.size(), 2u);
  // Equal neighbours are allowed, so a percentage may be reported twice but may not fall back when
  // the second pass begins.
  EXPECT_TRUE(std::is_sorted(fake_worker.percents.begin(), fake_worker.percents.end()));
  EXPECT_LE(fake_worker.percents.back(), 100);
  // The second pass starts at 50 %.
  EXPECT_GE(fake_worker.percents.back(), 50);
}

// Corrupt data in the middle: later warnings are counted, not shown.
TEST_F(JpegRead, OnlyTheFirstWarningIsShown) {
  Bytes f = read_all(kJpegFixtures + "baseline.jpg");
  // Put restart-marker-like junk into the scan data (several corrupt spots).
  size_t sos = 0;
  // Keeps the last start-of-scan marker. Entropy-coded data cannot imitate it, because a 0xFF byte
  // there is followed by a stuffed zero or a restart code.
  for (size_t i = 0; i + 1 < f.size(); ++i)
    if (f[i] == 0xFF && f[i + 1] == 0xDA) sos = i;
  ASSERT_GT(sos, 0u);
  // Starting 40 bytes on clears the scan header. The upper bound keeps the final two bytes, the
  // end-of-image marker, intact, so the damage is not a truncation.
  for (size_t i = sos + 40; i + 2 < f.size() - 2; i += 97) {
    f[i] = 0xFF;
    f[i + 1] = 0xD3;
  }
  write_all(temp.file("corrupt.jpg"), f);
  fake_worker.answer = MBID_YES;
  EXPECT_EQ(load_jpeg(request(temp.file("corrupt.jpg"), false)), 1);
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_NE(fake_worker.messages[0].text.find(".  Do you want to continue?"), std::string::npos);
}

TEST_F(JpegRead, WholeImageArraysSpillToTemporaryFilesAndGoAway) {
  // A progressive file needs the coefficients of the whole image held until its last scan, which
  // is what makes the small limit below force a spill.
  ASSERT_EQ(load_jpeg(request("progressive.jpg", true, true)), 1);
  RgbImage in_memory = picture_image();
  reset_picture();

  const int before = temp_file_counter;
  setenv("JPEGMEM", "1", 1);  // 1,000 bytes
  int ok = load_jpeg(request("progressive.jpg", true, true));
  // Removed before any ASSERT can return from the test, or the limit would stay set for later
  // tests in this process.
  unsetenv("JPEGMEM");
  ASSERT_EQ(ok, 1) << last_message();
  // The files are gone by now, so the counter is the evidence that a spill took place.
  EXPECT_GT(temp_file_counter, before);
  EXPECT_TRUE(temp.entries().empty());
  RgbImage spilled = picture_image();
  EXPECT_EQ(spilled.rgb, in_memory.rgb);
}

TEST_F(JpegRead, SpillToAMissingDirectoryFailsWithTheTemporaryFileMessage) {
  setenv("JPEGMEM", "1", 1);
  JobRequest r = request("progressive.jpg", false);
  // temp is new and nothing creates this name, so the first temporary file cannot be opened.
  r.temp_dir = temp.file("missing");
  int ok = load_jpeg(r);
  unsetenv("JPEGMEM");
  EXPECT_EQ(ok, 0);
  EXPECT_TRUE(load_failed);
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(fake_worker.messages[0].text, "Failed to create temporary file");
}

TEST_F(JpegRead, FrameBeyondThePictureLimitIsRefusedBeforeDecoding) {
  Bytes f = read_all(kJpegFixtures + "baseline.jpg");
  for (size_t i = 0; i + 8 < f.size(); ++i)
    if (f[i] == 0xFF && f[i + 1] == 0xC0) {
      // After the marker come two length bytes and one precision byte, which puts the height at
      // offset 5 and the width at offset 7, high byte first: 0xEA60 is 234 * 256 + 96 = 60000.
      // That makes 3.6 billion pixels, or 10.8 billion bytes at 24 bits, more than 32 bits can
      // count.
      f[i + 5] = 0xEA;
      f[i + 6] = 0x60;  // height 60000
      f[i + 7] = 0xEA;
      f[i + 8] = 0x60;  // width 60000
      break;
    }
  write_all(temp.file("huge.jpg"), f);
  EXPECT_EQ(load_jpeg(request(temp.file("huge.jpg"), false)), 0);
  EXPECT_TRUE(load_failed);
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(fake_worker.messages[0].text, MSG_PICTURE_TOO_LARGE);
}

TEST_F(JpegRead, ReadsFromTheRequestsMemory) {
  Bytes f = read_all(kJpegFixtures + "baseline.jpg");
  JobRequest r = request("baseline.jpg", false);
  // This names no real file, so a successful load must have used the memory.
  r.path = "<memory>";
  // The span only borrows the bytes, so f has to outlive the load.
  r.memory = std::span<const uint8_t>(f.data(), f.size());
  ASSERT_EQ(load_jpeg(r), 1);
  RgbImage ref = read_pnm(kJpegFixtures + "baseline.djpeg.ppm");
  EXPECT_EQ(picture_image().rgb, ref.rgb);
}

}  // namespace
