// libFuzzer harness of the GIF reader: load_gif on every input; for an
// eighth of the inputs (chosen by their size) also the RGB module of batch
// compression over the same bytes, and for a sixteenth a save of what loaded
// (so the encoder sees odd widths and strange pixels; a save clears the
// encoder's 144 KiB of tables, which costs more than most loads, and its
// input is a picture, not the file's bytes). The input is parsed in memory.
#include <cstddef>
#include <cstdint>

#include "codec/services.h"
#include "codec/source.h"
#include "formats/gif/gif.h"
#include "formats/pipeline.h"
#include "harness.h"
#include "picture/picture.h"

namespace {

// A few bytes of GIF can claim a 65535 x 65535 image whose missing data
// decodes as index 0. The fuzz build's size policy refuses pictures over
// 4,096 pixels (its refusal path is fuzzed all the same), so runs spend their
// time in the parser and the LZW code rather than in filling large buffers.

void read_rgb_rows(const JobRequest& req) {
  ByteSource source;
  if (!source.open(req)) return;
  CodecContext ctx;
  codec_context_init(ctx);
  ctx.memory.temp_dir = req.temp_dir;
  InputModule in;
  in.context = &ctx;
  in.source = &source;
  in.report_progress = no_progress;
  select_gif_rgb_input(&in);
  try {
    in.begin_input(&in);
    SampleArray rows = alloc_sample_rows(ctx, static_cast<uint32_t>(in.image_width), 3);
    for (int32_t y = 0; y < in.image_height; ++y) in.read_row(&in, rows);
    in.end_input(&in);
  } catch (const CodecAbort&) {
  }
  release_all(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harness_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness_init();
  harness_reset_picture();
  const JobRequest req = harness_request(data, size, true, false);

  load_gif(req);
  if (size % 16 == 2 && !load_failed && picture.pixels) {
    JobRequest out = req;
    out.memory = {};
    out.path = HARNESS_OUTPUT;
    save_gif(out);
  }
  harness_reset_picture();
  // The RGB module's end-of-file rules differ from the viewer's.
  if (size % 8 == 1) read_rgb_rows(req);
  return 0;
}
