// Online help and About: the help instance with and without its library,
// Help Contents and Using Help, F1 on every menu item of the help subtable,
// the help window's links, HM_ERROR's messages, the shipped library's
// panels, and the About dialog.
#include <atomic>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/core/help_library.h"
#include "shell_fixture.h"

namespace {

// Checks online help from its start to its errors, the parser of the help library on its own, and
// the About dialog. The Help fixture gives each test a fresh options path. A test that wants a
// faulty library sets help_library_override before the start and uses start_with_box; the others
// use start_program. Help is then asked for by menu command, F1 or posted message, and shown()
// returns what the help window displays. The HelpLibrary tests call parse_help_library directly
// and need no running program.
bool enabled(USHORT id) { return (drv_menu_item_attr(id) & MIA_DISABLED) == 0; }

std::string read_text(const std::string& path) {
  // Binary mode hands the parser the bytes as they are in the file. A file that cannot be opened
  // gives an empty string.
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class Help : public ::testing::Test {
 protected:
  void SetUp() override {
    options_path_override = unique_options_path();
    // A leftover file at this path would bring its own options into the test, so it is removed
    // before the program starts.
    unlink(options_path_override.c_str());
  }
  void TearDown() override {
    unlink(options_path_override.c_str());
    // Only the test that writes a library sets this name; elsewhere it is empty and there is
    // nothing to delete.
    if (!broken_library.empty()) unlink(broken_library.c_str());
  }
  // Starts the program; a help creation error shows its box before the
  // main window exists: it is checked and answered first.
  void start_with_box(const std::string& text) {
    // The box holds up the start before there is a main window, so the program is started without
    // waiting for its frame. That wait follows once the box is answered.
    ASSERT_TRUE(drv_start(lumivu_main, {"lumivu"}));
    DrvMessageBox box;
    ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.title, "Help Creation Error");
    // There is no frame yet that could own the box, so the desktop does.
    EXPECT_EQ(box.owner, HWND_DESKTOP);
    EXPECT_EQ(box.style, static_cast<ULONG>(MB_OK | MB_MOVEABLE));
    ASSERT_TRUE(drv_answer_message_box(MBID_OK));
    // The frame handle is tested first because there is no title to read until the window exists.
    ASSERT_TRUE(
        drv_wait_until([] { return drv_frame() != NULLHANDLE && drv_frame_title() == "LUMIVU"; }, WAIT_MS));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
  static DrvHelp shown() {
    // The result starts zeroed, so if no help is shown the caller gets an empty record along with
    // the failed expectation.
    DrvHelp h{};
    EXPECT_TRUE(drv_help_shown(&h));
    return h;
  }
  std::string broken_library;
};

TEST_F(Help, WithoutTheLibraryHelpIsNotAvailableAndItsItemsAreGreyed) {
  help_library_override = "/nonexistent/LUMIVU.HLP";
  start_with_box("Help Not Available");
  // Without an instance the two commands that need one are greyed, while About does not depend on
  // it.
  EXPECT_EQ(help_instance, NULLHANDLE);
  EXPECT_FALSE(enabled(IDM_HELP_CONTENTS));
  EXPECT_FALSE(enabled(IDM_USING_HELP));
  EXPECT_TRUE(enabled(IDM_ABOUT));
  // F1 has no help to show, and nothing breaks.
  EXPECT_TRUE(drv_menu_help(IDM_OPEN));
  EXPECT_FALSE(drv_help_shown(nullptr));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Help, ABrokenLibraryEndsHelpWithItsMessage) {
  // The process number keeps test programs that run at the same time from sharing this file.
  broken_library = "/tmp/lumivu_help_" + std::to_string(getpid()) + ".HLP";
  // The text is well formed except for its link to panel 200, which does not exist. One such link
  // makes the whole library unusable.
  std::ofstream(broken_library)
      << ":contents 100\n:using 100\n:panel 100 Contents\nSee [[200|a panel that is not there]].\n";
  help_library_override = broken_library;
  // The text differs from that for a missing library: this one was found but refused.
  start_with_box("Help Terminated Due to Error");
  EXPECT_EQ(help_instance, NULLHANDLE);
  EXPECT_FALSE(enabled(IDM_HELP_CONTENTS));
  EXPECT_FALSE(enabled(IDM_USING_HELP));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Help, ContentsUsingHelpAndLinks) {
  ASSERT_TRUE(start_program());
  ASSERT_NE(help_instance, NULLHANDLE);
  EXPECT_FALSE(drv_help_shown(nullptr));
  ASSERT_TRUE(drv_menu_command(IDM_HELP_CONTENTS));
  DrvHelp h = shown();
  EXPECT_EQ(h.window_title, "LUMIVU Help Window");
  EXPECT_EQ(h.panel_title, "Contents");
  // The contents list holds every panel a menu item leads to.
  ASSERT_GT(h.contents.size(), 30u);
  // The contents begin with panel 1300, the one F1 shows where no panel of its own belongs to the
  // item.
  EXPECT_EQ(h.contents.front().first, 1300);

  // A link of the panel shown, then one it does not offer.
  ASSERT_TRUE(drv_help_follow(1200));
  // The record describes the moment it was taken, so it is fetched again after each step.
  h = shown();
  EXPECT_EQ(h.panel, 1200);
  EXPECT_EQ(h.panel_title, "Open...");
  EXPECT_FALSE(drv_help_follow(999)) << "neither the panel nor the contents offer 999";
  ASSERT_TRUE(drv_help_follow(1217)) << "the Open panel links to the file dialogs";
  EXPECT_EQ(shown().panel, 1217);

  ASSERT_TRUE(drv_menu_command(IDM_USING_HELP));
  EXPECT_EQ(shown().panel_title, "Using Help");

  // Closing the help window hides it; help is still there for the next time.
  ASSERT_TRUE(drv_close_window(h.window));
  EXPECT_FALSE(drv_help_shown(nullptr));
  ASSERT_TRUE(drv_menu_command(IDM_HELP_CONTENTS));
  // The window reopens at the contents, not at the Using Help panel it was closed on.
  EXPECT_EQ(shown().panel, 100);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Help, F1OnEveryMenuItemShowsItsPanel) {
  ASSERT_TRUE(start_program());
  struct Case {
    USHORT item, panel;
  };
  const Case cases[] = {
      {IDM_FILE, 1250},
      {IDM_OPEN, 1200},
      {IDM_SAVE, 1201},
      {IDM_SAVE_OPTIONS, 1202},
      {IDM_DELETE, 1223},
      {IDM_BATCH, 1203},
      {IDM_SLIDESHOW, 1204},
      {IDM_EXIT, 1205},
      {IDM_EDIT, 1251},
      {IDM_COPY, 1206},
      {IDM_PASTE, 1207},
      {IDM_CROP, 1224},
      {IDM_HSV, 1208},
      {IDM_COLOR_BALANCE, 1209},
      {IDM_CONTRAST, 1222},
      {IDM_GRAYSCALE, 1230},
      {IDM_MAP_COLORS, 1232},
      {IDM_ROTATE, 1210},
      {IDM_FLIP_HORIZONTAL, 1211},
      {IDM_FLIP_VERTICAL, 1212},
      {IDM_RESIZE, 1213},
      {IDM_OPTIONS, 1252},
      {IDM_EIGHT_BIT, 1214},
      {IDM_DISPLAY_OLD_IMAGE, 1231},
      {IDM_MOVE_WINDOW, 1228},
      {IDM_AUTO_REFRESH, 1218},
      {IDM_JPEG_OPTIONS, 1220},
      {IDM_SLIDESHOW_OPTIONS, 1226},
      {IDM_PROGRESS_OPTIONS, 1229},
      // Items without their own panel, and F1 outside the menus: the window's extended help.
      {IDM_HELP, 1300},
      {IDM_ABOUT, 1300},
      {IDM_HELP_CONTENTS, 1300},
  };
  for (const Case& c : cases) {
    // F1 moves to an item without choosing it, so even Exit can go through this loop and the
    // program keeps running.
    ASSERT_TRUE(drv_menu_help(c.item)) << c.item;
    DrvHelp h = shown();
    EXPECT_EQ(h.panel, c.panel) << "F1 on item " << c.item;
    EXPECT_FALSE(h.panel_title.empty());
    // F1 on a greyed item (Save with no picture) is help all the same.
  }
  // Save is greyed since no picture is loaded, yet its row in the table had to lead to panel 1201.
  EXPECT_FALSE(enabled(IDM_SAVE));
  // With no menu item to go by, the key falls back to the window's extended help.
  ASSERT_TRUE(drv_help_key());
  EXPECT_EQ(shown().panel, 1300);
  EXPECT_FALSE(drv_menu_command(IDM_SAVE)) << "F1 chose nothing";
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Help, HelpErrorsShowTheirMessages) {
  ASSERT_TRUE(start_program());
  struct Case {
    ULONG code;
    const char* text;
    bool instance_after;
  };
  // The order matters. The first two errors leave help working, the third destroys the instance,
  // and the fourth sends the same code again to see it reported as an ordinary error. Codes appear
  // in lower-case hexadecimal, so 0x100B becomes 100b.
  const Case cases[] = {
      {0x100B, "Help Error 100b Occurred", true},
      {0x2010, "Help Error 2010 Occurred", true},
      {HMERR_NO_MEMORY, "Help Terminated Due to Memory Error", false},
      // Without an instance a memory error is one error more.
      {HMERR_NO_MEMORY, "Help Error 2007 Occurred", false},
  };
  for (const Case& c : cases) {
    // The code is copied into the lambda because the call runs later than the line that posts it.
    drv_post_call([code = c.code] { WinPostMsg(client_window, HM_ERROR, MPFROMLONG(code), MPVOID); });
    DrvMessageBox box;
    ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS)) << c.text;
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.title, "LUMIVU");
    EXPECT_EQ(box.owner, HWND_DESKTOP);
    EXPECT_EQ(box.style, static_cast<ULONG>(MB_OK | MB_MOVEABLE));
    ASSERT_TRUE(drv_answer_message_box(MBID_OK));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
    EXPECT_EQ(help_instance != NULLHANDLE, c.instance_after) << c.text;
  }
  // Losing the instance while running greys the same two items as a failed start does.
  EXPECT_FALSE(enabled(IDM_HELP_CONTENTS));
  EXPECT_FALSE(enabled(IDM_USING_HELP));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Help, APanelTheLibraryLacksIsReportedByTheHelpManager) {
  ASSERT_TRUE(start_program());
  // The request itself is in order and only the panel is missing. The help manager answers with
  // error 0x2010, which takes the usual way to a message box and leaves no help window open.
  drv_post_call([] { WinSendMsg(help_instance, HM_DISPLAY_HELP, MPFROMSHORT(999), MPFROMSHORT(HM_RESOURCEID)); });
  DrvMessageBox box;
  ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
  EXPECT_EQ(box.text, "Help Error 2010 Occurred");
  ASSERT_TRUE(drv_answer_message_box(MBID_OK));
  EXPECT_FALSE(drv_help_shown(nullptr));
  EXPECT_EQ(exit_program(), 0);
}

