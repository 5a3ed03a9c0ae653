// libFuzzer hook of the JPEG reader: every input through load_jpeg in one of
// its three ways (24-bit, 8-bit 1-Pass, 8-bit 2-Pass, chosen by the input's
// length), and a save of small pictures that loaded, at a quality and
// entropy setting chosen the same way, so the encoder sees odd sizes too.
// What the library holds beside the picture (coefficient arrays, scans) is
// accounted for as in the program.
#include "harness.h"

namespace {

void settings(FuzzInput input, JobRequest& req) {
  const size_t size = input.size();
  harness_quantising_way(input, req);
  req.quality = static_cast<int>(size % 101);
  req.optimize = ((size / 6) & 1) != 0;
}

FormatCode save_variant(FuzzInput) { return FMT_JPEG; }

}  // namespace

const FuzzHook fuzz_hook = {FMT_JPEG, settings, save_variant, size_t{1} << 14, nullptr};
