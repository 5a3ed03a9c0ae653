// Times building the display bitmap of a 24-bit 4000 x 3000 picture on the
// memory path against one memcpy of the picture's pixels, and repaints of a
// scrolled view. Built and run by bench/viewer.sh.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/core/gpi.h"
#include "picture/picture.h"
#include "shell/display.h"
#include "shell/shell.h"
#include "work/worker.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 9;
  window_hab = WinInitialize(0);
  create_semaphores();
  static BITMAPINFO2 info;
  picture.info = &info;
  set_picture_geometry(4000, 3000, 24);
  if (!allocate_picture_pixels()) return 1;
  const size_t bytes = static_cast<size_t>(picture.stride) * picture.height;
  for (size_t i = 0; i < bytes; ++i) picture.pixels[i] = static_cast<uint8_t>(i * 131 >> 3);
  std::vector<uint8_t> copy(bytes);
  std::memcpy(copy.data(), picture.pixels, bytes);  // fault the pages in once

  std::vector<double> copies, warm_copies, builds;
  for (int r = 0; r < runs; ++r) {
    // A fresh destination each time, as the bitmap's store is fresh each build.
    std::vector<uint8_t> fresh;
    auto t0 = std::chrono::steady_clock::now();
    fresh.resize(bytes);
    std::memcpy(fresh.data(), picture.pixels, bytes);
    copies.push_back(ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    std::memcpy(copy.data(), picture.pixels, bytes);
    warm_copies.push_back(ms_since(t0));

    DisplayBitmap dbm;
    t0 = std::chrono::steady_clock::now();
    build_display_bitmap(window_hab, NULLHANDLE, dbm);
    builds.push_back(ms_since(t0));
    release_display_bitmap(window_hab, NULLHANDLE, dbm);
  }
  const double c = median(copies), b = median(builds);
  const double w = median(warm_copies);
  std::printf("memcpy of %zu bytes into a fresh buffer: %.1f ms\n", bytes, c);
  std::printf("memcpy of %zu bytes into mapped pages:   %.1f ms\n", bytes, w);
  std::printf(
      "build_display_bitmap 4000x3000x24:              %.1f ms  (%.2fx the fresh copy, %.2fx the warm one)\n", b,
      b / c, b / w);
  free_picture_pixels();
  return 0;
}
