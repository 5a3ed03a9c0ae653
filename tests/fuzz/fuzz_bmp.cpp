// libFuzzer harness of the BMP reader: classify_bmp and load_bmp on every
// input, the quantizing module path for 24-bit files, and a run-length save
// of whatever loaded (so the encoders see odd widths and strange pixels).
// The input is parsed in memory; the picture size policy of fuzz builds
// keeps headers that claim huge pictures from reaching the allocator.
#include <cstddef>
#include <cstdint>

#include "formats/bmp/bmp.h"
#include "formats/format.h"
#include "formats/pipeline.h"
#include "harness.h"
#include "picture/picture.h"

namespace {

// Pictures above this many pixel bytes are not saved again: writing them
// only slows the run and the encoders have seen every kind of row by then.
constexpr size_t SAVE_LIMIT = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harness_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness_init();
  harness_reset_picture();
  const JobRequest req = harness_request(data, size, false, size & 1);

  const int bits = classify_bmp(req);
  if (bits == 0) return 0;

  // The writer and the quantizing module path see a share of the inputs each
  // (chosen by the input's last byte), so the reader gets most of the runs.
  const uint8_t pick = size ? data[size - 1] : 0;
  if (load_bmp(req) && picture.pixels && (pick & 1) &&
      static_cast<size_t>(picture.stride) * picture.height <= SAVE_LIMIT) {
    // OS/2 2.0 RLE: RLE8 for 8-bit pictures, RLE24 for 24-bit ones.
    save_bmp(HARNESS_OUTPUT, FMT_BMP_OS2_2_RLE);
  }
  harness_reset_picture();

  if (bits == 24 && (pick & 6) == 0) {
    JobRequest eight = req;
    eight.eight_bit = true;
    convert_file(eight, 'b', CONVERT_LOAD, 1, eight.dither);
    harness_reset_picture();
  }
  return 0;
}
