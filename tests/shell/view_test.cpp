// Opening and showing pictures: the title, the pixels at the top-left on
// black, the fitted frame, scroll bars and scrolling, the refusals, a
// cancelled load, the menu rules around jobs, and the palette display.
#include <sys/stat.h>

#include <atomic>
#include <functional>

#include "platform/core/gpi.h"
#include "viewer_fixture.h"

namespace {

// Looks up a system metric, so expected frame sizes follow the display's own borders, bars and
// screen size instead of fixed numbers.
LONG sys(LONG i) { return WinQuerySysValue(HWND_DESKTOP, i); }

// Positions count upwards from the bottom-left, so tests get the frame's top edge as y + cy.
SWP frame_pos() {
  SWP swp;
  WinQueryWindowPos(drv_frame(), &swp);
  return swp;
}

bool bar_shown(ULONG fid) {
  // Both bars are reached through their own handles whether shown or not. A shown bar has the
  // frame as its parent, a hidden one does not, so the parent is what tells them apart.
  HWND bar = fid == FID_VERTSCROLL ? vertical_scroll_bar : horizontal_scroll_bar;
  return WinQueryWindow(bar, QW_PARENT) == drv_frame();
}


// Fixture for the tests that compare pixels. The program starts with 8-bit Bitmap on, so one use
// of the menu command turns it off; a test that chooses the command again turns it back on.
class Open : public Viewer {
 protected:
  void SetUp() override {
    Viewer::SetUp();
    // Pixel-exact checks need the picture as the file has it.
    ASSERT_TRUE(drv_menu_command(IDM_EIGHT_BIT));
    ASSERT_EQ(options.eight_bit, 0);
  }
};

// A 300x30 picture fits the screen, so the frame is sized around it. The window is then enlarged
// to check what surrounds the picture when there is room to spare.
TEST_F(Open, ShowsThePictureAtTheTopLeftWithTitleAndFittedFrame) {
  const TestImage img = pattern_image(300, 30);
  show_file(write_picture("small.bmp", img));
  EXPECT_EQ(drv_frame_title(), "LUMIVU - small.bmp  300x30x16.7 Million");
  // Frame: the picture plus borders, title, menu and two spare rows; no bars.
  SWP f = frame_pos();
  EXPECT_EQ(f.cx, 2 * sys(SV_CXSIZEBORDER) + 300);
  // The last 2 is for the spare rows, which make the client 32 high for a picture of 30 rows.
  EXPECT_EQ(f.cy, sys(SV_CYTITLEBAR) + 30 + sys(SV_CYMENU) + 2 * sys(SV_CYSIZEBORDER) + 2);
  EXPECT_FALSE(bar_shown(FID_HORZSCROLL));
  EXPECT_FALSE(bar_shown(FID_VERTSCROLL));
  SIZEL c = drv_client_size();
  EXPECT_EQ(c.cx, 300);
  EXPECT_EQ(c.cy, 32);
  EXPECT_TRUE(client_shows(img, 0, 0, 300, 30));
  // Client rows count from the bottom, so rows 0 and 1 are the two spare ones below the picture
  // and stay black.
  EXPECT_EQ(drv_client_pixel(0, 0), 0u);
  EXPECT_EQ(drv_client_pixel(299, 1), 0u);

  // A larger window keeps the picture at the top-left on black, still without bars.
  ASSERT_TRUE(drv_resize_frame(400, 250));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  c = drv_client_size();
  EXPECT_TRUE(client_shows(img, 0, 0, 300, 30));
  // The first column right of the picture, on its top row.
  EXPECT_EQ(drv_client_pixel(300, c.cy - 1), 0u);
  EXPECT_EQ(drv_client_pixel(c.cx - 1, 0), 0u);
  // The picture fills rows c.cy - 30 to c.cy - 1, so this is the first row below it.
  EXPECT_EQ(drv_client_pixel(10, c.cy - 31), 0u);
  EXPECT_FALSE(bar_shown(FID_HORZSCROLL));
  EXPECT_FALSE(bar_shown(FID_VERTSCROLL));
  // The full path is kept here, while the title carries the file name alone.
  EXPECT_EQ(shown_path, path("small.bmp"));
  EXPECT_EQ(exit_program(), 0);
}

// Turning the option back on makes a 24-bit file load as an 8-bit picture. The title names 256
// colours although 20x10 has just 200 pixels: it gives the depth, not the colours in use.
TEST_F(Open, EightBitPicturesNameTheirColourCount) {
  ASSERT_TRUE(drv_menu_command(IDM_EIGHT_BIT));
  show_file(write_picture("quantized.bmp", pattern_image(20, 10)));
  EXPECT_EQ(drv_frame_title(), "LUMIVU - quantized.bmp  20x10x256");
  EXPECT_EQ(exit_program(), 0);
}

// These files are refused before the shown picture is given up, unlike a load that fails in the
// reader, which leaves the window empty. Each round therefore checks the title, the flag and the
// pixels again.
TEST_F(Open, RefusedFilesLeaveThePictureAndTitle) {
  const TestImage img = pattern_image(24, 16);
  show_file(write_picture("keep.bmp", img));
  const std::string title = drv_frame_title();
  write_file(path("empty.bmp"), {});
  write_file(path("hsi.bmp"), {'h', 's', 'i', '1', 0, 0, 0, 0});
  std::filesystem::create_directory(path("folder.bmp"));
  // Opening a pipe for reading normally blocks until a writer appears, which would hang the
  // program; the message is expected within the usual wait.
  ASSERT_EQ(mkfifo(path("pipe.bmp").c_str(), 0644), 0);
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"empty.bmp", "Unrecognized image format"},
      {"hsi.bmp", "Unsupported JPEG format"},
      {"folder.bmp", "Could not open file!"},
      {"pipe.bmp", "Could not open file!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open_file(path(c.name));
    DrvMessageBox box;
    // This wait leaves the box up, so its owner can be checked before expect_box checks the rest
    // and answers it.
    ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
    EXPECT_EQ(box.owner, drv_client());
    expect_box(c.message, "LUMIVU", 0x4040, MBID_OK);
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
    EXPECT_EQ(drv_frame_title(), title);
    EXPECT_TRUE(picture.picture_shown);
    EXPECT_TRUE(client_shows(img, 0, 0, 24, 16));
  }
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Open, CancelledLoadLeavesABlackWindowTitledLumivu) {
  // A picture wider than the screen: the window has a horizontal bar.
  show_file(write_picture("first.bmp", pattern_image(1100, 20)));
  // Makes the later check meaningful: a bar is there to be taken away by the cancelled load.
  ASSERT_TRUE(bar_shown(FID_HORZSCROLL));
  // A 4-bit picture of 64x64 in sixteen greys, every pixel using entry 7, which is 0x777777. It is
  // not black, so any part of it left in the window would show.
  TestImage nibbles;
  nibbles.width = 64;
  nibbles.height = 64;
  nibbles.bits = 4;
  for (int i = 0; i < 16; ++i) nibbles.palette.push_back(0x111111u * static_cast<uint32_t>(i));
  nibbles.pixels.assign(64 * 64, 7);
  const std::string second = write_picture("second.bmp", nibbles);
  // Cancel arrives before the reader's first row.
  drv_post_call([] { request_cancel(); });
  open_file(second);
  // The loader re-arms the cancel flag at the end of its job: posted again
  // and no job running means the cancelled load is over.
  ASSERT_TRUE(drv_wait_until(
      [] {
        // The event is posted while work may go on and reset by a cancel. The count starts at 0,
        // so a failed query reads as still cancelled.
        ULONG posts = 0;
        DosQueryEventSem(keep_going, &posts);
        return posts != 0 && !job_running;
      },
      WAIT_MS));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_FALSE(picture.picture_shown);
  EXPECT_EQ(drv_frame_title(), "LUMIVU");
  EXPECT_EQ(picture.pixels, nullptr);
  // No picture, no scroll bars.
  EXPECT_FALSE(bar_shown(FID_HORZSCROLL));
  EXPECT_FALSE(bar_shown(FID_VERTSCROLL));
  SIZEL c = drv_client_size();
  // Samples a grid of nine points: the corners, the middles of the edges and the centre.
  for (LONG y : {LONG{0}, c.cy / 2, c.cy - 1})
    for (LONG x : {LONG{0}, c.cx / 2, c.cx - 1}) EXPECT_EQ(drv_client_pixel(x, y), 0u) << x << "," << y;
  // The cancel does not carry over to the next load.
  show_file(second);
  // The same file now loads in full, and its 4-bit depth is named as 16 colours.
  EXPECT_EQ(drv_frame_title(), "LUMIVU - second.bmp  64x64x16");
  EXPECT_EQ(exit_program(), 0);
}

