// libFuzzer harness of the JPEG reader: load_jpeg on every input, parsed in
// memory, in one of its three ways (24-bit, 8-bit 1-Pass, 8-bit 2-Pass,
// chosen by the input's length), and a save of small pictures that loaded
// so the encoder sees odd sizes too. The picture size policy of fuzz builds
// keeps frames that claim huge pictures from reaching the allocator.
#include <cstddef>
#include <cstdint>

#include "formats/jpeg/jpeg.h"
#include "harness.h"
#include "picture/picture.h"

namespace {

// Pictures above this many pixel bytes are not saved again.
constexpr size_t SAVE_LIMIT = 1u << 14;

// Frames above this many pixels are skipped: a few bytes can claim a large
// frame that then decodes as flat gray from no data, which only slows the
// run. The size policy itself is tested with the reader's unit tests.
constexpr uint64_t FRAME_LIMIT = 1u << 15;

// Width x height of the first frame header (SOFn) in the bytes, or 0.
uint64_t claimed_pixels(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 8 < size; ++i) {
    if (data[i] != 0xFF) continue;
    const uint8_t m = data[i + 1];
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      uint64_t height = static_cast<uint64_t>(data[i + 5]) << 8 | data[i + 6];
      uint64_t width = static_cast<uint64_t>(data[i + 7]) << 8 | data[i + 8];
      return width * height;
    }
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harness_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness_init();
  if (claimed_pixels(data, size) > FRAME_LIMIT) return 0;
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
