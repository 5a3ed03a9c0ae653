// The process main() of the viewer when no screen backend is linked. Without
// a screen nobody could see or close the window, so it says so and stops;
// the test driver runs the program headless instead.
#include <cstdio>

#include "platform/core/pm.h"
#include "platform/core/program_entry.h"

int main(int argc, char** argv) {
  if (int status = lumivu_help_or_version(argc, argv); status >= 0) return status;
  std::fprintf(stderr,
               "lumivu: this build has no screen backend, and the viewer needs a display.\n"
               "lumivu-convert (beside this program) converts and inspects pictures.\n");
  return 1;
}