// The picture exceeds the screen both ways, so the frame takes its largest size and both bars
// appear. The steps then run in order, each starting from the position the one before left.
TEST_F(Open, LargePictureGetsBothBarsAndScrollsByTheTableAmounts) {
  const TestImage img = pattern_image(1100, 1000);
  show_file(write_picture("big.bmp", img));
  SWP f = frame_pos();
  EXPECT_EQ(f.cx, sys(SV_CXFULLSCREEN) - sys(SV_CXSIZEBORDER));
  EXPECT_EQ(f.cy, sys(SV_CYTITLEBAR) + sys(SV_CYFULLSCREEN));
  EXPECT_TRUE(bar_shown(FID_HORZSCROLL));
  EXPECT_TRUE(bar_shown(FID_VERTSCROLL));
  const SIZEL c = drv_client_size();
  // The furthest scroll position is the picture's size less the client's, which puts the picture's
  // last row or column at the client's edge.
  const LONG max_y = 1000 - c.cy, max_x = 1100 - c.cx;
  ASSERT_GT(max_y, 0);
  ASSERT_GT(max_x, 0);
  MRESULT range = WinSendMsg(vertical_scroll_bar, SBM_QUERYRANGE, MPVOID, MPVOID);
  EXPECT_EQ(SHORT1FROMMR(range), 0);
  // The reply packs the first position in the low half and the last in the high half.
  EXPECT_EQ(static_cast<LONG>(LONGFROMMR(range) >> 16), max_y);
  EXPECT_TRUE(client_shows(img, 0, 0, 8, 8));

  // repaints: the whole client is drawn again; commands the view does not
  // handle (dragging, the end of a scroll) draw nothing.
  struct Step {
    USHORT bar;
    USHORT code;
    SHORT pos;
    LONG x, y;
    bool repaints;
  };
  // A line moves one pixel and a page a third of the client. The picture's size matters to the
  // table: max_y must be at least one page and at most 17 plus two pages, or the steps that stop
  // at the bottom would end elsewhere. Likewise PAGELEFT reaches 0 only because max_x is no more
  // than one page. The final step asks for 50 past the end and is held at max_x.
  const Step steps[] = {
      {FID_VERTSCROLL, SB_PAGEDOWN, 0, 0, c.cy / 3, true},
      {FID_VERTSCROLL, SB_LINEDOWN, 0, 0, c.cy / 3 + 1, true},
      {FID_VERTSCROLL, SB_LINEUP, 0, 0, c.cy / 3, true},
      {FID_VERTSCROLL, SB_SLIDERTRACK, 17, 0, 17, true},  // the view follows the dragged thumb
      {FID_VERTSCROLL, SB_ENDSCROLL, 0, 0, 17, false},
      {FID_VERTSCROLL, SB_SLIDERPOSITION, 17, 0, 17, false},  // let go where it was: no step, no change
      {FID_VERTSCROLL, SB_SLIDERTRACK, 30, 0, 30, true},
      {FID_VERTSCROLL, SB_SLIDERPOSITION, 17, 0, 17, true},
      {FID_VERTSCROLL, SB_PAGEDOWN, 0, 0, std::min<LONG>(17 + c.cy / 3, max_y), true},
      {FID_VERTSCROLL, SB_PAGEDOWN, 0, 0, max_y, true},  // stops at the bottom
      {FID_VERTSCROLL, SB_PAGEDOWN, 0, 0, max_y, true},
      {FID_VERTSCROLL, SB_PAGEUP, 0, 0, max_y - c.cy / 3, true},
      {FID_HORZSCROLL, SB_LINERIGHT, 0, 1, max_y - c.cy / 3, true},
      {FID_HORZSCROLL, SB_PAGERIGHT, 0, std::min<LONG>(1 + c.cx / 3, max_x), max_y - c.cy / 3, true},
      {FID_HORZSCROLL, SB_PAGELEFT, 0, 0, max_y - c.cy / 3, true},  // stops at the left edge
      {FID_HORZSCROLL, SB_LINELEFT, 0, 0, max_y - c.cy / 3, true},
      {FID_HORZSCROLL, SB_SLIDERPOSITION, static_cast<SHORT>(max_x + 50), max_x, max_y - c.cy / 3, true},
  };
  // Discards what the load has drawn, so the first step is measured alone.
  drv_take_changed_rect(drv_client());
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "bar " << s.bar << " code " << s.code);
    ASSERT_TRUE(drv_scroll(s.bar, s.code, s.pos));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
    EXPECT_EQ(scroll_x, s.x);
    EXPECT_EQ(scroll_y, s.y);
    // Taken after the window is idle, so the painting caused by this step is included.
    const RECTL changed = drv_take_changed_rect(drv_client());
    if (s.repaints) {
      EXPECT_EQ(changed.xRight - changed.xLeft, c.cx);
      EXPECT_EQ(changed.yTop - changed.yBottom, c.cy);
    } else {
      EXPECT_EQ(changed.xRight - changed.xLeft, 0);
    }
    HWND bar = s.bar == FID_VERTSCROLL ? vertical_scroll_bar : horizontal_scroll_bar;
    // The thumb has to agree with the view after each step, including those held at an end.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(bar, SBM_QUERYPOS, MPVOID, MPVOID)), s.bar == FID_VERTSCROLL ? s.y : s.x);
    EXPECT_TRUE(client_shows(img, s.x, s.y, 6, 6));
  }
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Open, PictureLargerThanTheScreenOneWayGetsOneBar) {
  // One bar thickness, S, serves for both directions: it adds to the height for a horizontal bar
  // and to the width for a vertical one.
  const LONG FX = sys(SV_CXFULLSCREEN), FY = sys(SV_CYFULLSCREEN), BX = sys(SV_CXSIZEBORDER),
             BY = sys(SV_CYSIZEBORDER), T = sys(SV_CYTITLEBAR), M = sys(SV_CYMENU), S = sys(SV_CXVSCROLL);
  struct Case {
    LONG w, h, fw, fh;
    bool horizontal, vertical;
  };
  // The side that is too large stops at the screen's limit. The other keeps its fitted size plus
  // S, so the bar does not cover the picture: 300 wide becomes 2 * BX + 300 + S.
  const Case cases[] = {
      {FX + 10, 60, FX - BX, T + 60 + M + 2 * BY + 2 + S, true, false},
      {300, FY + 10, 2 * BX + 300 + S, T + FY, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const TestImage img = pattern_image(c.w, c.h);
    show_file(write_picture("one_way.bmp", img));
    SWP f = frame_pos();
    EXPECT_EQ(f.cx, c.fw);
    EXPECT_EQ(f.cy, c.fh);
    EXPECT_EQ(bar_shown(FID_HORZSCROLL), c.horizontal);
    EXPECT_EQ(bar_shown(FID_VERTSCROLL), c.vertical);
    EXPECT_TRUE(client_shows(img, 0, 0, 20, 20));
  }
  // Just inside the screen the other way, the frame stops at the screen too.
  const Case clamped[] = {
      {FX - 5, FY + 10, FX - BX, T + FY, false, true},
      {FX + 10, FY - 5, FX - BX, T + FY, true, false},
  };
  // Here the second side fits the screen by itself but not with its additions: a width of FX - 5
  // would need FX - 5 + 2 * BX + S, so the frame is held at FX - BX. The same happens to the
  // height in the second case.
  for (const Case& c : clamped) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    show_file(write_picture("one_way.bmp", pattern_image(c.w, c.h)));
    SWP f = frame_pos();
    EXPECT_EQ(f.cx, c.fw);
    EXPECT_EQ(f.cy, c.fh);
  }
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Open, MoveWindowAfterLoadPutsTheFrameAtTheTopLeft) {
  show_file(write_picture("a.bmp", pattern_image(350, 40)));
  ASSERT_TRUE(drv_menu_command(IDM_MOVE_WINDOW));
  show_file(write_picture("b.bmp", pattern_image(370, 20)));
  SWP f = frame_pos();
  EXPECT_EQ(f.x, 0);
  // The frame's top edge lies at the top of the screen area, counted from the bottom.
  EXPECT_EQ(f.y + f.cy, sys(SV_CYFULLSCREEN) + sys(SV_CYTITLEBAR));
  EXPECT_EQ(f.cx, 2 * sys(SV_CXSIZEBORDER) + 370);
  // Without the option the top-left corner stays where it was.
  ASSERT_TRUE(drv_menu_command(IDM_MOVE_WINDOW));
  // This picture is 20 rows taller than the one before, so keeping the top-left corner means that
  // y has to change; hence the check on y + cy.
  show_file(path("a.bmp"));
  SWP g = frame_pos();
  EXPECT_EQ(g.x, f.x);
  EXPECT_EQ(g.y + g.cy, f.y + f.cy);
  EXPECT_EQ(g.cx, 2 * sys(SV_CXSIZEBORDER) + 350);
  EXPECT_EQ(exit_program(), 0);
}

