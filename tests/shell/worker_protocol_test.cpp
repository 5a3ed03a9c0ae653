// The worker/window protocol end to end: progress in the dialog and in the
// title bar, a question whose answer reaches the worker, and every way of
// cancelling, always ending with the dialog gone and no job running.
#include <atomic>

#include "shell_fixture.h"

namespace {

// A worker driven step by step by the test.
std::atomic<int> step_request{0};  // the test raises it to let the worker go on
std::atomic<int> worker_stage{0};  // how far the worker got
std::atomic<uint16_t> worker_answer{0};
std::atomic<bool> worker_saw_cancel{false};
std::atomic<bool> cancel_pending_at_start{false};
std::atomic<bool> job_returned{false};

void wait_for_step(int n) {
  while (step_request < n && !cancel_requested()) DosSleep(1);
}

void test_worker(void*) {
  cancel_pending_at_start = cancel_requested();
  report_percent(10);
  worker_stage = 1;
  wait_for_step(1);
  report_percent(10);  // same value again
  worker_stage = 2;
  wait_for_step(2);
  report_percent(55);
  worker_stage = 3;
  if (!cancel_requested())
    worker_answer = worker_message_box("Something odd.  Do you want to continue?", WORKER_QUESTION_STYLE);
  worker_stage = 4;
  // Runs until cancelled or told to finish.
  while (!cancel_requested() && step_request < 3) DosSleep(1);
  worker_saw_cancel = cancel_requested();
  worker_stage = 5;
  end_job();
}

class WorkerProtocol : public StartedProgram {
 protected:
  void SetUp() override {
    batch_worker_entry = test_worker;
    StartedProgram::SetUp();
  }

  void reset_worker() {
    step_request = 0;
    worker_stage = 0;
    worker_answer = 0;
    worker_saw_cancel = false;
    job_returned = false;
  }

  HWND start_job(const char* caption, const char* name) {
    reset_worker();
    std::string c = caption, n = name;
    drv_post_call([c, n] {
      progress_caption = c;
      progress_name = n;
      run_job(JOB_BATCH);
      after_window_job();
      job_returned = true;
    });
    HWND dlg = drv_wait_dialog(DLG_PROGRESS, WAIT_MS);
    // The dialog is on the screen a moment before the progress thread records
    // it; the window thread's handling (a minimise) needs the record.
    if (dlg && !drv_wait_until([dlg] { return progress_dialog.load() == dlg; }, WAIT_MS)) return NULLHANDLE;
    return dlg;
  }

  // Lets the worker reach its question, answers Yes, and waits until it runs on.
  void run_past_question() {
    step_request = 2;
    DrvMessageBox box;
    ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
    ASSERT_TRUE(drv_answer_message_box(MBID_YES));
    ASSERT_TRUE(drv_wait_until([] { return worker_stage >= 4; }, WAIT_MS));
  }

