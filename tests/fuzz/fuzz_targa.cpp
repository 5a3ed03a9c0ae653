// libFuzzer hook of the Targa reader: every input through the Targa family
// as the loader takes it (the type probe; the palette load of mapped and
// grayscale files; the direct 24-bit load, or the quantising pipeline for a
// quarter of the inputs, chosen by their size), a save of another quarter,
// then the run-length mapped and grayscale types read as indexes (for the
// run-length decoder's sake) and the row module alone over every input.
#include "formats/targa/targa.h"
#include "harness.h"

namespace {

// Headers may claim up to 65535 x 65535 pixels and short files still decode
// (missing bytes read as 255): the fuzz build's size policy (4,096 pixels)
// keeps each run short, while the refusal of larger claims is exercised.
void settings(FuzzInput input, JobRequest& req) {
  req.dither = (input.size() & 1) != 0;
  req.eight_bit = input.size() % 4 == 0;
}

FormatCode save_variant(FuzzInput input) { return input.size() % 4 == 1 ? FMT_TARGA : 0; }

void more(const JobRequest& req, FuzzInput input) {
  const int type = input.size() > 2 ? input[2] : 0;
  if (type == 9 || type == 11) {
    JobRequest eight = req;
    eight.eight_bit = true;
    load_targa_palette(eight);
  }
  harness_module_rows(req);
}

}  // namespace

const FuzzHook fuzz_hook = {FMT_TARGA, settings, save_variant, SIZE_MAX, more};
