// A load job through the permanent loader thread: dispatch by format code,
// the 8-bit option, and failures that leave no picture.
#include <cstring>
#include <fstream>

#include "formats/format.h"
#include "shell_fixture.h"

namespace {

const std::string SAMPLE = std::string(LUMIVU_BINARY_DIR) + "/sample.bmp";

class LoadJob : public StartedProgram {
 protected:
  void load(const std::string& path) { post_load_job(path); }

  void wait_loaded() {
    ASSERT_TRUE(drv_wait_until([] { return job_returned.load(); }, WAIT_MS));
    EXPECT_FALSE(job_running);
    EXPECT_FALSE(drv_dialog_open(DLG_PROGRESS));
  }

  // An error box with text, answered OK.
  void expect_error_box(const char* text) {
    DrvMessageBox box;
    ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.title, "LUMIVU");
    EXPECT_EQ(box.style, 0x4040u);
    ASSERT_TRUE(drv_answer_message_box(MBID_OK));
  }

  void expect_failure_message(const char* text) {
    expect_error_box(text);
    wait_loaded();
    EXPECT_FALSE(load_succeeded);
    EXPECT_EQ(picture.pixels, nullptr);
  }
};

TEST_F(LoadJob, TwentyFourBitBmpFollowsTheEightBitOption) {
  options.eight_bit = 0;
  load(SAMPLE);
  wait_loaded();
  ASSERT_TRUE(load_succeeded);
  EXPECT_EQ(picture.width, 160u);
  EXPECT_EQ(picture.height, 120u);
  EXPECT_EQ(picture.info->hdr.cBitCount, 24);
  EXPECT_EQ(picture.color_count, COLORS_24_BIT);
  ASSERT_NE(picture.pixels, nullptr);

  options.eight_bit = 1;
  load(SAMPLE);
  wait_loaded();
  ASSERT_TRUE(load_succeeded);
  EXPECT_EQ(picture.info->hdr.cBitCount, 8);
  EXPECT_EQ(picture.color_count, 256u);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(LoadJob, FailuresLeaveNoPicture) {
  const std::string bad_bmp = "/tmp/lumivu_bad_" + std::to_string(getpid()) + ".bmp";
  const std::string text = "/tmp/lumivu_text_" + std::to_string(getpid()) + ".txt";
  std::ofstream(bad_bmp, std::ios::binary) << "BM this is no bitmap header";
  std::ofstream(text) << "just some words";

  load(bad_bmp);
  expect_failure_message("Unrecognized BMP format");
  // Too short for a Targa header: the probe says so, then the loader.
  load(text);
  expect_error_box("Unexpected end of file!");
  expect_failure_message("Unrecognized file format");
  // The next load after failures works.
  load(SAMPLE);
  wait_loaded();
  EXPECT_TRUE(load_succeeded);
  unlink(bad_bmp.c_str());
  unlink(text.c_str());
  EXPECT_EQ(exit_program(), 0);
}

}  // namespace