// A load into a minimised window still replaces the picture and the title, but the frame keeps the
// size it had.
TEST_F(Open, MinimisedWindowIsNotResized) {
  show_file(write_picture("a.bmp", pattern_image(50, 40)));
  ASSERT_TRUE(drv_minimize_frame());
  ASSERT_TRUE(drv_wait_until([] { return drv_is_minimized(drv_frame()); }, WAIT_MS));
  SWP before = frame_pos();
  show_file(write_picture("b.bmp", pattern_image(300, 200)));
  SWP after = frame_pos();
  EXPECT_EQ(after.cx, before.cx);
  EXPECT_EQ(after.cy, before.cy);
  EXPECT_EQ(drv_frame_title(), "LUMIVU - b.bmp  300x200x16.7 Million");
  EXPECT_EQ(exit_program(), 0);
}

// The 600x500 picture is shown in three client sizes, growing each time. Between sizes the view is
// moved to the bottom-right corner, so the next size tests how that position is carried over.
TEST_F(Open, UserResizeShowsTheBarsThePictureNeedsAndKeepsThePosition) {
  const TestImage img = pattern_image(600, 500);
  show_file(write_picture("resize.bmp", img));
  EXPECT_FALSE(bar_shown(FID_HORZSCROLL));
  EXPECT_FALSE(bar_shown(FID_VERTSCROLL));
  // Each frame size after the last: the bars follow the client; the view keeps
  // the position moved to before (bottom-right) as far as the new size allows.
  struct Case {
    LONG frame_cx, frame_cy;
  };
  const Case cases[] = {{300, 250}, {450, 420}, {800, 650}};
  bool scrolled = false;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.frame_cx << "x" << k.frame_cy);
    ASSERT_TRUE(drv_resize_frame(k.frame_cx, k.frame_cy));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
    const SIZEL c = drv_client_size();
    // The client is measured after the resize, so the space taken by the bars is already gone from
    // it.
    const bool wide = c.cx < 600, tall = c.cy < 500;
    EXPECT_EQ(bar_shown(FID_HORZSCROLL), wide);
    EXPECT_EQ(bar_shown(FID_VERTSCROLL), tall);
    // A larger client lowers the furthest position, so a view at the old corner is pulled back to
    // the new one, 600 - c.cx and 500 - c.cy. Once the picture fits, the position is 0. The first
    // round has not been scrolled yet and also starts at 0.
    const LONG x = wide && scrolled ? 600 - c.cx : 0, y = tall && scrolled ? 500 - c.cy : 0;
    EXPECT_EQ(scroll_x, x);
    EXPECT_EQ(scroll_y, y);
    if (tall) {
      MRESULT range = WinSendMsg(vertical_scroll_bar, SBM_QUERYRANGE, MPVOID, MPVOID);
      EXPECT_EQ(static_cast<LONG>(LONGFROMMR(range) >> 16), 500 - c.cy);
      EXPECT_EQ(SHORT1FROMMR(WinSendMsg(vertical_scroll_bar, SBM_QUERYPOS, MPVOID, MPVOID)), y);
    }
    if (wide) {
      MRESULT range = WinSendMsg(horizontal_scroll_bar, SBM_QUERYRANGE, MPVOID, MPVOID);
      EXPECT_EQ(static_cast<LONG>(LONGFROMMR(range) >> 16), 600 - c.cx);
    }
    EXPECT_TRUE(client_shows(img, x, y, 6, 6));
    // To the bottom-right corner for the next size.
    ASSERT_TRUE(drv_scroll(FID_VERTSCROLL, SB_SLIDERPOSITION, 500));
    // Both requests lie past the end of the range and are held at the last position.
    ASSERT_TRUE(drv_scroll(FID_HORZSCROLL, SB_SLIDERPOSITION, 600));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
    scrolled = true;
  }
  // A picture smaller than the client sits at the top-left on black.
  const SIZEL c = drv_client_size();
  EXPECT_EQ(drv_client_pixel(c.cx - 1, c.cy - 1), 0u);
  EXPECT_EQ(drv_client_pixel(0, 0), 0u);
  EXPECT_EQ(exit_program(), 0);
}

