// A started viewer with its own scratch directory, picture files made for
// the test, and the steps of opening a file through the Open dialog.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "../cli/bmp_files.h"
#include "files/files.h"
#include "shell/display.h"
#include "shell_fixture.h"

// Pixel (x, y) of a picture whose every pixel differs from its neighbours:
// red from x, green from y, blue from both.
inline uint32_t pattern_pixel(int x, int y) {
  return (static_cast<uint32_t>(x & 0xFF) << 16) | (static_cast<uint32_t>(y & 0xFF) << 8) |
         static_cast<uint32_t>(((x >> 8) * 16 + (y >> 8) * 64 + x + y) & 0xFF);
}

// Where pixel (x, y from the top) of img is in its pixels.
inline size_t pixel_index(const TestImage& img, int x, int y) {
  return static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x);
}

inline TestImage pattern_image(int width, int height) {
  TestImage img;
  img.width = width;
  img.height = height;
  img.bits = 24;
  img.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) img.pixels[pixel_index(img, x, y)] = pattern_pixel(x, y);
  return img;
}

// The entries of a dialog's list box (or drop-down list), read on the window thread.
inline std::vector<std::string> list_items(HWND dlg, USHORT id) {
  std::vector<std::string> items;
  std::atomic<bool> done{false};
  drv_post_call([&] {
    LONG n = static_cast<LONG>(LONGFROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
    for (LONG i = 0; i < n; ++i) {
      char buf[512];
      WinSendDlgItemMsg(dlg, id, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), MPFROMP(buf));
      items.push_back(buf);
    }
    done = true;
  });
  EXPECT_TRUE(drv_wait_until([&] { return done.load(); }, WAIT_MS));
  return items;
}

class Viewer : public ::testing::Test {
 protected:
  std::string dir;

  void SetUp() override {
    options_path_override = unique_options_path();
    unlink(options_path_override.c_str());
    dir = "/tmp/lumivu_view_" + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    start();
  }
  void TearDown() override {
    unlink(options_path_override.c_str());
    std::filesystem::remove_all(dir);
  }
  virtual void start() { ASSERT_TRUE(start_program()); }

  std::string path(const std::string& name) const { return dir + "/" + name; }

  std::string write_picture(const std::string& name, const TestImage& img) {
    write_file(path(name), encode_bmp(img));
    return path(name);
  }

  // File > Open, the path typed into the name field, OK.
  HWND open_dialog() {
    EXPECT_TRUE(drv_menu_command(IDM_OPEN));
    return drv_wait_dialog(DLG_FILE, WAIT_MS);
  }
  void open_file(const std::string& file) {
    HWND dlg = open_dialog();
    ASSERT_NE(dlg, NULLHANDLE);
    ASSERT_TRUE(drv_type_text(dlg, ID_FILE_NAME, file));
    ASSERT_TRUE(drv_press_button(dlg, DID_OK));
    ASSERT_TRUE(drv_wait_until([] { return !drv_dialog_open(DLG_FILE); }, WAIT_MS));
  }
  // Waits until the job that shows `title` is over and its frame painted.
  // (The title, not idleness, tells that a job has run: a job may still be
  // starting when the threads look idle for a moment.)
  static void wait_title(const std::string& title) {
    ASSERT_TRUE(drv_wait_until([&] { return !job_running && drv_frame_title() == title; }, WAIT_MS))
        << "title is " << drv_frame_title() << ", waiting for " << title;
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
  // Advances the clock by ms; nothing new is to be shown.
  static void tick(ULONG ms) {
    drv_advance_clock(ms);
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
  // Advances the clock by ms and waits until the step shows `title`.
  static void tick_to(ULONG ms, const std::string& title) {
    drv_advance_clock(ms);
    wait_title(title);
  }
  static bool enabled(USHORT id) { return (drv_menu_item_attr(id) & MIA_DISABLED) == 0; }
  // Opens a file that loads without questions and waits until it is shown:
  // the title names it (or is `title` exactly, when the title before would match too).
  void show_file(const std::string& file, const std::string& title = "") {
    const std::string prefix = "LUMIVU - " + file.substr(file.rfind('/') + 1) + "  ";
    open_file(file);
    if (!title.empty()) {
      wait_title(title);
      return;
    }
    ASSERT_TRUE(drv_wait_until(
        [&] { return !job_running && picture.picture_shown && drv_frame_title().rfind(prefix, 0) == 0; }, WAIT_MS))
        << "title is " << drv_frame_title();
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }

  // The message box now open: its text, title and style; answered with `answer`.
  void expect_box(const std::string& text, const std::string& title, ULONG style, ULONG answer) {
    DrvMessageBox box;
    ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS)) << "no box for: " << text;
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.title, title);
    EXPECT_EQ(box.style, style);
    ASSERT_TRUE(drv_answer_message_box(answer));
  }

  // Compares a rectangle of the client surface (window coordinates of its
  // top-left corner) with the picture at (px, py); false at the first miss.
  static bool client_shows(const TestImage& img, int px, int py, int cols, int rows) {
    const SIZEL size = drv_client_size();
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        uint32_t want = img.pixels[pixel_index(img, px + c, py + r)];
        uint32_t got = drv_client_pixel(c, size.cy - 1 - r);
        if (want != got) {
          ADD_FAILURE() << "client (" << c << ", top-" << r << ") " << std::hex << got << " != picture ("
                        << std::dec << px + c << ", " << py + r << ") " << std::hex << want;
          return false;
        }
      }
    return true;
  }
};
