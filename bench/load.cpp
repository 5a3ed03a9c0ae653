// One load of a file as lumivu-convert loads it (detection, then the
// loader's dispatch), timed inside the process: the load alone, without the
// process's start or a save. Prints the milliseconds; exit status 1 when the
// load failed.
//   load [--8bit] FILE
#include <chrono>
#include <cstdio>
#include <cstring>

#include "formats/format.h"
#include "picture/picture.h"
#include "work/worker.h"

int main(int argc, char** argv) {
  const bool eight_bit = argc > 2 && std::strcmp(argv[1], "--8bit") == 0;
  if (argc < 2 || (argc > 2 && !eight_bit)) {
    std::fprintf(stderr, "usage: load [--8bit] FILE\n");
    return 2;
  }
  static BITMAPINFO2 info;
  picture.info = &info;
  JobRequest req;
  req.path = argv[argc - 1];
  req.eight_bit = eight_bit;
  req.temp_dir = "/tmp";
  req.format = detect_format(req.path.c_str());
  const auto start = std::chrono::steady_clock::now();
  load_dispatch(req);
  const auto end = std::chrono::steady_clock::now();
  std::printf("%.2f\n", std::chrono::duration<double, std::milli>(end - start).count());
  const bool ok = !load_failed && picture.pixels;
  free_picture_pixels();
  return ok ? 0 : 1;
}
