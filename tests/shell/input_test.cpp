// The viewer as people drive it: the wheel and the scroll keys move the
// picture as the scroll bars would, dialogs keep their keys, dropped files
// open, a narrow picture keeps the whole menu bar, scroll bars only with a
// picture, and the focus back in a dialog's field after its message box.
#include "platform/core/metrics.h"
#include "viewer_fixture.h"

namespace {

LONG sys(LONG i) { return WinQuerySysValue(HWND_DESKTOP, i); }

bool bar_shown(ULONG fid) {
  HWND bar = fid == FID_VERTSCROLL ? vertical_scroll_bar : horizontal_scroll_bar;
  return WinQueryWindow(bar, QW_PARENT) == drv_frame();
}

SWP frame_pos() {
  SWP swp;
  WinQueryWindowPos(drv_frame(), &swp);
  return swp;
}

class Input : public Viewer {
 protected:
  void SetUp() override {
    Viewer::SetUp();
    ASSERT_TRUE(drv_menu_command(IDM_EIGHT_BIT));  // pictures as the files have them
  }
};

TEST_F(Input, NoScrollBarsWithoutAPicture) {
  EXPECT_FALSE(bar_shown(FID_HORZSCROLL));
  EXPECT_FALSE(bar_shown(FID_VERTSCROLL));
  // They come with a picture larger than the window.
  show_file(write_picture("big.bmp", pattern_image(1100, 1000)));
  EXPECT_TRUE(bar_shown(FID_HORZSCROLL));
  EXPECT_TRUE(bar_shown(FID_VERTSCROLL));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Input, WheelAndScrollKeysMoveThePictureAsTheBarsWould) {
  const TestImage img = pattern_image(1100, 1000);
  show_file(write_picture("big.bmp", img));
  const SIZEL c = drv_client_size();
  const LONG max_x = 1100 - c.cx, max_y = 1000 - c.cy;
  ASSERT_GT(max_x, c.cx / 10);
  ASSERT_GT(max_y, c.cy / 3);
  // Each step from the state the one before left.
  struct Step {
    const char* what;
    std::function<bool()> act;
    LONG x, y;
  };
  const Step steps[] = {
      {"wheel towards the user", [] { return drv_wheel(-120, false); }, 0, c.cy / 10},
      {"two notches", [] { return drv_wheel(-240, false); }, 0, 3 * (c.cy / 10)},
      {"wheel away", [] { return drv_wheel(120, false); }, 0, 2 * (c.cy / 10)},
      {"wheel away past the top", [] { return drv_wheel(1200, false); }, 0, 0},
      {"sideways wheel", [] { return drv_wheel(-120, true); }, c.cx / 10, 0},
      {"arrow down: a line", [] { return drv_virtual_key(VK_DOWN); }, c.cx / 10, 1},
      {"arrow up", [] { return drv_virtual_key(VK_UP); }, c.cx / 10, 0},
      {"arrow right", [] { return drv_virtual_key(VK_RIGHT); }, c.cx / 10 + 1, 0},
      {"arrow left", [] { return drv_virtual_key(VK_LEFT); }, c.cx / 10, 0},
      {"page down: a third", [] { return drv_virtual_key(VK_PAGEDOWN); }, c.cx / 10, c.cy / 3},
      {"page up", [] { return drv_virtual_key(VK_PAGEUP); }, c.cx / 10, 0},
      {"end: the bottom", [] { return drv_virtual_key(VK_END); }, c.cx / 10, max_y},
      {"home: the top", [] { return drv_virtual_key(VK_HOME); }, c.cx / 10, 0},
      {"ctrl+end: the right end", [] { return drv_virtual_key(VK_END, KC_CTRL); }, max_x, 0},
      {"ctrl+home: the left end", [] { return drv_virtual_key(VK_HOME, KC_CTRL); }, 0, 0},
      {"a key released scrolls nothing", [] { return drv_virtual_key(VK_DOWN, KC_KEYUP); }, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ASSERT_TRUE(s.act());
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
    EXPECT_EQ(scroll_x, s.x);
    EXPECT_EQ(scroll_y, s.y);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(vertical_scroll_bar, SBM_QUERYPOS, MPVOID, MPVOID)), s.y);
    EXPECT_TRUE(client_shows(img, s.x, s.y, 4, 4));
  }
  // A dialog keeps its keys: the picture stays where it is.
  ASSERT_TRUE(drv_menu_command(IDM_OPEN));
  HWND dlg = drv_wait_dialog(DLG_FILE, WAIT_MS);
  ASSERT_NE(dlg, NULLHANDLE);
  ASSERT_NE(drv_focus(), drv_client());
  EXPECT_TRUE(drv_virtual_key(VK_PAGEDOWN));  // to the dialog's control with the focus
  EXPECT_FALSE(drv_wheel(-120, false));       // the main window takes no input under its dialog
  EXPECT_EQ(scroll_y, 0);
  ASSERT_TRUE(drv_press_button(dlg, DID_CANCEL));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Input, WheelAndKeysLeaveAPictureThatFitsAlone) {
  show_file(write_picture("small.bmp", pattern_image(300, 40)));
  for (int vk : {VK_DOWN, VK_PAGEDOWN, VK_END, VK_RIGHT}) ASSERT_TRUE(drv_virtual_key(static_cast<USHORT>(vk)));
  ASSERT_TRUE(drv_wheel(-360, false));
  EXPECT_EQ(scroll_x, 0);
  EXPECT_EQ(scroll_y, 0);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Input, ANarrowPictureKeepsTheWholeMenuBar) {
  const TestImage img = pattern_image(160, 120);
  show_file(write_picture("narrow.bmp", img));
  const LONG bar = menu_bar_width();
  ASSERT_GT(bar, 160);
  SWP f = frame_pos();
  EXPECT_EQ(f.cx, bar + 2 * sys(SV_CXSIZEBORDER));
  SIZEL c = drv_client_size();
  EXPECT_EQ(c.cx, bar);
  EXPECT_FALSE(bar_shown(FID_HORZSCROLL));
  EXPECT_TRUE(client_shows(img, 0, 0, 160, 120));
  EXPECT_EQ(drv_client_pixel(160, c.cy - 1), 0u);  // black beside it
  // Nor can the user make it narrower.
  ASSERT_TRUE(drv_resize_frame(100, 300));
  EXPECT_EQ(frame_pos().cx, bar + 2 * sys(SV_CXSIZEBORDER));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Input, OneDroppedFileOpensSeveralAreASlideshow) {
  const std::string a = write_picture("a.bmp", pattern_image(30, 20));
  const std::string b = write_picture("b.bmp", pattern_image(10, 40));
  ASSERT_TRUE(drv_drop_files({a}));
  wait_title("LUMIVU - a.bmp  30x20x16.7 Million");
  EXPECT_FALSE(slideshow_active);
  EXPECT_EQ(shown_path, a);

  ASSERT_TRUE(drv_drop_files({b, a}));
  EXPECT_TRUE(slideshow_active);
  drv_advance_clock(250);
  wait_title("LUMIVU - b.bmp  10x40x16.7 Million");
  // While the slideshow runs another drop changes nothing.
  ASSERT_TRUE(drv_drop_files({a}));
  EXPECT_EQ(drv_frame_title(), "LUMIVU - b.bmp  10x40x16.7 Million");
  drv_advance_clock(5000);
  wait_title("LUMIVU - a.bmp  30x20x16.7 Million");
  EXPECT_FALSE(slideshow_active);

  // Nor while a dialog holds the window.
  ASSERT_TRUE(drv_menu_command(IDM_PROGRESS_OPTIONS));
  HWND dlg = drv_wait_dialog(DLG_PROGRESS_OPTIONS, WAIT_MS);
  ASSERT_NE(dlg, NULLHANDLE);
  EXPECT_FALSE(drv_drop_files({b}));
  ASSERT_TRUE(drv_press_button(dlg, DID_CANCEL));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_EQ(drv_frame_title(), "LUMIVU - a.bmp  30x20x16.7 Million");
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Input, ADroppedPathIsKeptAsItsBytes) {
  // A name that is not valid UTF-8 still opens: the path is never decoded.
  const std::string odd = write_picture("\xE9t\xE9 \xC3\xBC.bmp", pattern_image(12, 8));
  ASSERT_TRUE(drv_drop_files({odd}));
  wait_title("LUMIVU - \xE9t\xE9 \xC3\xBC.bmp  12x8x16.7 Million");
  EXPECT_EQ(shown_path, odd);
  // A drop the core no longer keeps reads as empty.
  char buffer[16];
  EXPECT_EQ(DrgQueryDropCount(0), 0u);
  EXPECT_EQ(DrgQueryDropPath(0, 0, sizeof buffer, buffer), 0u);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Input, TheFieldHasTheFocusAgainAfterTheMessageBox) {
  HWND dlg = open_dialog();
  ASSERT_NE(dlg, NULLHANDLE);
  HWND field = WinWindowFromID(dlg, ID_FILE_NAME);
  ASSERT_TRUE(drv_type_text(dlg, ID_FILE_NAME, path("missing.bmp")));
  ASSERT_EQ(drv_focus(), field);
  ASSERT_TRUE(drv_press_default_button(dlg));  // Enter in the field
  expect_box("File Doesn't Exist", path("missing.bmp"), MB_OK | MB_ICONHAND | MB_MOVEABLE, MBID_OK);
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_EQ(drv_focus(), field);
  // Typing goes on in the field, and OK now opens the file.
  const std::string there = write_picture("there.bmp", pattern_image(20, 10));
  ASSERT_TRUE(drv_type_text(dlg, ID_FILE_NAME, there));
  ASSERT_TRUE(drv_press_button(dlg, DID_OK));
  wait_title("LUMIVU - there.bmp  20x10x16.7 Million");
  EXPECT_EQ(exit_program(), 0);
}

}  // namespace
