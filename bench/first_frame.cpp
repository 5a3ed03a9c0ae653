// The viewer started with one picture on the command line, headless, up to
// its first painted frame of the picture; then it exits. Built and run by
// bench/viewer.sh. Usage: first_frame FILE [--24bit] [--scroll N]
// With --scroll it then pages down and up N times and prints the median
// time of one scroll step up to its repainted frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <cstring>
#include <string>

#include "platform/core/program_entry.h"
#include "platform/headless/driver.h"
#include "resources/resources.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "work/worker.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  bool rgb = false;
  int scrolls = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--24bit") == 0) rgb = true;
    if (std::strcmp(argv[i], "--scroll") == 0 && i + 1 < argc) scrolls = std::atoi(argv[++i]);
  }
  options_path_override = "/nonexistent/LUMIVU.SAV";  // the default options
  if (!drv_start(lumivu_main, {"lumivu", argv[1]})) return 1;
  if (!drv_wait_until([] { return drv_frame() != NULLHANDLE; }, 10000) || !drv_wait_idle(10000)) return 1;
  if (rgb) {
    drv_post_call([] { options.eight_bit = 0; });
    drv_wait_idle(10000);
  }
  drv_advance_clock(250);  // the command line's first slideshow tick
  if (!drv_wait_until([] { return drv_frame_title().rfind("LUMIVU - ", 0) == 0; }, 60000)) return 1;
  if (!drv_wait_idle(60000)) return 1;
  std::fprintf(stderr, "%s\n", drv_frame_title().c_str());
  std::vector<double> steps;
  for (int i = 0; i < scrolls; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    drv_scroll(FID_VERTSCROLL, i % 2 ? SB_PAGEUP : SB_PAGEDOWN, 0);
    drv_wait_idle(10000);
    steps.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  if (!steps.empty()) {
    std::sort(steps.begin(), steps.end());
    SIZEL c = drv_client_size();
    std::printf("scroll step to repainted %ldx%ld client: median %.2f ms (of %zu)\n", static_cast<long>(c.cx),
                static_cast<long>(c.cy), steps[steps.size() / 2], steps.size());
  }
  std::fflush(stderr);
  std::fflush(stdout);
  std::_Exit(0);
}
