// Times the editing operations on a 24-bit 4000 x 3000 picture beside a
// memcpy of the same bytes on the same run: one preview step of each colour
// adjustment (from the saved copy into the live pixels, and with the display
// bitmap built again), Grayscale, the flips, Rotate, and Resize to half and
// double size. Built and run by bench/edit.sh. Usage: edit [RUNS [PICTURE.bmp]]
// (a 4000 x 3000 uncompressed 24-bit BMP; without one, a made-up picture).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <thread>
#include <vector>

#include "edit/color.h"
#include "edit/pixels.h"
#include "picture/memory.h"
#include "picture/picture.h"
#include "shell/display.h"
#include "shell/shell.h"
#include "work/worker.h"

namespace {

// main puts one picture into the global picture, keeps an unchanged copy of its pixels, and passes
// each operation to median_ms, which runs setup, empties the caches, times the call and then
// cleans up. Work that writes into existing pixels is set against a copy into mapped pages; work
// that allocates its output is set against a copy into a new buffer. The order in main matters:
// the HSV table is made before the preview steps that are handed it, and the in-place edits come
// after those steps.
int runs = 9;

// Every measure starts with the caches holding none of its data (as after
// the user's last action), baselines and edits alike.
void evict_caches() {
  // Static, so the 96 MiB are allocated and zeroed on the first call only. One write per 64 bytes
  // makes 1,572,864 writes a call, each bringing in a different part of the buffer to push out
  // older data.
  static std::vector<uint8_t> scratch(size_t{96} << 20);
  for (size_t i = 0; i < scratch.size(); i += 64) scratch[i] = static_cast<uint8_t>(scratch[i] + 1);
}

// Only `timed` runs between the two clock readings, so restoring pixels or freeing buffers costs
// nothing in the result. The three callbacks run in the same order on every pass. With an even
// count the upper middle value is returned: 4 runs give t[2], the third smallest. `runs` must be
// at least 1, or there is no element to return.
double median_ms(const std::function<void()>& setup, const std::function<void()>& timed,
                 const std::function<void()>& after) {
  std::vector<double> t;
  for (int r = 0; r < runs; ++r) {
    setup();
    evict_caches();
    auto t0 = std::chrono::steady_clock::now();
    timed();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    after();
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

double median_ms(const std::function<void()>& timed) {
  return median_ms([] {}, timed, [] {});
}

// A memcpy of `bytes` into a buffer allocated (and so faulted in) for it, as
// a new picture buffer is.
double fresh_copy_ms(const uint8_t* src, size_t bytes) {
  // Declared outside the lambdas because the timed one allocates the buffer and the last one frees
  // it after the clock has stopped.
  uint8_t* dst = nullptr;
  return median_ms([] {},
                   [&] {
                     dst = static_cast<uint8_t*>(checked_alloc(bytes));
                     std::memcpy(dst, src, bytes);
                   },
                   [&] { std::free(dst); });
}

void report(const char* what, double ms, double base_ms, const char* base) {
  std::printf("%-46s %8.1f ms  %5.2fx %s\n", what, ms, ms / base_ms, base);
}

// Smooth gradients with a little grain: many colours, near ones together, as in a photo.
void fill_photo(uint8_t* pixels, uint32_t w, uint32_t h, uint32_t stride) {
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* p = pixels + size_t{y} * stride;
    for (uint32_t x = 0; x < w; ++x, p += 3) {
      // The multiplications wrap at 32 bits and the shift keeps the top 4 bits, so the grain is 0
      // to 15 and the same on every run.
      const uint32_t grain = (x * 2654435761u ^ y * 40503u) >> 28;
      p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x / 211.0) * std::cos(y / 97.0) + grain);
      p[1] = static_cast<uint8_t>(128 + 110 * std::sin((x + y) / 331.0) + grain);
      p[2] = static_cast<uint8_t>(128 + 120 * std::cos(x / 157.0 - y / 263.0) - grain);
    }
  }
}

