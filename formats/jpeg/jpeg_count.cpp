// The first decode of a 2-Pass load in bands: each thread decodes the file
// from its start, skipping the rows before its band (libjpeg then only
// entropy-decodes them), and counts the rows of its band.
#include "formats/jpeg/jpeg_count.h"

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <exception>
#include <thread>
#include <vector>

#include "formats/jpeg/jpeg_quantize.h"

namespace {

constexpr uint32_t BAND_ROWS_PER_CALL = 16;
constexpr unsigned MAX_BANDS = 6;

struct BandError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

void band_error_exit(j_common_ptr c) { longjmp(reinterpret_cast<BandError*>(c->err)->jump, 1); }
void band_message(j_common_ptr, int) {}

struct Band {
  uint32_t first = 0, end = 0;
  std::vector<uint32_t> counts;
  std::vector<uint8_t> rows;
  bool ok = false;
};

// One band on its own decoder. Every object it uses exists before the
// jump target, so a jump out of the library skips no destructor.
void count_band(std::span<const uint8_t> file, uint32_t width, uint32_t height, Band* band,
                const std::atomic<bool>* stop) {
  jpeg_decompress_struct c{};
  BandError err{};
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = band_error_exit;
  err.mgr.emit_message = band_message;
  JSAMPROW pointers[BAND_ROWS_PER_CALL];
  const size_t row_bytes = size_t{width} * 3;
  for (uint32_t i = 0; i < BAND_ROWS_PER_CALL; ++i) pointers[i] = band->rows.data() + row_bytes * i;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&c);
    return;
  }
  jpeg_create_decompress(&c);
  jpeg_mem_src(&c, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_RGB;
  // The file as it reads now: one that changed since its header was checked
  // is not started (a multi-scan one would be decoded whole at the start).
  jpeg_calc_output_dimensions(&c);
  bool ok = c.output_width == width && c.output_height == height && c.output_components == 3 &&
            !jpeg_has_multiple_scans(&c);
  if (ok) jpeg_start_decompress(&c);
  while (ok && c.output_scanline < band->first) ok = jpeg_skip_scanlines(&c, band->first - c.output_scanline) > 0;
  while (ok && c.output_scanline < band->end && !stop->load(std::memory_order_relaxed)) {
    const JDIMENSION want = std::min(BAND_ROWS_PER_CALL, band->end - c.output_scanline);
    const JDIMENSION got = jpeg_read_scanlines(&c, pointers, want);
    for (JDIMENSION i = 0; i < got; ++i) adaptive_count(band->counts.data(), pointers[i], width);
    ok = got > 0;
  }
  band->ok = ok && c.output_scanline >= band->end;
  jpeg_destroy_decompress(&c);
}

// Band starts such that every band takes about as long: a band's rows cost
// one unit each, the rows skipped before it about half a unit.
std::vector<uint32_t> band_starts(uint32_t height, uint32_t align, unsigned bands) {
  double total = 0, start = 0;
  std::vector<double> share(bands);
  // With band time t, start[k + 1] = start[k] / 2 + t: solve for t = 1.
  for (unsigned k = 0; k < bands; ++k) {
    share[k] = start;
    start = start / 2 + 1;
  }
  total = start;
  std::vector<uint32_t> starts(bands + 1, height);
  for (unsigned k = 0; k < bands; ++k) {
    const auto row = static_cast<uint32_t>(share[k] / total * height);
    starts[k] = std::min(height, row / align * align);
  }
  return starts;
}

}  // namespace

bool count_jpeg_bands(std::span<const uint8_t> file, uint32_t width, uint32_t height, uint32_t align,
                      uint32_t* counts, bool (*cancelled)(), const std::function<void()>& meanwhile) {
  align = std::max(align, 1u);
  const unsigned bands =
      std::clamp(std::min(std::thread::hardware_concurrency(), height / (4 * align)), 1u, MAX_BANDS);
  const std::vector<uint32_t> starts = band_starts(height, align, bands);
  std::vector<Band> work(bands);
  for (unsigned k = 0; k < bands; ++k) {
    work[k].first = starts[k];
    work[k].end = starts[k + 1];
    work[k].counts.assign(ADAPTIVE_CELLS, 0);
    work[k].rows.assign(size_t{width} * 3 * BAND_ROWS_PER_CALL, 0);
  }
  // Every band on a helper; this thread watches for Cancel meanwhile.
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable finished;
  unsigned running = 0;
  auto run = [&](unsigned b) {
    count_band(file, width, height, &work[b], &stop);
    std::lock_guard<std::mutex> hold(lock);
    --running;
    finished.notify_one();
  };
  std::vector<std::thread> helpers;
  unsigned k = 0;
  try {
    for (; k < bands; ++k) {
      {
        std::lock_guard<std::mutex> hold(lock);
        ++running;
      }
      try {
        helpers.emplace_back(run, k);
      } catch (...) {
        std::lock_guard<std::mutex> hold(lock);
        --running;
        throw;
      }
    }
  } catch (const std::exception&) {
    // Fewer threads: this one decodes the bands no helper took.
  }
  if (meanwhile) meanwhile();
  {
    std::unique_lock<std::mutex> hold(lock);
    while (running > 0)
      if (!finished.wait_for(hold, std::chrono::milliseconds(10), [&] { return running == 0; }) && cancelled())
        stop = true;
  }
  for (std::thread& h : helpers) h.join();
  for (unsigned u = k; u < bands && !stop; ++u) count_band(file, width, height, &work[u], &stop);
  for (const Band& b : work)
    if (!b.ok) return false;
  for (const Band& b : work)
    for (uint32_t i = 0; i < ADAPTIVE_CELLS; ++i) counts[i] += b.counts[i];
  return true;
}
