// libFuzzer harness of the BMP reader: classify_bmp and load_bmp on every
// input, the quantizing module path for 24-bit files, and a run-length save
// of whatever loaded (so the encoders see odd widths and strange pixels).
#include <cstddef>
#include <cstdint>

#include "formats/bmp/bmp.h"
#include "formats/pipeline.h"
#include "harness.h"
#include "picture/picture.h"
#include "shell/options.h"

namespace {

// Pictures above this many pixel bytes are not saved again: writing them
// only slows the run and the encoders have seen every kind of row by then.
constexpr size_t SAVE_LIMIT = 1u << 20;

// Headers claiming more pixels than this are skipped. The reader allocates
// whatever the header asks for while the system has the memory, so a 60-byte
// file can ask for gigabytes; that is a size policy question, not a memory
// fault, and it would stop every run at libFuzzer's malloc limit.
constexpr uint64_t PIXEL_LIMIT = 1u << 18;

uint64_t le_at(const uint8_t* data, size_t size, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | (at + i < size ? data[at + i] : 0);
  return v;
}

// Width x height as the header states them (12-byte or longer headers,
// "BA" arrays 14 bytes further on).
uint64_t claimed_pixels(const uint8_t* data, size_t size) {
  const size_t base = size > 1 && data[1] == 'A' ? 14 : 0;
  const bool core = le_at(data, size, base + 14, 4) == 12;
  const uint64_t w = le_at(data, size, base + 18, core ? 2 : 4);
  const uint64_t h = le_at(data, size, core ? base + 20 : base + 22, core ? 2 : 4);
  return w * h;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harness_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness_init();
  const char* path = harness_input_file(data, size).c_str();
  harness_reset_picture();

  const int bits = classify_bmp(path);
  if (bits == 0 || claimed_pixels(data, size) > PIXEL_LIMIT) return 0;

  options.eight_bit = 0;
  if (load_bmp(path) && picture.pixels &&
      static_cast<size_t>(picture.stride) * picture.height <= SAVE_LIMIT) {
    // OS/2 2.0 RLE: RLE8 for 8-bit pictures, RLE24 for 24-bit ones.
    save_bmp(harness_output_file().c_str(), 0, 1, 1);
  }
  harness_reset_picture();

  if (bits == 24) {
    options.eight_bit = 1;
    options.fs_dither = size & 1;
    convert_file(path, 'b', CONVERT_LOAD, 1, options.fs_dither);
    harness_reset_picture();
  }
  return 0;
}
