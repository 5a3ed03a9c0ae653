// libFuzzer hook of the PNG reader: every input through load_png, in one of
// its three ways (24-bit, 8-bit one-pass, 8-bit two-pass, chosen by the
// input's length); for an eighth of them the row module of batch
// compression over the same bytes, and for a sixteenth a save of what
// loaded. Fuzz builds let libpng take chunks whose CRC or Adler-32 is
// wrong, so mutated files reach the rows instead of stopping at the first
// checksum.
#include "harness.h"

namespace {

FormatCode save_variant(FuzzInput input) { return input.size() % 16 == 5 ? FMT_PNG : 0; }

void more(const JobRequest& req, FuzzInput input) {
  if (input.size() % 8 == 3) harness_module_rows(req);
}

}  // namespace

const FuzzHook fuzz_hook = {FMT_PNG, harness_quantising_way, save_variant, size_t{1} << 14, more};
