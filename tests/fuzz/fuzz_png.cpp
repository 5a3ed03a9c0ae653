// libFuzzer harness of the PNG reader: load_png on every input, parsed in
// memory, in one of its three ways (24-bit, 8-bit one-pass, 8-bit two-pass,
// chosen by the input's length); for an eighth of the inputs the row module
// of batch compression over the same bytes, and for a sixteenth a save of
// what loaded. Fuzz builds let libpng take chunks whose CRC or Adler-32
// is wrong, so mutated files reach the rows instead of stopping at the
// first checksum.
#include <cstddef>
#include <cstdint>

#include "formats/png/png.h"
#include "harness.h"
#include "picture/picture.h"

namespace {

// Pictures above this many pixel bytes are not saved again.
constexpr size_t SAVE_LIMIT = 1u << 14;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harness_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness_init();
  harness_reset_picture();
  const int way = static_cast<int>(size % 3);
  JobRequest req = harness_request(data, size, way != 0, (size / 3) & 1);
  req.two_pass = way == 2;
  if (load_png(req) && picture.pixels && size % 16 == 5 &&
      static_cast<size_t>(picture.stride) * picture.height <= SAVE_LIMIT) {
    JobRequest save = req;
    save.memory = {};
    save.path = HARNESS_OUTPUT;
    save_png(save);
  }
  harness_reset_picture();
  if (size % 8 == 3) harness_read_rows(req, select_png_input);
  return 0;
}
