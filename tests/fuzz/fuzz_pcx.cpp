// libFuzzer hook of the PCX reader: every input through load_pcx (palette
// layouts directly, 24-bit files through the pipeline, quantised in one run
// of eight, chosen by the input's last byte), then a save of small pictures
// that loaded, so the writer sees odd widths and every byte value.
#include "harness.h"

namespace {

// A few bytes of run-length data claim any size: the fuzz build's size
// policy keeps pictures at 4 K pixels, so runs are spent on the parsing, not
// on zeroing, quantising and encoding big black pictures. The quantiser has
// tests of its own.
void settings(FuzzInput input, JobRequest& req) {
  const uint8_t flags = input.empty() ? 0 : input.back();
  req.eight_bit = (flags & 7) == 7;
  req.dither = (flags & 8) != 0;
}

FormatCode save_variant(FuzzInput) { return FMT_PCX; }

}  // namespace

const FuzzHook fuzz_hook = {FMT_PCX, settings, save_variant, size_t{1} << 12, nullptr};
