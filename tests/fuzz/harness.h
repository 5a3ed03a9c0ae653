// The one body of the fuzz harnesses (harness.cpp) and the hook each
// format's harness (fuzz_<format>.cpp) gives it: every input is loaded
// through the format's family, as the loader would, in memory; what loaded
// is saved again by one of the format's save variants, so the writers see
// odd sizes and strange pixels; then the format's further paths run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/request.h"
#include "formats/format.h"

using FuzzInput = std::span<const uint8_t>;

struct FuzzHook {
  FormatCode family;  // the load family every input goes through
  // The load's settings (8-bit, dithering, passes, the JPEG save's quality)
  // chosen from the input's bytes, so each way gets a share of the runs.
  void (*settings)(FuzzInput input, JobRequest& req);
  // The save variant that writes a loaded picture of at most save_limit
  // pixel bytes again (saving costs more than most loads), or 0 for this
  // input.
  FormatCode (*save_variant)(FuzzInput input);
  size_t save_limit;
  // The format's other paths over the same input (the picture reset before
  // and after); null for none.
  void (*more)(const JobRequest& req, FuzzInput input);
};

// Defined by each harness.
extern const FuzzHook fuzz_hook;

// Frees the pixels and zeroes the information block and picture fields, as
// the load sequence does before every load.
void harness_reset_picture();

// The three ways of a truecolour reader, by the input's length: 24-bit,
// 8-bit one-pass, 8-bit two-pass; dithering by its third.
void harness_quantising_way(FuzzInput input, JobRequest& req);

// Runs the family's row module alone over the request's input, every row
// read (batch compression's way of reading).
void harness_module_rows(const JobRequest& req);
