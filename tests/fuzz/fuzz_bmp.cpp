// libFuzzer hook of the BMP reader: every input through the BMP family
// (classification, load_bmp, and for a quarter of the 24-bit files, chosen
// by the input's last byte, the quantising module path), and an OS/2 2.0
// run-length save of half of what loaded (RLE8 for 8-bit pictures, RLE24 for
// 24-bit ones), so the encoders see odd widths and strange pixels.
#include "harness.h"

namespace {

uint8_t last_byte(FuzzInput input) { return input.empty() ? 0 : input.back(); }

void settings(FuzzInput input, JobRequest& req) {
  req.dither = (input.size() & 1) != 0;
  req.eight_bit = (last_byte(input) & 6) == 0;
}

FormatCode save_variant(FuzzInput input) { return (last_byte(input) & 1) ? FMT_BMP_OS2_2_RLE : 0; }

}  // namespace

// Pictures above a megabyte of pixels are not saved again: writing them
// only slows the run, and the encoders have seen every kind of row by then.
const FuzzHook fuzz_hook = {FMT_BMP, settings, save_variant, size_t{1} << 20, nullptr};
