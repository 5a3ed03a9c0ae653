// Times the one-pass quantiser's dithered walk over a 4000 x 3000 picture
// (rows of a fixed pseudo-random gradient), printing milliseconds.
#include <chrono>
#include <cstdio>
#include <vector>

#include "codec/quantize.h"

// Fills three component rows once, then sends those same rows through the quantiser 3000 times,
// timing the row calls but not quantizer_start.
int main() {
  const uint32_t width = 4000, rows = 3000;
  std::vector<std::vector<uint8_t>> planes(3, std::vector<uint8_t>(width));
  uint32_t seed = 1;
  for (int c = 0; c < 3; ++c)
    for (uint32_t x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      planes[c][x] = static_cast<uint8_t>((x * (c + 1) + (seed >> 24)) & 255);
    }
  SampleRow in[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
  std::vector<uint8_t> out(width);
  OnePassQuantizer q;
  quantizer_start(q, width, 3, 256, true);
  auto t0 = std::chrono::steady_clock::now();
  unsigned sum = 0;
  for (uint32_t y = 0; y < rows; ++y) {
    quantizer_row(q, in, out.data());
    // Takes one output byte per row, moving one column along each time. Printing the sum keeps the
    // results in use and lets two builds be compared for equal output.
    sum += out[y % width];
  }
  auto t1 = std::chrono::steady_clock::now();
  std::printf("dithered 4000x3000: %.1f ms (check %u)\n",
              std::chrono::duration<double, std::milli>(t1 - t0).count(), sum);
  return 0;
}
