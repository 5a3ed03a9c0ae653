// Shared set-up of the fuzz harnesses (see harness.h).
#include "harness.h"

#include <cstring>
#include <filesystem>

#include "codec/services.h"
#include "formats/pipeline.h"
#include "picture/picture.h"

namespace {

BITMAPINFO2 info_block;
std::string temp_dir;

uint16_t quiet_message_box(const char*, ULONG style) {
  return (style & 0x000F) == MB_YESNO ? MBID_YES : MBID_OK;
}
void quiet_report_percent(int) {}
bool never_cancel() { return false; }

const WorkerServices quiet_services = {quiet_message_box, quiet_report_percent, never_cancel,
                                       quiet_message_box};

}  // namespace

void harness_init() {
  if (picture.info == &info_block) return;
  worker_services = &quiet_services;
  picture.info = &info_block;
  temp_dir = std::filesystem::temp_directory_path().string();
}

JobRequest harness_request(const uint8_t* data, size_t size, bool eight_bit, bool dither) {
  static const uint8_t empty = 0;
  JobRequest req;
  // An empty input still reads from memory (zero bytes), never from a file.
  req.memory = size ? std::span<const uint8_t>(data, size) : std::span<const uint8_t>(&empty, 0);
  req.path = "<fuzz input>";
  req.eight_bit = eight_bit;
  req.dither = dither;
  req.temp_dir = temp_dir;
  return req;
}

void harness_reset_picture() {
  free_picture_pixels();
  std::memset(&info_block, 0, sizeof info_block);
  picture.width = picture.height = picture.stride = picture.color_count = 0;
  picture.is_grayscale = false;
  load_failed = false;
}

void harness_read_rows(const JobRequest& req, void (*select)(InputModule* m)) {
  ByteSource source;
  if (!source.open(req)) return;
  CodecContext ctx;
  codec_context_init(ctx);
  ctx.memory.temp_dir = req.temp_dir;
  InputModule in;
  in.context = &ctx;
  in.source = &source;
  in.report_progress = no_progress;
  select(&in);
  try {
    in.begin_input(&in);
    SampleArray rows = alloc_sample_rows(ctx, static_cast<uint32_t>(in.image_width), 3);
    for (int32_t y = 0; y < in.image_height; ++y) in.read_row(&in, rows);
    in.end_input(&in);
  } catch (const CodecAbort&) {
  }
  release_all(ctx);
}
