// libFuzzer harness of the TIFF reader: load_tiff straight into the picture,
// the TiffInput module through the pipeline (quantising, so RGB rows meet
// the colour cube), the quantised load, and a save of whatever loaded. The
// input is parsed in memory; libtiff never opens a file.
#include <cstddef>
#include <cstdint>

#include "formats/format.h"
#include "formats/pipeline.h"
#include "formats/tiff/tiff.h"
#include "harness.h"
#include "picture/picture.h"

namespace {

// Pictures above this many pixel bytes are not saved again.
constexpr size_t SAVE_LIMIT = 1u << 18;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harness_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness_init();
  harness_reset_picture();
  const JobRequest req = harness_request(data, size, false, size & 1);

  if (load_tiff(req) && picture.pixels &&
      static_cast<size_t>(picture.stride) * picture.height <= SAVE_LIMIT) {
    JobRequest out = req;
    out.path = HARNESS_OUTPUT;
    out.format = (size & 2) ? FMT_TIFF_COMPRESSED : FMT_TIFF_UNCOMPRESSED;
    save_tiff(out);
  }
  harness_reset_picture();

  convert_file(req, 'f', CONVERT_LOAD, 1, req.dither);
  harness_reset_picture();

  JobRequest eight = req;
  eight.eight_bit = true;
  load_tiff(eight);
  harness_reset_picture();
  return 0;
}
