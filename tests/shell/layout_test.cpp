// Dialog centring and the Progress dialog's slider set-up.
#include "shell_fixture.h"

namespace {

// Checks where windows land by running the program and comparing their positions with sums worked
// out in the test. One test starts a batch job whose worker only idles, so the progress dialog
// stays open to be measured until release_worker is set. The other moves the frame to awkward
// places and centres a bare window on it. Window calls that act on the program go through
// drv_post_call, and the test body waits for their outcome before it checks.
std::atomic<bool> release_worker{false};

void waiting_worker(void*) {
  while (!release_worker && !cancel_requested()) DosSleep(1);
  end_job();
}

class Layout : public StartedProgram {
 protected:
  void SetUp() override {
    // Set ahead of the base SetUp, so the program started there already has this worker.
    batch_worker_entry = waiting_worker;
    StartedProgram::SetUp();
  }
};

std::string scale_text(HWND dlg, int position) {
  // Zeroed, so a position without a label reads as an empty string.
  char text[16] = {};
  WinSendDlgItemMsg(dlg, ID_PROGRESS_SLIDER, SLM_QUERYSCALETEXT, MPFROM2SHORT(position, sizeof text),
                    MPFROMP(text));
  return text;
}

TEST_F(Layout, ProgressDialogIsCentredWithLabelledDoubleSlider) {
  drv_post_call([] {
    progress_caption = "Loading";
    progress_name = "a.bmp";
    run_job(JOB_BATCH);
  });
  HWND dlg = drv_wait_dialog(DLG_PROGRESS, WAIT_MS);
  ASSERT_NE(dlg, NULLHANDLE);
  ASSERT_TRUE(drv_wait_until([&] { return scale_text(dlg, 100) == "100"; }, WAIT_MS));
  EXPECT_EQ(scale_text(dlg, 0), "0");
  EXPECT_EQ(scale_text(dlg, 50), "50");
  EXPECT_EQ(scale_text(dlg, 25), "");

  // Centred over the client window.
  RECTL client;
  WinQueryWindowRect(drv_client(), &client);
  // The rectangle is mapped as two points, its lower-left and upper-right corners.
  WinMapWindowPoints(drv_client(), HWND_DESKTOP, reinterpret_cast<POINTL*>(&client), 2);
  SWP swp;
  WinQueryWindowPos(dlg, &swp);
  EXPECT_EQ(swp.x, client.xLeft + ((client.xRight - client.xLeft) - swp.cx) / 2);
  EXPECT_EQ(swp.y, client.yBottom + ((client.yTop - client.yBottom) - swp.cy) / 2);

  release_worker = true;
  ASSERT_TRUE(drv_wait_until([] { return !job_running; }, WAIT_MS));
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(Layout, CentringKeepsWindowsOnTheScreen) {
  const LONG screen_cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  const LONG screen_cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  struct Case {
    LONG cx, cy;
    LONG ref_x, ref_y;
    LONG want_x, want_y;
  };
  // In the second case plain centring gives x = screen_cx - 50 + (100 - 300) / 2 = screen_cx -
  // 150, which puts the right edge 150 past the screen; the window must move back to screen_cx -
  // 300.
  const Case cases[] = {
      // Larger than the screen: the lower-left corner goes to (0, 0).
      {screen_cx + 100, screen_cy + 50, 100, 100, 0, 0},
      // The reference near the top-right corner pushes the window back on screen.
      {300, 200, screen_cx - 50, screen_cy - 50, screen_cx - 300, screen_cy - 200},
  };
  for (const Case& c : cases) {
    std::atomic<bool> done{false};
    SWP result{};
    drv_post_call([&] {
      WinSetWindowPos(drv_frame(), NULLHANDLE, c.ref_x, c.ref_y, 100, 100, SWP_MOVE | SWP_SIZE);
      WinSetWindowPos(drv_frame(), NULLHANDLE, 0, 0, 0, 0, 0);
      WinRegisterClass(window_hab, "CENTRED", WinDefWindowProc, 0, 0);
      HWND w = WinCreateWindow(HWND_DESKTOP, "CENTRED", "", 0, 0, 0, c.cx, c.cy, NULLHANDLE, HWND_TOP, 77, nullptr,
                               nullptr);
      center_window(w, drv_frame());
      WinQueryWindowPos(w, &result);
      WinDestroyWindow(w);
      // Set last, so result is complete once the wait below sees it.
      done = true;
    });
    ASSERT_TRUE(drv_wait_until([&] { return done.load(); }, WAIT_MS));
    EXPECT_EQ(result.x, c.want_x) << c.cx;
    EXPECT_EQ(result.y, c.want_y) << c.cy;
  }
  EXPECT_EQ(exit_program(), 0);
}

}  // namespace