// The same four actions run first with the option off, when nothing may be repainted, and then
// with it on. A closed menu repaints the corner it covered, a closed dialog the whole client.
TEST_F(Open, AutoRefreshRepaintsAfterMenusAndDialogs) {
  show_file(write_picture("refresh.bmp", pattern_image(600, 500)));
  const SIZEL c = drv_client_size();
  // The menu rectangle reaches 250 rows down from the top and has to fit inside the client.
  ASSERT_GT(c.cy, 250);
  const RECTL whole = {0, 0, c.cx, c.cy};
  const RECTL top_left = {0, c.cy - 250, 350, c.cy};  // where a dropped-down menu lay
  const RECTL none = {0, 0, 0, 0};
  // Opens a dialog and cancels it, so the repainting measured comes from its closing and not from
  // a changed option. A failed ASSERT in here leaves just the lambda.
  auto cancel_dialog = [](USHORT command, ULONG dialog) {
    ASSERT_TRUE(drv_menu_command(command));
    HWND dlg = drv_wait_dialog(dialog, WAIT_MS);
    ASSERT_NE(dlg, NULLHANDLE);
    ASSERT_TRUE(drv_press_button(dlg, DID_CANCEL));
    ASSERT_TRUE(drv_wait_until([&] { return !drv_dialog_open(dialog); }, WAIT_MS));
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    RECTL with_refresh;
  };
  const Case cases[] = {
      {"a menu opened and closed", [] { drv_menu_item_attr(IDM_OPEN); }, top_left},
      {"Progress Options", [&] { cancel_dialog(IDM_PROGRESS_OPTIONS, DLG_PROGRESS_OPTIONS); }, whole},
      {"the Open dialog", [&] { cancel_dialog(IDM_OPEN, DLG_FILE); }, whole},
      {"the Save As dialog", [&] { cancel_dialog(IDM_SAVE, DLG_FILE); }, whole},
  };
  for (bool refresh : {false, true}) {
    if (refresh) {
      ASSERT_TRUE(drv_menu_command(IDM_AUTO_REFRESH));
    }
    ASSERT_EQ(options.auto_refresh, refresh ? 1 : 0);
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.what << (refresh ? " with" : " without") << " Auto-Refresh");
      ASSERT_TRUE(drv_wait_idle(WAIT_MS));
      // Drops earlier changes, including any from choosing Auto-Refresh itself, so that the next
      // reading belongs to this action.
      drv_take_changed_rect(drv_client());
      k.act();
      ASSERT_TRUE(drv_wait_idle(WAIT_MS));
      const RECTL want = refresh ? k.with_refresh : none;
      const RECTL got = drv_take_changed_rect(drv_client());
      EXPECT_EQ(got.xLeft, want.xLeft);
      EXPECT_EQ(got.yBottom, want.yBottom);
      EXPECT_EQ(got.xRight, want.xRight);
      EXPECT_EQ(got.yTop, want.yTop);
    }
  }
  EXPECT_EQ(exit_program(), 0);
}

