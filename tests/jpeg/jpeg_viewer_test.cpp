// JPEG files through the viewer's jobs: the JPEG Options settings reach the
// loader and saver threads, and the codec's question and fatal message go
// through the Progress dialog's message boxes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>

#include "formats/format.h"
#include "tests/formats/bmp_builder.h"
#include "tests/jpeg/jpeg_support.h"
#include "tests/shell/shell_fixture.h"

namespace {


class JpegViewer : public StartedProgram {
 protected:
  void start_load(const std::string& path) { post_load_job(path); }
  void start_save(const std::string& path) { post_save_job(path, FMT_JPEG); }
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

// A save that does not finish leaves nothing under the target's name: a new
// name stays unused, an existing file keeps its bytes, and no temporary file
// stays beside it. Cancel is pressed as soon as the Progress dialog is up
// (a large noisy picture takes far longer to encode); the caution of
// quality 23 is answered No. Neither shows an error box.
TEST_F(JpegViewer, CancelledOrDeclinedSaveLeavesNoPartialFile) {
  BmpSpec big;
  big.width = 1600;
  big.height = 1200;
  big.data.resize(static_cast<size_t>(big.width) * static_cast<size_t>(big.height) * 3);
  uint32_t seed = 12345;
  for (uint8_t& b : big.data) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  write_all(temp.file("big.bmp"), make_bmp(big));
  start_load(temp.file("big.bmp"));
  wait_job();
  ASSERT_TRUE(load_succeeded);
  std::filesystem::remove(temp.file("big.bmp"));

  const Bytes old_bytes = {'k', 'e', 'e', 'p'};
  struct Case {
    const char* name;
    bool existing;
    bool cancel;  // else the caution is declined
  };
  for (const Case& c : {Case{"new_cancel.jpg", false, true}, Case{"old_cancel.jpg", true, true},
                        Case{"new_no.jpg", false, false}, Case{"old_no.jpg", true, false}}) {
    SCOPED_TRACE(c.name);
    const std::string target = temp.file(c.name);
    if (c.existing) write_all(target, old_bytes);
    const size_t entries_before = temp.entries().size();
    options.quality = c.cancel ? 75 : 23;
    start_save(target);
    HWND dlg = drv_wait_dialog(DLG_PROGRESS, WAIT_MS);
    ASSERT_NE(dlg, NULLHANDLE);
    DrvMessageBox box;
    if (c.cancel) {
      ASSERT_TRUE(drv_press_button(dlg, ID_PROGRESS_CANCEL));
    } else {
      ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
      EXPECT_NE(box.text.find(".  Do you want to continue?"), std::string::npos) << box.text;
      ASSERT_TRUE(drv_answer_message_box(MBID_NO));
    }
    wait_job();
    EXPECT_FALSE(drv_wait_message_box(&box, 100)) << box.text;
    EXPECT_EQ(temp.entries().size(), entries_before);
    if (c.existing) {
      EXPECT_EQ(read_all(target), old_bytes);
    } else {
      EXPECT_FALSE(std::filesystem::exists(target));
    }
  }
}

}  // namespace
