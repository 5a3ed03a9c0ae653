// libFuzzer harness of the JPEG reader: load_jpeg on every input, parsed in
// memory, in one of its three ways (24-bit, 8-bit 1-Pass, 8-bit 2-Pass,
// chosen by the input's length), and a save of small pictures that loaded
// so the encoder sees odd sizes too. The picture size policy of fuzz builds
// keeps frames that claim huge pictures from reaching the allocator; what
// the library holds beside the picture (coefficient arrays, scans) is
// accounted for as in the program.
#include <cstddef>
#include <cstdint>

#include "formats/jpeg/jpeg.h"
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
  if (load_jpeg(req) && picture.pixels &&
      static_cast<size_t>(picture.stride) * picture.height <= SAVE_LIMIT) {
    JobRequest save = req;
    save.memory = {};
    save.path = HARNESS_OUTPUT;
    save.quality = static_cast<int>(size % 101);
    save.optimize = (size / 6) & 1;
    save_jpeg(save);
  }
  harness_reset_picture();
  return 0;
}