// The same broken file is loaded with the option off and then on. Its error box holds the load
// open, which gives the test time to look at the window in the middle of a job.
TEST_F(Open, DisplayOldImageKeepsThePictureUntilTheNextIsShown) {
  const TestImage first = pattern_image(30, 20);
  show_file(write_picture("first.bmp", first));
  // The first two bytes mark it as a BMP, so it passes the format check and fails later, in the
  // reader, with the job already running.
  write_file(path("broken.bmp"), {'B', 'M', 1, 2, 3});
  // Option off: the window turns black and is titled "LUMIVU" as soon as the load starts.
  open_file(path("broken.bmp"));
  ASSERT_TRUE(drv_wait_message_box(nullptr, WAIT_MS));
  ASSERT_TRUE(job_running);
  EXPECT_EQ(drv_frame_title(), "LUMIVU");
  // Five rows from the top and inside the old 30x20 picture, so black here means that picture is
  // gone.
  EXPECT_EQ(drv_client_pixel(5, drv_client_size().cy - 5), 0u);
  ASSERT_TRUE(drv_answer_message_box(MBID_OK));
  ASSERT_TRUE(drv_wait_until([] { return !job_running; }, WAIT_MS));
  // The failed load left no picture, so the first one is loaded again for the second half.
  show_file(path("first.bmp"));

  ASSERT_TRUE(drv_menu_command(IDM_DISPLAY_OLD_IMAGE));
  open_file(path("broken.bmp"));
  // While the reader's error is up the load is still running: the old picture stays.
  DrvMessageBox box;
  ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
  EXPECT_TRUE(client_shows(first, 0, 0, 30, 20));
  EXPECT_FALSE(enabled(IDM_DISPLAY_OLD_IMAGE));
  expect_box("Unrecognized BMP format", "LUMIVU", 0x4040, MBID_OK);
  ASSERT_TRUE(drv_wait_until([] { return !job_running; }, WAIT_MS));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  // The option keeps the old picture during the load and no longer: after the failure the window
  // is empty, as it is without the option.
  EXPECT_EQ(drv_frame_title(), "LUMIVU");
  EXPECT_EQ(drv_client_pixel(0, drv_client_size().cy - 1), 0u);
  EXPECT_EQ(exit_program(), 0);
}