// The rows of an uncompressed 24-bit BMP of w x h, as they are stored.
bool read_bmp_rows(const char* path, uint8_t* pixels, uint32_t w, uint32_t h, size_t bytes) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reads past the end give 0 instead of touching memory outside the file, so an empty or
  // truncated file simply fails the checks below.
  auto le32 = [&](size_t at) {
    return at + 4 <= file.size() ? uint32_t{file[at]} | uint32_t{file[at + 1]} << 8 |
                                       uint32_t{file[at + 2]} << 16 | uint32_t{file[at + 3]} << 24
                                 : 0u;
  };
  const uint32_t offset = le32(10);
  // The size test comes first because file[28] is read directly. The last test keeps the copy
  // inside the file: with pixels at offset 54, a 36,000,000-byte picture needs at least 36,000,054
  // bytes.
  if (file.size() < 30 || le32(18) != w || le32(22) != h || file[28] != 24 || offset + bytes > file.size())
    return false;
  std::memcpy(pixels, file.data() + offset, bytes);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0, which is raised to 1 so that the medians have a value to
  // pick.
  if (argc > 1) runs = std::max(1, std::atoi(argv[1]));
  window_hab = WinInitialize(0);
  create_semaphores();
  // Static storage keeps picture.info valid until the program ends.
  static BITMAPINFO2 info;
  picture.info = &info;
  const uint32_t W = 4000, H = 3000;
  set_picture_geometry(W, H, 24);
  if (!allocate_picture_pixels()) return 1;
  const uint32_t stride = picture.stride;
  const size_t bytes = size_t{stride} * H;
  const char* source = argc > 2 ? argv[2] : nullptr;
  if (!source || !read_bmp_rows(source, picture.pixels, W, H, bytes)) {
    if (source) std::fprintf(stderr, "%s: not a 4000 x 3000 24-bit BMP; a made-up picture instead\n", source);
    source = nullptr;
    fill_photo(picture.pixels, W, H, stride);
  }
  // The source for every later measure. Nothing in main writes to it again, so no edit builds on
  // the result of an earlier one unless it works in place.
  std::vector<uint8_t> saved(picture.pixels, picture.pixels + bytes);
  std::vector<uint8_t> warm(bytes);
  std::memcpy(warm.data(), saved.data(), bytes);

  std::printf("%s: 4000 x 3000 x 24 (%zu bytes), %u hardware threads, medians of %d\n",
              source ? source : "made up", bytes, std::thread::hardware_concurrency(), runs);
  const double warm_ms = median_ms([&] { std::memcpy(warm.data(), saved.data(), bytes); });
  const double fresh_ms = fresh_copy_ms(saved.data(), bytes);
  std::printf("%-46s %8.1f ms\n%-46s %8.1f ms\n", "memcpy into mapped pages (warm)", warm_ms,
              "memcpy into a fresh buffer (fresh)", fresh_ms);

  HsvLevels levels;
  // Setup empties the levels, so each run builds the table from nothing. The last run leaves it
  // filled for the HSV preview step below.
  const double levels_ms =
      median_ms([&] { levels = HsvLevels{}; }, [&] { levels.make(saved.data(), W, H, stride); }, [] {});
  const Adjustment steps[] = {
      {ADJUST_BALANCE, {30, -20, 10}}, {ADJUST_CONTRAST, {50, 0, 0}}, {ADJUST_HSV, {30, 10, -5}}};
  const char* names[] = {"preview step: balance", "preview step: contrast", "preview step: HSV"};
  for (int i = 0; i < 3; ++i) {
    const Adjustment& a = steps[i];
    // Reads from the saved copy and writes to the live pixels, so repeating a step does not add
    // up: after 9 runs the balance is still moved by 30, not by 270.
    report(names[i], median_ms([&] { adjust_pixels(a, &levels, saved.data(), picture.pixels, W, H, stride); }),
           warm_ms, "warm");
  }
  report("HSV dialog opening: the levels' HSV table", levels_ms, warm_ms, "warm");
  DisplayBitmap dbm;
  // Built once ahead of the measure because each timed pass releases the old bitmap before
  // building the next. The one left by the last pass is released after the report.
  build_display_bitmap(window_hab, NULLHANDLE, dbm);
  const double whole_ms = median_ms([&] {
    adjust_pixels(steps[0], &levels, saved.data(), picture.pixels, W, H, stride);
    release_display_bitmap(window_hab, NULLHANDLE, dbm);
    build_display_bitmap(window_hab, NULLHANDLE, dbm);
  });
  report("balance step with the display bitmap rebuilt", whole_ms, warm_ms, "warm");
  release_display_bitmap(window_hab, NULLHANDLE, dbm);

  // The picture is put back before each run, outside the timing; otherwise every run after the
  // first would be given pixels that are already grey.
  report("Grayscale (in place)",
         median_ms([&] { std::memcpy(picture.pixels, saved.data(), bytes); },
                   [&] { grayscale_pixels(picture.pixels, W, H, stride); }, [] {}),
         warm_ms, "warm");
  // No setup here: each run flips what the previous one left. Whichever way round the picture ends
  // up does not matter, since Rotate and Resize read the saved copy.
  report("Flip Horizontal (in place)", median_ms([&] { flip_pixels_horizontal(picture.pixels, W, H, stride, 3); }),
         warm_ms, "warm");
  report("Flip Vertical (in place)", median_ms([&] { flip_pixels_vertical(picture.pixels, W, H, stride, 3); }),
         warm_ms, "warm");

  uint8_t* out = nullptr;
  // A rotated row is as long as the old picture is high: 3000 pixels, or 9000 bytes of colour,
  // with 4000 such rows. That is as much pixel data as the source, so the fresh copy of the source
  // serves as its yardstick.
  const uint32_t rotated_stride = picture_stride(H, 24);
  report("Rotate (into a new buffer)",
         median_ms([] {},
                   [&] {
                     out = static_cast<uint8_t*>(checked_alloc(size_t{rotated_stride} * W));
                     rotate_pixels(saved.data(), W, H, stride, 3, out, rotated_stride);
                   },
                   [&] { std::free(out); }),
         fresh_ms, "fresh");

  struct Size {
    const char* name;
    uint32_t w, h;
  };
  // Each size gets its own baseline, because the outputs differ from the source in size: 9,000,000
  // bytes of pixels for the half and 144,000,000 for the double.
  for (const Size& s : {Size{"Resize to 2000 x 1500 (new buffer)", 2000, 1500},
                        Size{"Resize to 8000 x 6000 (new buffer)", 8000, 6000}}) {
    const uint32_t new_stride = picture_stride(s.w, 24);
    const size_t out_bytes = size_t{new_stride} * s.h;
    std::vector<uint8_t> source_of_copy(out_bytes, 1);
    const double base = fresh_copy_ms(source_of_copy.data(), out_bytes);
    std::vector<uint32_t> columns;
    const double ms =
        median_ms([] {},
                  [&] {
                    out = static_cast<uint8_t*>(checked_alloc(out_bytes));
                    // The column table is part of the timed work and must be filled before
                    // resize_pixels is given it. The vector keeps its storage between runs, so
                    // only the first run allocates it.
                    columns.assign(s.w, 0);
                    fill_column_table(columns.data(), W, s.w);
                    resize_pixels(saved.data(), H, stride, 3, out, s.w, s.h, new_stride, columns.data());
                  },
                  [&] { std::free(out); });
    report(s.name, ms, base, "a fresh copy of the output");
  }
  free_picture_pixels();
  return 0;
}
