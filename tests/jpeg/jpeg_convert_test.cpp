// lumivu-convert with JPEG files: decoding like djpeg, the 8-bit flags, and
// the quality, smoothing and entropy flags reaching the encoder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>

#include "formats/bmp/bmp.h"
#include "formats/format.h"
#include "formats/jpeg/jpeg.h"
#include "tests/formats/fake_worker.h"
#include "tests/jpeg/jpeg_support.h"

namespace {

// Runs the converter as a child process and compares what it writes with references: djpeg's
// pixels for decoding, save_jpeg called in this process for encoding. Results go to a temporary
// directory, and BMP output is loaded back into the global picture for checking. stderr is
// captured there too, so that a failed assertion can print it.
const std::string CONVERTER = LUMIVU_BINARY_DIR "/lumivu-convert";

class JpegConvert : public WorkerTest {
 protected:
  // Exit status of the converter; stderr kept in err.
  int convert(const std::string& args) {
    // The shell splits this line at blanks, so the paths in args must hold none.
    const std::string cmd = CONVERTER + " --quiet " + args + " 2>" + temp.file("err.txt");
    int status = std::system(cmd.c_str());
    err = std::string();
    for (uint8_t c : read_all(temp.file("err.txt"))) err += static_cast<char>(c);
    // An abnormal end gives -1, which no exit status (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  TempDir temp;
  std::string err;
};

TEST_F(JpegConvert, JpegToBmpHoldsDjpegsPixels) {
  ASSERT_EQ(convert(kJpegFixtures + "progressive.jpg " + temp.file("o.bmp")), 0) << err;
  ASSERT_EQ(load_bmp(temp.file("o.bmp").c_str()), 1);
  EXPECT_EQ(picture_image().rgb, read_pnm(kJpegFixtures + "progressive.djpeg.ppm").rgb);
}

TEST_F(JpegConvert, EightBitOnePassWithoutDitherIsTheCube) {
  ASSERT_EQ(convert("--8bit --1pass --no-dither " + kJpegFixtures + "baseline.jpg " + temp.file("o.bmp")), 0)
      << err;
  ASSERT_EQ(load_bmp(temp.file("o.bmp").c_str()), 1);
  ASSERT_EQ(picture.info->hdr.cBitCount, 8);
  EXPECT_EQ(picture.info->argbColor[255].bRed, 255);
  // Entry 109 is 3 * 32 + 3 * 4 + 1: red level 3 gives (3 * 255 + 3) / 7 = 109, blue level 1 gives
  // (255 + 1) / 3 = 85.
  EXPECT_EQ(picture.info->argbColor[109].bRed, 109);
  EXPECT_EQ(picture.info->argbColor[109].bBlue, 85);
}

TEST_F(JpegConvert, SaveFlagsGiveTheSameFileAsTheWriter) {
  // The reference: the writer itself with the same settings on the same picture.
  ASSERT_EQ(convert(kJpegFixtures + "baseline.jpg " + temp.file("src.bmp")), 0) << err;
  ASSERT_EQ(load_bmp(temp.file("src.bmp").c_str()), 1);
  struct Case {
    const char* flags;
    int quality, smoothing;
    bool optimize;
  };
  // The case without flags pins the defaults: quality 75, no smoothing, optimised entropy coding.
  for (const Case& c : {Case{"", 75, 0, true}, Case{"--quality 100 --no-optimize", 100, 0, false},
                        Case{"--quality 40 --smooth 30", 40, 30, true}}) {
    SCOPED_TRACE(c.flags);
    ASSERT_EQ(convert(std::string(c.flags) + " " + temp.file("src.bmp") + " " + temp.file("o.jpg")), 0) << err;
    JobRequest r = job(temp.file("ref.jpg"));
    r.quality = c.quality;
    r.smoothing = c.smoothing;
    r.optimize = c.optimize;
    // save_jpeg encodes the global picture, which is still the one loaded from src.bmp.
    ASSERT_EQ(save_jpeg(r), 1);
    EXPECT_EQ(read_all(temp.file("o.jpg")), read_all(temp.file("ref.jpg")));
  }
}

TEST_F(JpegConvert, TruncatedFileWithNoFailsAndWithYesConverts) {
  const std::string in = kJpegFixtures + "malformed/truncated.jpg";
  EXPECT_EQ(convert("--no " + in + " " + temp.file("no.bmp")), 1);
  EXPECT_EQ(convert("--yes " + in + " " + temp.file("yes.bmp")), 0) << err;
  EXPECT_EQ(load_bmp(temp.file("yes.bmp").c_str()), 1);
}

}  // namespace