// Walks through three states in one session: idle with a picture, a load in progress and a save in
// progress. An error box holds each job open while the menu is read, and has to be answered before
// the job can end.
TEST_F(Open, MenuRulesWithAPictureDuringALoadAndDuringASave) {
  show_file(write_picture("shown.bmp", pattern_image(16, 16)));
  // Shown and idle: the picture commands are on (Paste needs the clipboard, Crop a selection).
  for (USHORT id : std::initializer_list<USHORT>{90, 91, 107, 86, 87, 102, 97,  98,  105, 113, 130,
                                                 80, 81, 82,  85, 83, 115, 109, 120, 89,  125})
    EXPECT_TRUE(enabled(id)) << id;
  for (USHORT id : std::initializer_list<USHORT>{103, 106}) EXPECT_FALSE(enabled(id)) << id;

  // During a load (held open by the reader's error box).
  write_file(path("broken.bmp"), {'B', 'M', 1, 2, 3});
  open_file(path("broken.bmp"));
  DrvMessageBox box;
  ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
  ASSERT_TRUE(job_running);
  for (USHORT id : std::initializer_list<USHORT>{90, 91, 86, 87, 102, 103, 97, 113, 80, 85, 89, 125, 115})
    EXPECT_FALSE(enabled(id)) << id;
  // Save All Options, Exit and the option commands that are not tied to the running job stay
  // available.
  for (USHORT id : std::initializer_list<USHORT>{92, 95, 83, 109, 120, 93, 96}) EXPECT_TRUE(enabled(id)) << id;
  ASSERT_TRUE(drv_answer_message_box(MBID_OK));
  ASSERT_TRUE(drv_wait_until([] { return !job_running; }, WAIT_MS));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_FALSE(enabled(IDM_SAVE)) << "the failed load left no picture";
  EXPECT_FALSE(enabled(IDM_DELETE));

  // During a save (held open by the saver's error box: the folder is missing).
  show_file(path("shown.bmp"));
  ASSERT_TRUE(drv_menu_command(IDM_SAVE));
  HWND dlg = drv_wait_dialog(DLG_FILE, WAIT_MS);
  ASSERT_NE(dlg, NULLHANDLE);
  ASSERT_TRUE(drv_type_text(dlg, ID_FILE_NAME, path("missing/out.bmp")));
  ASSERT_TRUE(drv_press_button(dlg, DID_OK));
  ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
  ASSERT_TRUE(job_running);
  // A test for how the text begins; what follows the exclamation mark is left open.
  EXPECT_EQ(box.text.rfind("Could not open output file!", 0), 0u) << box.text;
  // This one is disabled during a load but not during a save, which leaves the displayed picture
  // alone.
  EXPECT_TRUE(enabled(IDM_DISPLAY_OLD_IMAGE));
  EXPECT_TRUE(enabled(IDM_DELETE));
  for (USHORT id : std::initializer_list<USHORT>{90, 91, 86, 87, 102, 113, 80, 89, 125})
    EXPECT_FALSE(enabled(id)) << id;
  ASSERT_TRUE(drv_answer_message_box(MBID_OK));
  ASSERT_TRUE(drv_wait_until([] { return !job_running; }, WAIT_MS));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  // The failed save changes neither the picture nor its title.
  EXPECT_EQ(drv_frame_title(), "LUMIVU - shown.bmp  16x16x16.7 Million");
  EXPECT_TRUE(enabled(IDM_SAVE));
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
  EXPECT_EQ(exit_program(), 0);
}

