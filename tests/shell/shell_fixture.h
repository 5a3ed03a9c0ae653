// Starting the program under the headless driver, and small helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/headless/driver.h"
#include "resources/resources.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "work/worker.h"

constexpr int WAIT_MS = 5000;

// Each test gets its own options file location, so parallel tests never share one.
inline std::string unique_options_path() {
  return "/tmp/lumivu_test_" + std::to_string(getpid()) + ".SAV";
}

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