  void expect_job_over() {
    ASSERT_TRUE(drv_wait_until([] { return job_returned.load(); }, WAIT_MS));
    EXPECT_FALSE(job_running);
    EXPECT_FALSE(drv_dialog_open(DLG_PROGRESS));
    EXPECT_EQ(worker_stage, 5);
  }
};

TEST_F(WorkerProtocol, DialogProgressQuestionAndCancelButton) {
  HWND dlg = start_job("Loading", "beach.bmp");
  ASSERT_NE(dlg, NULLHANDLE);
  EXPECT_TRUE(job_running);
  EXPECT_EQ(drv_window_text(dlg), "Progress");
  EXPECT_TRUE(drv_wait_until(
      [&] {
        return drv_control_text(dlg, ID_PROGRESS_CAPTION) == "Loading" &&
               drv_control_text(dlg, ID_PROGRESS_NAME) == "beach.bmp";
      },
      WAIT_MS));
  EXPECT_FALSE(cancel_pending_at_start);
  ASSERT_TRUE(drv_wait_until([&] { return drv_slider_arm(dlg, ID_PROGRESS_SLIDER) == 10; }, WAIT_MS));
  step_request = 2;
  ASSERT_TRUE(drv_wait_until([&] { return drv_slider_arm(dlg, ID_PROGRESS_SLIDER) == 55; }, WAIT_MS));
  EXPECT_EQ(drv_frame_title(), "LUMIVU") << "dialog mode leaves the title alone";

  DrvMessageBox box;
  ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
  EXPECT_EQ(box.text, "Something odd.  Do you want to continue?");
  EXPECT_EQ(box.title, "LUMIVU");
  EXPECT_EQ(box.style, 0x4014u);
  EXPECT_EQ(box.owner, dlg);
  ASSERT_TRUE(drv_answer_message_box(MBID_YES));
  ASSERT_TRUE(drv_wait_until([] { return worker_stage >= 4; }, WAIT_MS));
  EXPECT_EQ(worker_answer, MBID_YES);

  // Cancel only asks; the dialog goes once the worker has ended.
  ASSERT_TRUE(drv_press_button(dlg, ID_PROGRESS_CANCEL));
  expect_job_over();
  EXPECT_TRUE(worker_saw_cancel);

  // The next job starts with no cancel pending.
  dlg = start_job("Saving", "x.bmp");
  ASSERT_NE(dlg, NULLHANDLE);
  EXPECT_FALSE(cancel_pending_at_start);
  step_request = 2;
  ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
  ASSERT_TRUE(drv_answer_message_box(MBID_NO));
  ASSERT_TRUE(drv_wait_until([] { return worker_stage >= 4; }, WAIT_MS));
  EXPECT_EQ(worker_answer, MBID_NO);
  step_request = 3;
  expect_job_over();
  EXPECT_FALSE(worker_saw_cancel);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(WorkerProtocol, ClosingTheDialogCancels) {
  HWND dlg = start_job("Loading", "a.bmp");
  ASSERT_NE(dlg, NULLHANDLE);
  ASSERT_NO_FATAL_FAILURE(run_past_question());
  ASSERT_TRUE(drv_close_window(dlg));
  expect_job_over();
  EXPECT_TRUE(worker_saw_cancel);
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(WorkerProtocol, ExitDuringAJobCancelsAndEndsTheProgram) {
  HWND dlg = start_job("Loading", "a.bmp");
  ASSERT_NE(dlg, NULLHANDLE);
  ASSERT_NO_FATAL_FAILURE(run_past_question());
  EXPECT_TRUE(drv_menu_command(IDM_EXIT));
  EXPECT_EQ(drv_wait_exit(WAIT_MS), 0);
  EXPECT_TRUE(worker_saw_cancel);
  EXPECT_EQ(worker_stage, 5);
}

TEST_F(WorkerProtocol, TitleBarModeWritesOnlyChangedPercentages) {
  options.progress_dialog = 0;
  HWND dlg = start_job("Saving", "out.bmp");
  ASSERT_NE(dlg, NULLHANDLE);
  ASSERT_TRUE(drv_wait_until([&] { return drv_is_minimized(dlg); }, WAIT_MS)) << "the dialog is only an icon";
  ASSERT_TRUE(drv_wait_until([] { return drv_frame_title() == "LUMIVU - Saving out.bmp: 10%"; }, WAIT_MS));
  // Overwrite the title: the same percentage reported again must not rewrite it.
  WinSetWindowText(drv_frame(), "marker");
  step_request = 1;
  ASSERT_TRUE(drv_wait_until([] { return worker_stage >= 2; }, WAIT_MS));
  ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  EXPECT_EQ(drv_frame_title(), "marker");
  step_request = 2;
  ASSERT_TRUE(drv_wait_until([] { return drv_frame_title() == "LUMIVU - Saving out.bmp: 55%"; }, WAIT_MS));
  // Questions still appear as message boxes, owned by the minimised dialog.
  DrvMessageBox box;
  ASSERT_TRUE(drv_wait_message_box(&box, WAIT_MS));
  EXPECT_EQ(box.owner, dlg);
  ASSERT_TRUE(drv_answer_message_box(MBID_YES));
  step_request = 3;
  expect_job_over();
  EXPECT_EQ(drv_frame_title(), "LUMIVU") << "the title is set back after the job";
  EXPECT_EQ(exit_program(), 0);
}

TEST_F(WorkerProtocol, MinimiseAndRestoreCarryTheDialog) {
  HWND dlg = start_job("Loading", "a.bmp");
  ASSERT_NE(dlg, NULLHANDLE);
  ASSERT_TRUE(drv_minimize_frame());
  ASSERT_TRUE(drv_wait_until([&] { return drv_is_minimized(dlg); }, WAIT_MS));
  ASSERT_TRUE(drv_restore_frame());
  ASSERT_TRUE(drv_wait_until([&] { return !drv_is_minimized(dlg); }, WAIT_MS));
  ASSERT_TRUE(drv_wait_until([&] { return drv_focus() == dlg || WinQueryWindow(drv_focus(), QW_PARENT) == dlg; },
                             WAIT_MS));
  ASSERT_TRUE(drv_press_button(dlg, ID_PROGRESS_CANCEL));
  expect_job_over();
  EXPECT_EQ(exit_program(), 0);
}

}  // namespace
