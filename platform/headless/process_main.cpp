// The process main() of the viewer when no screen backend is linked. Without
// a screen nobody could see or close the window, so it says so and stops;
// the test driver runs the program headless instead.
#include <cstdio>

#include "platform/core/pm.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fprintf(stderr,
               "lumivu: this build has no screen backend, and the viewer needs a display.\n"
               "lumivu-convert (beside this program) converts and inspects pictures.\n");
  return 1;
}
