// JPEG files through the viewer's jobs: the JPEG Options settings reach the
// loader and saver threads, and the codec's question and fatal message go
// through the Progress dialog's message boxes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "formats/format.h"
#include "tests/jpeg/jpeg_support.h"
#include "tests/shell/shell_fixture.h"

namespace {


class JpegViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    options_path_override = unique_options_path();
    unlink(options_path_override.c_str());
    options = AppOptions{};
    ASSERT_TRUE(start_program());
  }
  void TearDown() override {
    exit_program();
    unlink(options_path_override.c_str());
  }
  void start_load(const std::string& path) { post_load_job(path); }
  void start_save(const std::string& path) { post_save_job(path, FMT_JPEG); }
  void wait_job() {
    ASSERT_TRUE(drv_wait_until([] { return job_returned.load(); }, WAIT_MS));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
  void set_in_dialog(bool one_pass, bool dither, const char* quality) {
    ASSERT_TRUE(drv_menu_command(IDM_JPEG_OPTIONS));
    HWND dlg = drv_wait_dialog(DLG_JPEG_OPTIONS, WAIT_MS);
    ASSERT_NE(dlg, NULLHANDLE);
    ASSERT_TRUE(drv_press_button(dlg, one_pass ? ID_JPEG_ONE_PASS : ID_JPEG_TWO_PASS));
    if (drv_is_checked(dlg, ID_JPEG_DITHER) != dither) {
      ASSERT_TRUE(drv_press_button(dlg, ID_JPEG_DITHER));
    }
    ASSERT_TRUE(drv_type_text(dlg, ID_JPEG_QUALITY, quality));
    ASSERT_TRUE(drv_press_button(dlg, DID_OK));
    ASSERT_TRUE(drv_wait_until([] { return !drv_dialog_open(DLG_JPEG_OPTIONS); }, WAIT_MS));
  }
  TempDir temp;
};

TEST_F(JpegViewer, DialogSettingsReachTheLoadAndTheSave) {
  set_in_dialog(true, false, "100");
  start_load(kJpegFixtures + "baseline.jpg");
  wait_job();
  ASSERT_TRUE(load_succeeded);
  ASSERT_EQ(picture.info->hdr.cBitCount, 8);
  // 1-Pass: the cube; without dithering a pure-level colour keeps its index.
  EXPECT_EQ(picture.info->argbColor[109].bRed, 109);
  EXPECT_EQ(picture.info->argbColor[109].bBlue, 85);

  start_save(temp.file("out.jpg"));
  wait_job();
  auto tables = quant_tables(read_all(temp.file("out.jpg")));
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_TRUE(std::all_of(tables[0].begin(), tables[0].end(), [](int v) { return v == 1; }));
}

TEST_F(JpegViewer, TruncatedFileAsksThroughTheProgressDialog) {
  options.eight_bit = 0;
  start_load(kJpegFixtures + "malformed/truncated.jpg");
  DrvMessageBox box;
  ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
  EXPECT_EQ(box.text, "Premature end of JPEG file.  Do you want to continue?");
  EXPECT_EQ(box.style, WORKER_QUESTION_STYLE);
  ASSERT_TRUE(drv_answer_message_box(MBID_NO));
  wait_job();
  EXPECT_FALSE(load_succeeded);
  EXPECT_EQ(picture.pixels, nullptr);
  EXPECT_FALSE(drv_wait_message_box(&box, 100));
}

TEST_F(JpegViewer, FatalCodecErrorIsAWarningBox) {
  // A 12-bit frame, which this library build does not decode.
  Bytes f = read_all(kJpegFixtures + "baseline.jpg");
  for (size_t i = 0; i + 4 < f.size(); ++i)
    if (f[i] == 0xFF && f[i + 1] == 0xC0) {
      f[i + 4] = 12;
      break;
    }
  write_all(temp.file("bad.jpg"), f);
  start_load(temp.file("bad.jpg"));
  DrvMessageBox box;
  ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
  EXPECT_EQ(box.style, WORKER_WARNING_STYLE);
  EXPECT_EQ(box.text, "Unsupported JPEG data precision 12");
  ASSERT_TRUE(drv_answer_message_box(MBID_OK));
  wait_job();
  EXPECT_FALSE(load_succeeded);
}

}  // namespace
