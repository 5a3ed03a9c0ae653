// Shared set-up of the fuzz harnesses (see harness.h).
#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "picture/picture.h"
#include "shell/options.h"
#include "work/worker.h"

namespace {

BITMAPINFO2 info_block;
std::string input_path;
std::string output_path;

uint16_t quiet_message_box(const char*, ULONG style) {
  return (style & 0x000F) == MB_YESNO ? MBID_YES : MBID_OK;
}
void quiet_report_percent(int) {}
bool never_cancel() { return false; }

const WorkerServices quiet_services = {quiet_message_box, quiet_report_percent, never_cancel};

std::string make_scratch(const char* tag) {
  std::string name = (std::filesystem::temp_directory_path() / "lumivu_fuzz_").string() + tag +
                     "_XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) {
    std::perror("mkstemp");
    std::abort();
  }
  close(fd);
  return name;
}

void remove_scratch() {
  if (!input_path.empty()) std::remove(input_path.c_str());
  if (!output_path.empty()) std::remove(output_path.c_str());
}

}  // namespace

void harness_init() {
  if (!input_path.empty()) return;
  worker_services = &quiet_services;
  picture.info = &info_block;
  options.temp_dir = std::filesystem::temp_directory_path().string();
  input_path = make_scratch("in");
  output_path = make_scratch("out");
  std::atexit(remove_scratch);
}

const std::string& harness_input_file(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(input_path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return input_path;
}

const std::string& harness_output_file() { return output_path; }

void harness_reset_picture() {
  free_picture_pixels();
  std::memset(&info_block, 0, sizeof info_block);
  picture.width = picture.height = picture.stride = picture.color_count = 0;
  picture.is_grayscale = false;
  load_failed = false;
}