TEST(HelpLibrary, TheShippedLibraryHasEveryPanelWrittenOut) {
  HelpLibrary lib;
  std::string error;
  // The parser returns 0 for success and puts the reason for a refusal into error. The library
  // must have been built into the binary directory before this runs.
  ASSERT_EQ(parse_help_library(read_text(std::string(LUMIVU_BINARY_DIR) + "/LUMIVU.HLP"), &lib, &error), 0u)
      << error;
  std::vector<uint16_t> wanted = {100, 101, 1250, 1251, 1252, 1300};
  // Together with the six above this makes 39 panels, 1200 to 1232 without a gap.
  for (uint16_t p = 1200; p <= 1232; ++p) wanted.push_back(p);
  for (uint16_t p : wanted) {
    auto it = lib.panels.find(p);
    // The search result is only used after this check, which ends the test at the first panel that
    // is missing.
    ASSERT_NE(it, lib.panels.end()) << "panel " << p;
    EXPECT_GT(it->second.body.size(), 80u) << "panel " << p << " says too little";
  }
  // Every panel can be reached from the contents.
  std::set<uint16_t> listed;
  for (auto& [id, text] : help_contents(lib)) listed.insert(id);
  // This goes through the library's own panels and not the wanted ones, so a panel added later
  // must be listed too. Only the contents panel is exempt, as it is where the reader starts.
  for (auto& [id, panel] : lib.panels) {
    EXPECT_TRUE(id == lib.contents || listed.count(id)) << "panel " << id << " is not in the contents";
  }
}

