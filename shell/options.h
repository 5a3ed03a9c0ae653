// The user settings record and its options file LUMIVU.SAV.
#pragma once

#include <cstdint>
#include <string>

struct AppOptions {
  uint8_t fs_dither = 1;
  uint8_t two_pass = 1;
  uint8_t optimize_entropy = 1;
  int quality = 75;
  int smoothing = 0;
  uint8_t eight_bit = 1;
  uint8_t open_type_index = 0;
  uint8_t save_type_index = 0;
  uint8_t display_old_image = 0;
  uint8_t move_window = 0;
  uint8_t auto_refresh = 0;
  uint8_t slideshow_cycle = 0;
  uint8_t buffer_formats = 0;
  uint8_t slideshow_manual = 0;
  int slideshow_delay = 5;  // seconds, 0 to MAX_SLIDESHOW_DELAY
  uint8_t progress_dialog = 1;
  std::string temp_dir = ".";
};

constexpr int OPTIONS_FILE_VERSION = 19;
// The longest slideshow delay the options dialog takes and the options file keeps.
constexpr int MAX_SLIDESHOW_DELAY = 999;

extern AppOptions options;
extern std::string options_path;
// When set, used instead of the usual location (tests give each run its own file).
extern std::string options_path_override;

// Both return 1 on success, 0 otherwise (messages as the options file rules say).
int read_options(const char* path);
int write_options(const char* path);