// Paste depends on the clipboard and on no job running, not on a picture being shown, so it is
// checked before, during and after a load.
TEST_F(Open, PasteNeedsABitmapOnTheClipboardAndNoJob) {
  EXPECT_FALSE(enabled(IDM_PASTE));
  // Another program puts a bitmap on the clipboard.
  std::atomic<bool> put{false};
  // Runs on the window thread and captures put by reference, so the test waits for it below before
  // going on.
  drv_post_call([&] {
    HDC dc = DevOpenDC(window_hab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
    SIZEL page{0, 0};
    HPS ps = GpiCreatePS(window_hab, dc, &page, PU_PELS | GPIA_ASSOC);
    BITMAPINFOHEADER2 h{};
    // The structure's size has to be filled in, as it tells the call which header version it is
    // given.
    h.cbFix = sizeof h;
    h.cx = 3;
    h.cy = 2;
    h.cPlanes = 1;
    h.cBitCount = 24;
    HBITMAP hbm = GpiCreateBitmap(ps, &h, 0, nullptr, nullptr);
    // The presentation space is tied to the device context, so it goes first.
    GpiDestroyPS(ps);
    DevCloseDC(dc);
    // The bitmap is handed over only if the clipboard was opened. After that it belongs to the
    // clipboard, so it is not deleted here.
    put = WinOpenClipbrd(window_hab) &&
          WinSetClipbrdData(window_hab, static_cast<ULONG>(hbm), CF_BITMAP, CFI_HANDLE);
    WinCloseClipbrd(window_hab);
  });
  ASSERT_TRUE(drv_wait_until([&] { return put.load(); }, WAIT_MS));
  // With no picture shown and nothing running it may be pasted.
  EXPECT_TRUE(enabled(IDM_PASTE));
  // Not while a load runs (held open by the reader's error box).
  write_file(path("broken.bmp"), {'B', 'M', 1, 2, 3});
  open_file(path("broken.bmp"));
  ASSERT_TRUE(drv_wait_message_box(nullptr, WAIT_MS));
  ASSERT_TRUE(job_running);
  EXPECT_FALSE(enabled(IDM_PASTE));
  ASSERT_TRUE(drv_answer_message_box(MBID_OK));
  ASSERT_TRUE(drv_wait_until([] { return !job_running; }, WAIT_MS));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_TRUE(enabled(IDM_PASTE));
  EXPECT_EQ(exit_program(), 0);
}

// Goes through the three outcomes: answering No keeps the file, a failing removal is reported with
// the system's reason and leaves Delete available, and a successful one disables Delete until
// another picture is loaded.
TEST_F(Open, DeleteRemovesTheFileOrSaysWhyNot) {
  show_file(write_picture("gone.bmp", pattern_image(8, 8)));
  ASSERT_TRUE(drv_menu_command(IDM_DELETE));
  expect_box("Delete " + path("gone.bmp") + "?", "LUMIVU", MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE, MBID_NO);
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_TRUE(std::filesystem::exists(path("gone.bmp")));
  EXPECT_TRUE(enabled(IDM_DELETE));

  // A file that cannot be removed (here: it is no longer there) is reported and Delete stays.
  std::filesystem::rename(path("gone.bmp"), path("moved.bmp"));
  // The program still holds the old name, so answering Yes makes it try to remove a file that has
  // been renamed.
  ASSERT_TRUE(drv_menu_command(IDM_DELETE));
  ASSERT_TRUE(drv_wait_message_box(nullptr, WAIT_MS));
  ASSERT_TRUE(drv_answer_message_box(MBID_YES));
  expect_box("Could not delete " + path("gone.bmp") + " (No such file or directory)", "LUMIVU", 0x4040, MBID_OK);
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_TRUE(enabled(IDM_DELETE));

  show_file(path("moved.bmp"));
  ASSERT_TRUE(drv_menu_command(IDM_DELETE));
  ASSERT_TRUE(drv_wait_message_box(nullptr, WAIT_MS));
  ASSERT_TRUE(drv_answer_message_box(MBID_YES));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_FALSE(std::filesystem::exists(path("moved.bmp")));
  EXPECT_FALSE(enabled(IDM_DELETE));
  // Another picture enables it again.
  show_file(write_picture("next.bmp", pattern_image(8, 8)));
  EXPECT_TRUE(enabled(IDM_DELETE));
  EXPECT_EQ(exit_program(), 0);
}

// A picture whose bitmap the device cannot make (wider than any bitmap):
// set up on the window thread and its display bitmap built.
void build_bitmap_too_wide_to_make(uint32_t bits) {
  // Pixels are allocated for a tiny 2x1 picture, and only then is the header's width raised to
  // 2,097,152. The bitmap call therefore fails on the width without that much memory ever being
  // needed. The old display bitmap is released before the new one is built, and the repaint shows
  // what is left.
  drv_post_call([bits] {
    set_picture_geometry(2, 1, bits);
    if (!allocate_picture_pixels()) return;
    picture.info->hdr.cx = 1u << 21;
    picture.display_name = "wide.bmp";
    picture.picture_shown = true;
    release_display_bitmap(window_hab, client_window, display_bitmap);
    build_display_bitmap(window_hab, client_window, display_bitmap);
    WinInvalidateRect(client_window, nullptr, FALSE);
  });
}

// 24-bit pictures use the memory path, where this failure is reported and then fatal. The program
// ends by itself with code 1 once the box is answered, so the test waits for the exit instead of
// asking for it.
TEST_F(Open, ABitmapThatCannotBeMadeOnTheMemoryPathEndsTheProgram) {
  build_bitmap_too_wide_to_make(24);
  DrvMessageBox box;
  ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
  EXPECT_EQ(box.owner, drv_client());
  expect_box("Unable to create bitmap", "LUMIVU", MB_OK | MB_ICONHAND | MB_MOVEABLE, MBID_OK);
  EXPECT_EQ(drv_wait_exit(WAIT_MS), 1);
}

// Runs the program on a 256-colour display with a palette. The display has to be set before the
// program starts, which is why start is overridden, and it is put back after the base class has
// ended the program, so later tests in the process are not affected.
class PaletteDisplay : public Viewer {
 protected:
  void start() override {
    drv_set_display(256, true);
    ASSERT_TRUE(start_program());
  }
  void TearDown() override {
    Viewer::TearDown();
    drv_set_display(16777216, false);
  }
};

// 8-bit Bitmap stays on here. The 4-bit picture gets a palette and no memory presentation space;
// after the option is turned off, a 24-bit picture gets the reverse. The steps between check when
// a palette request leads to a repaint.
TEST_F(PaletteDisplay, EightBitPicturesTakeThePalettePathAndTwentyFourBitTheMemoryPath) {
  TestImage img;
  img.width = 16;
  img.height = 4;
  img.bits = 4;
  // Red and blue rise while green falls, so no two entries are alike and a wrong index shows up as
  // a wrong colour. Entry 3, for example, is red 45, green 210, blue 21, or 0x2DD215.
  for (uint32_t i = 0; i < 16; ++i) img.palette.push_back((i * 15u) << 16 | (255 - i * 15u) << 8 | (i * 7u));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) img.pixels.push_back(static_cast<uint32_t>((x + y) % 16));
  show_file(write_picture("nibbles.bmp", img));
  EXPECT_EQ(drv_frame_title(), "LUMIVU - nibbles.bmp  16x4x16");
  EXPECT_NE(display_bitmap.palette, NULLHANDLE);
  EXPECT_EQ(display_bitmap.memory_ps, NULLHANDLE);
  EXPECT_TRUE(palette_in_use);
  SIZEL c = drv_client_size();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(drv_client_pixel(x, c.cy - 1 - y), img.palette[size_t(x + y) % 16]) << x << "," << y;
  // The palette display asking again: handled with result 0.
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  drv_take_changed_rect(drv_client());
  // Starts at -1 to mean no answer yet, because the expected result is 0.
  std::atomic<long> result{-1};
  drv_post_call([&] {
    result = static_cast<long>(LONGFROMMR(WinSendMsg(drv_client(), WM_REALIZEPALETTE, MPVOID, MPVOID)));
  });
  ASSERT_TRUE(drv_wait_until([&] { return result.load() != -1; }, WAIT_MS));
  EXPECT_EQ(result.load(), 0);
  // Already realized: nothing changes and nothing is repainted.
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  RECTL changed = drv_take_changed_rect(drv_client());
  EXPECT_EQ(changed.xRight - changed.xLeft, 0);
  // Another application takes the palette: the window is asked to realize it
  // again, and the whole client is repainted with the picture's colours.
  drv_palette_taken();
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  changed = drv_take_changed_rect(drv_client());
  EXPECT_EQ(changed.xLeft, 0);
  EXPECT_EQ(changed.yBottom, 0);
  EXPECT_EQ(changed.xRight, c.cx);
  EXPECT_EQ(changed.yTop, c.cy);
  // Pixel (3, 0) of the picture uses entry 3, so the repaint has to bring that same colour back.
  EXPECT_EQ(drv_client_pixel(3, c.cy - 1), img.palette[3]);

  ASSERT_TRUE(drv_menu_command(IDM_EIGHT_BIT));
  const TestImage rgb = pattern_image(20, 10);
  show_file(write_picture("rgb.bmp", rgb));
  EXPECT_EQ(display_bitmap.palette, NULLHANDLE);
  EXPECT_NE(display_bitmap.memory_ps, NULLHANDLE);
  EXPECT_FALSE(palette_in_use);
  EXPECT_EQ(exit_program(), 0);
}

