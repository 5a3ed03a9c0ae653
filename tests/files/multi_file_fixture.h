// The viewer with the multi-file dialog: opening it from its command in the
// scratch folder, choosing files by name, Add, OK; and the lists read back.
#pragma once

#include <algorithm>

#include "../shell/viewer_fixture.h"

// The entries selected in a list box, in list order.
inline std::vector<std::string> selected_items(HWND dlg, USHORT id) {
  std::vector<std::string> items;
  std::atomic<bool> done{false};
  drv_post_call([&] {
    for (SHORT i = selection(dlg, id); i != LIT_NONE; i = selection(dlg, id, i))
      items.push_back(item_text(dlg, id, i));
    done = true;
  });
  EXPECT_TRUE(drv_wait_until([&] { return done.load(); }, WAIT_MS));
  return items;
}

class MultiFile : public Viewer {
 protected:
  // Runs `command` (Batch Compression or Slideshow) with the dialog opening
  // in the scratch folder; the dialog.
  HWND open_multi(USHORT command) {
    drv_post_call([d = dir] { file_dialog.directory = d + "/"; });
    EXPECT_TRUE(drv_wait_idle(WAIT_MS));
    EXPECT_TRUE(drv_menu_command(command));
    HWND dlg = drv_wait_dialog(DLG_MULTI_FILE, WAIT_MS);
    EXPECT_NE(dlg, NULLHANDLE);
    return dlg;
  }
  static void choose_type(HWND dlg, int index) {
    ASSERT_TRUE(drv_select_list_item(dlg, ID_FILE_TYPES, index, true));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
  // Selects the named entries of the file list (which must be there).
  static void pick(HWND dlg, const std::vector<std::string>& names) {
    const std::vector<std::string> files = list_items(dlg, ID_FILE_FILES);
    for (const std::string& name : names) {
      auto at = std::find(files.begin(), files.end(), name);
      ASSERT_NE(at, files.end()) << name << " is not listed";
      ASSERT_TRUE(drv_select_list_item(dlg, ID_FILE_FILES, static_cast<int>(at - files.begin()), true));
    }
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
  static void press(HWND dlg, USHORT id) {
    ASSERT_TRUE(drv_press_button(dlg, id));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
  // Picks and adds the files, in the order given, under "All Files", then OK.
  void collect(HWND dlg, const std::vector<std::string>& names) {
    const std::vector<std::string> types = list_items(dlg, ID_FILE_TYPES);
    const auto all = std::find(types.begin(), types.end(), "All Files (*.*)");
    ASSERT_NE(all, types.end());
    choose_type(dlg, static_cast<int>(all - types.begin()));
    for (const std::string& name : names) {
      pick(dlg, {name});
      press(dlg, ID_MULTI_ADD);
    }
    ASSERT_TRUE(drv_press_button(dlg, DID_OK));
    ASSERT_TRUE(drv_wait_until([] { return !drv_dialog_open(DLG_MULTI_FILE); }, WAIT_MS));
  }
  std::string copy_fixture(const std::string& fixture, const std::string& name) {
    std::filesystem::copy_file(std::string(LUMIVU_FIXTURES) + "/" + fixture, path(name),
                               std::filesystem::copy_options::overwrite_existing);
    return path(name);
  }
  // The open message box, checked and answered.
  static DrvMessageBox answer_box(const std::string& text, ULONG style, ULONG answer) {
    DrvMessageBox box;
    EXPECT_TRUE(drv_wait_message_box(&box, WAIT_MS)) << "no box for: " << text;
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.title, "LUMIVU");
    EXPECT_EQ(box.style, style);
    EXPECT_TRUE(drv_answer_message_box(answer));
    return box;
  }
  // After the dialog's OK: the program idle (so the job has started, if
  // there is one) and no job running (no box left open).
  static void wait_job_over() {
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
    ASSERT_TRUE(drv_wait_until([] { return !job_running && !batch_running; }, WAIT_MS));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
};
