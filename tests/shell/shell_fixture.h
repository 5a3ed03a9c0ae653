// Starting the program under the headless driver, and small helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "formats/format.h"
#include "platform/core/metrics.h"
#include "platform/core/program_entry.h"
#include "platform/headless/driver.h"
#include "resources/resources.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "work/worker.h"

constexpr int WAIT_MS = 5000;

// Each test gets its own options file location, so parallel tests never share one.
inline std::string unique_options_path() { return "/tmp/lumivu_test_" + std::to_string(getpid()) + ".SAV"; }

inline bool start_program(std::vector<std::string> args = {"lumivu"}) {
  if (!drv_start(lumivu_main, std::move(args))) {
    ADD_FAILURE() << drv_start_error();
    return false;
  }
  return drv_wait_until([] { return drv_frame() != NULLHANDLE && drv_frame_title() == "LUMIVU"; }, WAIT_MS) &&
         drv_wait_idle(WAIT_MS);
}

inline int exit_program() {
  EXPECT_TRUE(drv_menu_command(IDM_EXIT));
  return drv_wait_exit(WAIT_MS);
}

// What the Open and Save commands do once they have a path: fill the job's
// request from the options, clear the picture (a load), and run the job on
// the window thread. job_returned is set when run_job has come back.
inline std::atomic<bool> job_returned{false};

inline void post_load_job(const std::string& path) {
  job_returned = false;
  drv_post_call([path] {
    fill_load_request(path, detect_format(path.c_str()));
    clear_picture();
    progress_caption = "Loading";
    progress_name = "x";
    run_job(JOB_LOAD);
    job_returned = true;
  });
}

inline void post_save_job(const std::string& path, uint16_t code) {
  job_returned = false;
  drv_post_call([path, code] {
    fill_save_request(path, code);
    progress_caption = "Saving";
    progress_name = "x";
    run_job(JOB_SAVE);
    job_returned = true;
  });
}

// The narrowest client a frame has: its whole menu bar (the items' texts
// and pads) as the screen metrics measure it.
inline LONG menu_bar_width() {
  ScreenMetrics m = metrics_get();
  LONG bar = m.menu_bar_pad;
  for (const char* t : {"~File", "~Edit", "~Options", "~Help"}) bar += metrics_text_cx(m, t) + m.menu_item_pad;
  return bar;
}

// A started program with default options in an options file of its own.
// The program is ended afterwards unless the test ended it.
class StartedProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    options_path_override = unique_options_path();
    unlink(options_path_override.c_str());
    options = AppOptions{};
    ASSERT_TRUE(start_program());
  }
  void TearDown() override {
    if (drv_frame() != NULLHANDLE) exit_program();
    unlink(options_path_override.c_str());
  }
  void wait_job() {
    ASSERT_TRUE(drv_wait_until([] { return job_returned.load(); }, WAIT_MS));
    ASSERT_TRUE(drv_wait_idle(WAIT_MS));
  }
};
