// The JPEG Options dialog driven headless: what it shows, the range checks
// of quality and smoothing, the directory check, OK and Cancel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/jpeg/jpeg_support.h"
#include "tests/shell/shell_fixture.h"

namespace {

// Opens the options dialog from its menu command, types and presses as a user would, and checks
// the global options afterwards. Refused input must bring up a message box and leave the dialog
// open; accepted input closes it and is stored. The dialog resolves directory entries, so the
// fixture also records the working directory and checks after each test that it is unchanged. A
// test that changes directory itself has to update cwd_before to match.
std::string current_directory() { return std::filesystem::current_path().string(); }

class JpegOptionsDialog : public StartedProgram {
 protected:
  void SetUp() override {
    StartedProgram::SetUp();
    // Read after the base set-up, so a directory change during program start is not held against
    // the dialog.
    cwd_before = current_directory();
  }
  void TearDown() override {
    StartedProgram::TearDown();
    EXPECT_EQ(current_directory(), cwd_before);
  }
  HWND open_dialog() {
    // Callers must check for NULLHANDLE, which stands both for a refused menu command and for a
    // dialog that did not appear.
    if (!drv_menu_command(IDM_JPEG_OPTIONS)) return NULLHANDLE;
    return drv_wait_dialog(DLG_JPEG_OPTIONS, WAIT_MS);
  }
  // Presses OK and expects the dialog to stay with this message box, which
  // is then closed.
  void expect_refused(HWND dlg, const std::string& text) {
    // A failed ASSERT in this helper returns from the helper only; the calling test runs on.
    ASSERT_TRUE(drv_press_button(dlg, DID_OK));
    DrvMessageBox box;
    ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.title, "");
    EXPECT_EQ(box.owner, dlg);
    EXPECT_EQ(box.style, static_cast<ULONG>(MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE));
    ASSERT_TRUE(drv_answer_message_box(MBID_OK));
    // Waiting for idle gives a dialog that closes by mistake the time to do so before the next
    // check looks for it.
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
    EXPECT_TRUE(drv_dialog_open(DLG_JPEG_OPTIONS));
  }
  void press_and_wait_closed(HWND dlg, USHORT button) {
    ASSERT_TRUE(drv_press_button(dlg, button));
    // Waits until the dialog is gone, so that the caller can read the stored options or open the
    // dialog again.
    ASSERT_TRUE(drv_wait_until([] { return !drv_dialog_open(DLG_JPEG_OPTIONS); }, WAIT_MS));
  }
  std::string cwd_before;
  TempDir temp;
};

TEST_F(JpegOptionsDialog, ShowsTheSettingsAndTheTemplatesControls) {
  // Set before opening, because the dialog fills its controls from the options.
  options.two_pass = 0;
  options.fs_dither = 1;
  options.optimize_entropy = 0;
  options.quality = 42;
  options.smoothing = 7;
  options.temp_dir = "/var/tmp";
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  EXPECT_EQ(drv_window_text(dlg), "JPEG Options");
  EXPECT_TRUE(drv_is_checked(dlg, ID_JPEG_ONE_PASS));
  EXPECT_FALSE(drv_is_checked(dlg, ID_JPEG_TWO_PASS));
  EXPECT_TRUE(drv_is_checked(dlg, ID_JPEG_DITHER));
  EXPECT_FALSE(drv_is_checked(dlg, ID_JPEG_OPTIMIZE));
  EXPECT_EQ(drv_control_text(dlg, ID_JPEG_QUALITY), "42");
  EXPECT_EQ(drv_control_text(dlg, ID_JPEG_SMOOTHING), "7");
  EXPECT_EQ(drv_control_text(dlg, ID_JPEG_TEMP_DIR), "/var/tmp");
  struct Control {
    USHORT id;
    const char* text;
  };
  // The tilde marks the mnemonic letter in Presentation Manager and is part of the text returned.
  for (const Control& c :
       {Control{ID_JPEG_ONE_PASS, "~1-Pass"}, Control{ID_JPEG_TWO_PASS, "~2-Pass"},
        Control{ID_JPEG_DITHER, "~Floyd-Steinberg Dithering"}, Control{ID_JPEG_OPTIMIZE, "Entropy ~Optimization"},
        Control{DID_OK, "OK"}, Control{DID_CANCEL, "Cancel"}})
    EXPECT_EQ(drv_control_text(dlg, c.id), c.text) << c.id;
  press_and_wait_closed(dlg, DID_CANCEL);
}

TEST_F(JpegOptionsDialog, OkStoresEverySetting) {
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  ASSERT_TRUE(drv_press_button(dlg, ID_JPEG_ONE_PASS));
  // One press each switches dithering and optimisation off, so the zeros expected below also rely
  // on both being on at the start.
  ASSERT_TRUE(drv_press_button(dlg, ID_JPEG_DITHER));
  ASSERT_TRUE(drv_press_button(dlg, ID_JPEG_OPTIMIZE));
  ASSERT_TRUE(drv_type_text(dlg, ID_JPEG_QUALITY, "90"));
  ASSERT_TRUE(drv_type_text(dlg, ID_JPEG_SMOOTHING, "15"));
  ASSERT_TRUE(drv_type_text(dlg, ID_JPEG_TEMP_DIR, temp.path.string()));
  press_and_wait_closed(dlg, DID_OK);
  EXPECT_EQ(options.two_pass, 0);
  EXPECT_EQ(options.fs_dither, 0);
  EXPECT_EQ(options.optimize_entropy, 0);
  EXPECT_EQ(options.quality, 90);
  EXPECT_EQ(options.smoothing, 15);
  EXPECT_EQ(options.temp_dir, temp.path.string());
}

