// libFuzzer hook of the TIFF reader: every input through load_tiff straight
// into the picture and a save of small pictures that loaded (LZW or not, by
// the input's size), then the TiffInput module alone over the same bytes and
// the 8-bit load (RGB files through the quantising pipeline). libtiff never
// opens a file.
#include "formats/tiff/tiff.h"
#include "harness.h"

namespace {

void settings(FuzzInput input, JobRequest& req) { req.dither = (input.size() & 1) != 0; }

FormatCode save_variant(FuzzInput input) {
  return (input.size() & 2) ? FMT_TIFF_COMPRESSED : FMT_TIFF_UNCOMPRESSED;
}

void more(const JobRequest& req, FuzzInput) {
  harness_module_rows(req);
  JobRequest eight = req;
  eight.eight_bit = true;
  load_tiff(eight);
}

}  // namespace

const FuzzHook fuzz_hook = {FMT_TIFF, settings, save_variant, size_t{1} << 18, more};