// On the palette path the same failure is silent and the program goes on: there is no bitmap, the
// client is painted black, and Exit still works with code 0.
TEST_F(PaletteDisplay, ABitmapThatCannotBeMadeOnThePalettePathLeavesTheWindowBlack) {
  build_bitmap_too_wide_to_make(8);
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_FALSE(drv_wait_message_box(nullptr, 100)) << "not reported";
  EXPECT_EQ(display_bitmap.bitmap, NULLHANDLE);
  const SIZEL c = drv_client_size();
  EXPECT_EQ(drv_client_pixel(0, c.cy - 1), 0u);
  EXPECT_EQ(drv_client_pixel(c.cx / 2, c.cy / 2), 0u);
  EXPECT_EQ(exit_program(), 0);
}

// A display of 65,536 colours reads 0 as a 16-bit count: even 8-bit
// pictures take the memory path there.
class WideDisplay : public PaletteDisplay {
 protected:
  void start() override {
    // 65,536 does not fit in 16 bits and wraps to 0, so the display does not count as one with few
    // colours although it has a palette.
    drv_set_display(65536, true);
    ASSERT_TRUE(start_program());
  }
};

TEST_F(WideDisplay, EightBitPicturesTakeTheMemoryPath) {
  TestImage img;
  img.width = 8;
  img.height = 2;
  img.bits = 4;
  for (uint32_t i = 0; i < 16; ++i) img.palette.push_back(i * 0x0F0F0Fu);
  // Sixteen pixels in two rows of eight, each using its own entry, so the top row shows entries 0
  // to 7.
  for (int i = 0; i < 16; ++i) img.pixels.push_back(static_cast<uint32_t>(i));
  show_file(write_picture("nibbles.bmp", img));
  EXPECT_EQ(drv_frame_title(), "LUMIVU - nibbles.bmp  8x2x16");
  EXPECT_EQ(display_bitmap.palette, NULLHANDLE);
  EXPECT_NE(display_bitmap.memory_ps, NULLHANDLE);
  EXPECT_FALSE(palette_in_use);
  const SIZEL c = drv_client_size();
  for (int x = 0; x < 8; ++x) EXPECT_EQ(drv_client_pixel(x, c.cy - 1), img.palette[size_t(x)]) << x;
  EXPECT_EQ(exit_program(), 0);
}

}  // namespace