TEST(HelpLibrary, MalformedTextIsRefusedWithItsLine) {
  // This is the smallest text needed here that parses, and most cases below add a single fault to
  // it, so each refusal has one cause.
  const std::string good = ":contents 1\n:using 2\n:panel 1 Contents\n- [[2|Using]]\n:panel 2 Using\nText.\n";
  HelpLibrary lib;
  ASSERT_EQ(parse_help_library(good, &lib), 0u);
  EXPECT_EQ(lib.panels.at(1).links.size(), 1u);
  // The line break that ends the panel is not part of its body.
  EXPECT_EQ(lib.panels.at(2).body, "Text.");
  struct Case {
    std::string text;
    const char* why;
  };
  // Panel numbers run from 1 to 65535, so 0 and 65536 are the nearest wrong ones. A link has to
  // open and close on one line with a number and a bar inside it. The case with a NUL passes its
  // length of 36, because a string built from the literal alone would stop at the NUL.
  const Case cases[] = {
      {"words\n" + good, "text before the first panel"},
      {":panal 3 X\n" + good, "unknown directive"},
      {good + ":panel 0 Zero\n", "a panel needs a number"},
      {good + ":panel 65536 Big\n", "a panel needs a number"},
      {good + ":panel 2 Again\n", "is there twice"},
      {good + ":panel 3\n", "has no title"},
      {good + ":panel 3 Three\nSee [[4|four]].\n", "which is not there"},
      {good + ":panel 3 Three\nSee [[2 two]].\n", "malformed link"},
      {good + ":panel 3 Three\nSee [[2|two\n]].\n", "malformed link"},
      {good + ":panel 3 Three\nSee [[2|two.\n", "malformed link"},
      {good + ":panel 3 Three\nSee [[x|two]].\n", "malformed link"},
      {":using 2\n:panel 2 Using\nText.\n", "no contents panel"},
      {":contents 1\n:panel 1 Contents\nText.\n", "no Using Help panel"},
      {std::string(":contents 1\n:using 1\n:panel 1 C\nA\0B\n", 36), "NUL"},
      {"# nothing but a comment\n", "no panels"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(parse_help_library(c.text, &lib, &error), static_cast<uint32_t>(HMERR_INVALID_LIB_FILE)) << c.why;
    // Only a part of the message is compared, so the wording around it, such as a line number, is
    // free to change.
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  std::string big(HELP_LIBRARY_MAX_BYTES + 1, '#');
  EXPECT_NE(parse_help_library(big, &lib), 0u);
}

TEST(About, CentredOnTheDesktopWithItsTextAndFontAndButton278ClosesIt) {
  options_path_override = unique_options_path();
  ASSERT_TRUE(start_program());
  // The dialog call runs outside the test's own flow and writes to these by reference, so they are
  // atomic and the test must not leave before returned is set.
  std::atomic<ULONG> result{0};
  std::atomic<bool> returned{false};
  drv_post_call([&] {
    // This call is modal: it returns only when the dialog is dismissed, and returned is set after
    // result so that the value is final once the flag is seen.
    result = WinDlgBox(HWND_DESKTOP, client_window, ABOUTDLGPROC, NULLHANDLE, DLG_ABOUT, nullptr);
    returned = true;
  });
  HWND dlg = drv_wait_dialog(DLG_ABOUT, WAIT_MS);
  ASSERT_NE(dlg, NULLHANDLE);
  EXPECT_EQ(drv_window_text(dlg), "LUMIVU");
  EXPECT_EQ(drv_control_text(dlg, ID_ABOUT_TEXT), "LUMIVU v.1.31");
  EXPECT_EQ(drv_control_font(dlg, ID_ABOUT_TEXT), "18.Times New Roman Bold");
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(dlg, &swp));
  const LONG sx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  // The dialog has half of the free space on each side: on a screen 1024 wide, one of 300 would
  // stand at 362. An odd remainder is rounded down.
  EXPECT_EQ(swp.x, (sx - swp.cx) / 2);
  EXPECT_EQ(swp.y, (sy - swp.cy) / 2);
  ASSERT_TRUE(drv_press_button(dlg, ID_ABOUT_OK));
  ASSERT_TRUE(drv_wait_until([&] { return returned.load(); }, WAIT_MS));
  EXPECT_EQ(result, 1u);
  // From the menu it opens the same way.
  ASSERT_TRUE(drv_menu_command(IDM_ABOUT));
  dlg = drv_wait_dialog(DLG_ABOUT, WAIT_MS);
  ASSERT_NE(dlg, NULLHANDLE);
  ASSERT_TRUE(drv_press_button(dlg, ID_ABOUT_OK));
  ASSERT_TRUE(drv_wait_until([] { return !drv_dialog_open(DLG_ABOUT); }, WAIT_MS));
  // There is no fixture here, so the test sets and removes its options path itself.
  unlink(options_path_override.c_str());
  EXPECT_EQ(exit_program(), 0);
}

}  // namespace
