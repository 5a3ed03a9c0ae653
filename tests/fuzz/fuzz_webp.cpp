// libFuzzer hook of the WebP reader: every input through load_webp, in one
// of its three ways (24-bit, 8-bit one-pass, 8-bit two-pass, chosen by the
// input's length); for an eighth of them the row module of batch
// compression over the same bytes, and for a sixty-fourth a save of what
// loaded, lossy or lossless (the encoder costs far more than most loads).
#include "harness.h"

namespace {

void settings(FuzzInput input, JobRequest& req) {
  harness_quantising_way(input, req);
  req.lossless = ((input.size() / 64) & 1) != 0;
}

FormatCode save_variant(FuzzInput input) { return input.size() % 64 == 7 ? FMT_WEBP : 0; }

void more(const JobRequest& req, FuzzInput input) {
  if (input.size() % 8 == 3) harness_module_rows(req);
}

}  // namespace

const FuzzHook fuzz_hook = {FMT_WEBP, settings, save_variant, size_t{1} << 12, more};