TEST_F(JpegOptionsDialog, QualityLimitsAreInclusive) {
  for (const char* accepted : {"0", "100"}) {
    HWND dlg = open_dialog();
    ASSERT_NE(dlg, NULLHANDLE);
    ASSERT_TRUE(drv_type_text(dlg, ID_JPEG_QUALITY, accepted));
    press_and_wait_closed(dlg, DID_OK);
    EXPECT_EQ(options.quality, std::atoi(accepted));
  }
  // A value other than the 100 left by the loop above, so that a refused entry changing the
  // setting would be seen.
  options.quality = 60;
  // Text that is no number must be refused too; read as 0 it would pass the range check.
  for (const char* refused : {"-1", "101", "abc"}) {
    SCOPED_TRACE(refused);
    HWND dlg = open_dialog();
    ASSERT_NE(dlg, NULLHANDLE);
    ASSERT_TRUE(drv_type_text(dlg, ID_JPEG_QUALITY, refused));
    expect_refused(dlg, "The quality factor must be between 0 and 100.");
    EXPECT_EQ(options.quality, 60);
    press_and_wait_closed(dlg, DID_CANCEL);
  }
}

TEST_F(JpegOptionsDialog, GoodQualityStaysStoredWhenSmoothingIsRefused) {
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  // OK handles the fields in turn: quality passes and is stored at once, then smoothing stops the
  // run. Cancel does not take the stored quality back.
  ASSERT_TRUE(drv_type_text(dlg, ID_JPEG_QUALITY, "33"));
  ASSERT_TRUE(drv_type_text(dlg, ID_JPEG_SMOOTHING, "101"));
  ASSERT_TRUE(drv_press_button(dlg, ID_JPEG_ONE_PASS));
  expect_refused(dlg, "The smoothing factor must be between 0 and 100.");
  press_and_wait_closed(dlg, DID_CANCEL);
  EXPECT_EQ(options.quality, 33);
  EXPECT_EQ(options.smoothing, 0);
  EXPECT_EQ(options.two_pass, 1);  // nothing after the refused field
}

TEST_F(JpegOptionsDialog, MissingDirectoryIsRefusedAndTheOldOneStays) {
  // A known old value, to show that neither refusal below overwrites it.
  options.temp_dir = "/tmp";
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  ASSERT_TRUE(drv_type_text(dlg, ID_JPEG_TEMP_DIR, temp.file("nowhere")));
  expect_refused(dlg, "Invalid directory!");
  // A file is no directory either.
  write_all(temp.file("plain"), {1});
  ASSERT_TRUE(drv_type_text(dlg, ID_JPEG_TEMP_DIR, temp.file("plain")));
  expect_refused(dlg, "Invalid directory!");
  press_and_wait_closed(dlg, DID_CANCEL);
  EXPECT_EQ(options.temp_dir, "/tmp");
}

TEST_F(JpegOptionsDialog, RelativeEntryIsStoredAsTheAbsolutePathItNames) {
  // The working directory belongs to the whole process, so it is kept here and put back at the
  // end.
  const std::filesystem::path original = std::filesystem::current_path();
  std::filesystem::create_directory(temp.path / "work");
  std::filesystem::create_directory(temp.path / "work" / "TEMP");
  std::filesystem::current_path(temp.path / "work");
  // The move into work is the test's own, so it becomes the directory the dialog must preserve.
  cwd_before = current_directory();
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  ASSERT_TRUE(drv_type_text(dlg, ID_JPEG_TEMP_DIR, "TEMP"));
  press_and_wait_closed(dlg, DID_OK);
  // canonical resolves symbolic links in the temporary path, as the current directory reported by
  // the system does; comparing with temp.path itself could fail on a linked /tmp.
  EXPECT_EQ(options.temp_dir, (std::filesystem::canonical(temp.path) / "work" / "TEMP").string());
  // "." is the directory itself, made absolute.
  dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  ASSERT_TRUE(drv_type_text(dlg, ID_JPEG_TEMP_DIR, "."));
  press_and_wait_closed(dlg, DID_OK);
  EXPECT_EQ(options.temp_dir, std::filesystem::canonical(temp.path / "work").string());
  EXPECT_EQ(current_directory(), cwd_before);
  // Leaves the temporary directory before TempDir deletes it, and resets cwd_before for the
  // comparison in TearDown.
  std::filesystem::current_path(original);
  cwd_before = current_directory();
}

TEST_F(JpegOptionsDialog, LongAbsolutePathSurvivesAReopen) {
  std::filesystem::path deep = temp.path / "a-directory-name-of-some-length" / "and-another-one-below-it";
  std::filesystem::create_directories(deep);
  options.temp_dir = deep.string();
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  // OK without typing sends the path through the entry field and back, so a text limit shorter
  // than the path would show as a cut string.
  press_and_wait_closed(dlg, DID_OK);
  EXPECT_EQ(options.temp_dir, deep.string());
}

}  // namespace
