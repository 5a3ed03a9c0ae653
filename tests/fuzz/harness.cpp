// The one body of the fuzz harnesses (see harness.h): quiet worker
// services, requests that read the input in place, the load through the
// format's family, the save of what loaded, the format's further paths.
#include "harness.h"

#include <filesystem>
#include <string>

#include "codec/byteio.h"
#include "codec/services.h"
#include "formats/format_table.h"
#include "formats/pipeline.h"
#include "picture/picture.h"

namespace {

BITMAPINFO2 info_block;
std::string temp_dir;

uint16_t quiet_message_box(const char*, ULONG style) { return (style & 0x000F) == MB_YESNO ? MBID_YES : MBID_OK; }
void quiet_report_percent(int) {}
bool never_cancel() { return false; }

const WorkerServices quiet_services = {quiet_message_box, quiet_report_percent, never_cancel, quiet_message_box};

// Questions answered Yes, nothing printed, no cancel; the picture's
// information block. Once.
void harness_init() {
  if (picture.info == &info_block) return;
  worker_services = &quiet_services;
  picture.info = &info_block;
  temp_dir = std::filesystem::temp_directory_path().string();
}

// A load request whose reader parses the input in place (no file is
// written): an empty input reads zero bytes from memory, never a file.
JobRequest harness_request(FuzzInput input) {
  static const uint8_t empty = 0;
  JobRequest req;
  req.memory = input.empty() ? std::span<const uint8_t>(&empty, 0) : input;
  req.path = "<fuzz input>";
  req.eight_bit = false;
  req.dither = false;
  req.temp_dir = temp_dir;
  return req;
}

// Writers write into a sink that keeps nothing.
constexpr const char* HARNESS_OUTPUT = "/dev/null";

}  // namespace

void harness_reset_picture() {
  clear_picture();
  load_failed = false;
}

void harness_quantising_way(FuzzInput input, JobRequest& req) {
  const size_t way = input.size() % 3;
  req.eight_bit = way != 0;
  req.two_pass = way == 2;
  req.dither = ((input.size() / 3) & 1) != 0;
}

void harness_module_rows(const JobRequest& req) {
  const LoadFamily* family = find_load_family(fuzz_hook.family);
  ByteSource source;
  if (!family || !family->select_input || !source.open(req)) return;
  CodecContext ctx;
  codec_context_init(ctx);
  ctx.memory.temp_dir = req.temp_dir;
  InputModule in;
  in.context = &ctx;
  in.source = &source;
  in.report_progress = no_progress;
  family->select_input(&in);
  try {
    in.begin_input(&in);
    SampleArray rows =
        alloc_sample_rows(ctx, static_cast<uint32_t>(in.image_width), static_cast<uint32_t>(in.components));
    for (int32_t y = 0; y < in.image_height; ++y) in.read_row(&in, rows);
    in.end_input(&in);
  } catch (const CodecAbort&) {
  }
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  harness_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness_init();
  harness_reset_picture();
  const FuzzInput input(data, size);
  JobRequest req = harness_request(input);
  fuzz_hook.settings(input, req);

  const bool loaded = load_family_for(fuzz_hook.family).load(req) && !load_failed && picture.pixels;
  const FormatCode variant = fuzz_hook.save_variant(input);
  if (loaded && variant && static_cast<size_t>(picture.stride) * picture.height <= fuzz_hook.save_limit) {
    JobRequest save = req;
    save.memory = {};
    save.path = HARNESS_OUTPUT;
    save.format = variant;
    find_save_variant(variant)->save(save);
  }
  harness_reset_picture();
  if (fuzz_hook.more) {
    fuzz_hook.more(req, input);
    harness_reset_picture();
  }
  return 0;
}
