// libFuzzer harness of the PCX reader: load_pcx on every input (palette
// layouts directly, 24-bit files through the pipeline, quantized or not by
// the input's last byte), then a save of whatever loaded, so the writer
// sees odd widths and every byte value. The input is parsed in memory; the
// fuzz builds' lower picture size cap refuses headers claiming huge sizes.
#include <cstddef>
#include <cstdint>

#include "codec/services.h"
#include "formats/pcx/pcx.h"
#include "harness.h"
#include "picture/picture.h"

namespace {

// A few bytes of run-length data claim any size: the fuzz build's size
// policy keeps pictures at 4 K pixels, so runs are spent on the parsing, not
// on zeroing, quantizing and encoding big black pictures.
// Pictures above this many pixel bytes are not saved again.
constexpr size_t SAVE_LIMIT = 1u << 12;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harness_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness_init();
  harness_reset_picture();
  const uint8_t flags = size ? data[size - 1] : 0;
  // The quantizer has its own tests; one run in eight of 24-bit files uses it.
  const JobRequest req = harness_request(data, size, (flags & 7) == 7, flags & 8);
  if (load_pcx(req) && !load_failed && picture.pixels &&
      static_cast<size_t>(picture.stride) * picture.height <= SAVE_LIMIT) {
    JobRequest out;
    out.path = HARNESS_OUTPUT;
    save_pcx(out);
  }
  harness_reset_picture();
  return 0;
}
