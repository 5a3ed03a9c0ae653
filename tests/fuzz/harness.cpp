// Shared set-up of the fuzz harnesses (see harness.h).
#include "harness.h"

#include <cstring>
#include <filesystem>

#include "codec/services.h"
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
