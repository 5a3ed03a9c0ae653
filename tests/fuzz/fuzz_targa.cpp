// libFuzzer harness of the Targa reader: the type probe, then every load
// path (the palette load of mapped and grayscale files, the direct 24-bit
// load, the module pipeline with or without the quantizer) and a save of
// what loaded. The input is parsed in memory.
#include <cstddef>
#include <cstdint>

#include "formats/pipeline.h"
#include "formats/targa/targa.h"
#include "harness.h"
#include "picture/picture.h"

// Headers may claim up to 65535 x 65535 pixels and short files still decode
// (missing bytes read as 255): the fuzz build's size policy (4,096 pixels)
// keeps each run short, while the refusal of larger claims is exercised.

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harness_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness_init();
  harness_reset_picture();
  const JobRequest req = harness_request(data, size, false, size & 1);
  const int type = probe_targa_type(req);
  if (type == 0) return 0;

  JobRequest eight = req;
  eight.eight_bit = true;
  // The loader takes types 1 and 3 this way; their run-length forms are
  // read as indexes too, for the run-length decoder's sake.
  if ((type & 7) == 1 || (type & 7) == 3) {
    load_targa_palette(eight);
    harness_reset_picture();
  }

  // Saving opens a file each time: a quarter of the pictures are saved.
  if (load_targa(req) && picture.pixels && size % 4 == 1) {
    JobRequest save = req;
    save.path = HARNESS_OUTPUT;
    save_targa(save);
  }
  harness_reset_picture();

  // The quantizer costs more than the reader and is tested on its own: a
  // quarter of the inputs go through it, the rest through the 24-bit path.
  const bool quantize = size % 4 == 0;
  convert_file(quantize ? eight : req, 't', CONVERT_LOAD, quantize, eight.dither);
  harness_reset_picture();
  return 0;
}
