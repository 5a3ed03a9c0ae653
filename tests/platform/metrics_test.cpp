// The screen metrics source: system values, the desktop, the shell's window
// position, device size and dialog units all follow what the backend sets.
#include <gtest/gtest.h>

#include "platform/core/gpi.h"
#include "platform/core/metrics.h"
#include "platform/core/pm.h"

namespace {

TEST(Metrics, HeadlessDefaultsAreA1024By768Screen) {
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 1024);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 768);
  // The title bar's height comes off the screen's: 768 - 20 = 748. The next test sets that height
  // to 0 and gets the full 900.
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYFULLSCREEN), 768 - 20);
  SWP swp;
  ASSERT_TRUE(WinQueryTaskSizePos(0, 0, &swp));
  EXPECT_EQ(swp.cx, 640);
  EXPECT_EQ(swp.cy, 480);
  // y is the window's bottom edge, measured upward: 768 - 480 - 48 = 240. Its top edge is then at
  // 720, 48 below the top of the screen.
  EXPECT_EQ(swp.y, 768 - 480 - 48);
}

TEST(Metrics, EverySizeFollowsWhatTheScreenSets) {
  ScreenMetrics m;
  m.screen_cx = 1600;
  m.screen_cy = 900;
  m.titlebar_cy = 0;  // no window manager
  m.menu_cy = 23;
  m.size_border = 0;
  m.vscroll_cx = 14;
  m.hscroll_cy = 15;
  // Fields not assigned above, such as the character size used for dialog units below, keep their
  // defaults.
  metrics_set(m);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 1600);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 900);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXFULLSCREEN), 1600);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYFULLSCREEN), 900);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR), 0);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYMENU), 23);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER), 0);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL), 14);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL), 15);
  RECTL desk;
  ASSERT_TRUE(WinQueryWindowRect(HWND_DESKTOP, &desk));
  EXPECT_EQ(desk.xRight, 1600);
  EXPECT_EQ(desk.yTop, 900);
  SWP swp;
  ASSERT_TRUE(WinQueryTaskSizePos(0, 0, &swp));
  EXPECT_EQ(swp.cx, 1000);
  EXPECT_EQ(swp.y, 900 - swp.cy - 48);
  HDC dc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
  LONG w = 0, h = 0;
  DevQueryCaps(dc, CAPS_WIDTH, 1, &w);
  DevQueryCaps(dc, CAPS_HEIGHT, 1, &h);
  EXPECT_EQ(w, 1600);
  EXPECT_EQ(h, 900);
  DevCloseDC(dc);
  // A horizontal dialog unit is a quarter of the character width and a vertical one an eighth of
  // its height, so 40 units make 10 widths or 5 heights.
  EXPECT_EQ(metrics_dlg_x(m, 40), 40 * m.char_cx / 4);
  EXPECT_EQ(metrics_dlg_y(m, 40), 40 * m.char_cy / 8);
  // The metrics are shared by the whole process. Without this reset, the test of the defaults
  // would fail when run after this one.
  metrics_set(ScreenMetrics{});
}

}  // namespace
