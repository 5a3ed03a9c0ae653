// libFuzzer hook of the GIF reader: every input through load_gif; for an
// eighth of them (chosen by their size) the RGB module of batch compression
// over the same bytes (its end-of-file rules differ from the viewer's), and
// for a sixteenth a save of what loaded (a save clears the encoder's 144 KiB
// of tables, which costs more than most loads).
#include "harness.h"

namespace {

// A few bytes of GIF can claim a 65535 x 65535 image whose missing data
// decodes as index 0: the fuzz build's size policy refuses pictures over
// 4,096 pixels, so runs spend their time in the parser and the LZW code.
void settings(FuzzInput, JobRequest& req) { req.eight_bit = true; }

FormatCode save_variant(FuzzInput input) { return input.size() % 16 == 2 ? FMT_GIF : 0; }

void more(const JobRequest& req, FuzzInput input) {
  if (input.size() % 8 == 1) harness_module_rows(req);
}

}  // namespace

const FuzzHook fuzz_hook = {FMT_GIF, settings, save_variant, SIZE_MAX, more};
