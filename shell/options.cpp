// The settings record and the binary options file LUMIVU.SAV.
#include "shell/options.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "codec/byteio.h"
#include "formats/format_table.h"
#include "shell/shell.h"

AppOptions options;
std::string options_path;
std::string options_path_override;

namespace {

constexpr size_t EDGES_OFFSET = 17;
constexpr size_t TEMP_DIR_OFFSET = 25;
constexpr size_t TEMP_DIR_MAX = 255;
// How much of the file is read: the fields, a long temp_dir, the delay's byte.
constexpr size_t OPTIONS_READ_MAX = TEMP_DIR_OFFSET + 4096;

void options_message(const char* text, const char* path) {
  WinMessageBox(HWND_DESKTOP, client_window, text, path, 0, MB_OK | MB_ICONHAND | MB_MOVEABLE);
}

}  // namespace

int read_options(const char* path) {
  FileHandle file(std::fopen(path, "rb"));
  if (!file) return 0;
  FILE* f = file.get();
  std::vector<uint8_t> bytes;
  int c;
  // The file is tiny; anything past a long temp_dir and the byte after it is ignored.
  while (bytes.size() < OPTIONS_READ_MAX && (c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));

  if (bytes.empty() || bytes[0] < OPTIONS_FILE_VERSION) {
    options_message("Old options file detected!  Using default options.", path);
    return 0;
  }

  // A file cut short keeps the default of every field whose byte is missing.
  auto field = [&](size_t index, auto& value, bool is_flag) {
    if (index >= bytes.size()) return;
    uint8_t b = bytes[index];
    value = static_cast<std::remove_reference_t<decltype(value)>>(is_flag ? (b != 0) : b);
  };
  AppOptions& o = options;
  field(1, o.fs_dither, true);
  field(2, o.two_pass, true);
  field(3, o.optimize_entropy, true);
  field(4, o.quality, false);
  field(5, o.smoothing, false);
  field(6, o.eight_bit, true);
  field(7, o.open_type_index, false);
  field(8, o.save_type_index, false);
  field(9, o.display_old_image, true);
  field(10, o.move_window, true);
  field(11, o.auto_refresh, true);
  field(12, o.slideshow_cycle, true);
  field(13, o.buffer_formats, false);
  field(14, o.slideshow_manual, true);
  field(15, o.slideshow_delay, false);
  field(16, o.progress_dialog, true);
  // The type indexes select entries of fixed lists; a value past the list
  // would address outside it.
  if (o.open_type_index >= open_file_types().size()) o.open_type_index = 0;
  if (o.save_type_index >= save_file_types().size()) o.save_type_index = 0;

  if (bytes.size() >= TEMP_DIR_OFFSET) {
    ByteSource r{std::span<const uint8_t>(bytes)};
    r.seek(EDGES_OFFSET);
    LONG left = static_cast<LONG>(r.le32());
    LONG top = static_cast<LONG>(r.le32());
    SWP shell{};
    WinQueryTaskSizePos(window_hab, 0, &shell);
    WinSetWindowPos(frame_window, HWND_TOP, left, top - shell.cy, shell.cx, shell.cy,
                    SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);
  }

  // temp_dir: one whitespace-delimited word, as "%s" reads it, on the line
  // that the delay's high byte follows.
  size_t line_end = TEMP_DIR_OFFSET;
  while (line_end < bytes.size() && bytes[line_end] != '\n') ++line_end;
  size_t i = TEMP_DIR_OFFSET;
  while (i < line_end && std::isspace(bytes[i])) ++i;
  std::string word;
  while (i < line_end && !std::isspace(bytes[i]) && word.size() < TEMP_DIR_MAX)
    word.push_back(static_cast<char>(bytes[i++]));
  if (!word.empty()) o.temp_dir = word;
  // After temp_dir's line feed: the high byte of slideshow_delay, whose field
  // holds only its low 8 bits. Older files end before it (a high byte of 0).
  if (line_end + 1 < bytes.size()) {
    const int delay = (o.slideshow_delay & 0xFF) | (bytes[line_end + 1] << 8);
    if (delay <= MAX_SLIDESHOW_DELAY) o.slideshow_delay = delay;
  }
  return 1;
}

int write_options(const char* path) {
  FileHandle file(std::fopen(path, "wb"));
  if (!file) {
    options_message("Unable to create options file", path);
    return 0;
  }
  FILE* f = file.get();
  const AppOptions& o = options;
  const int fields[16] = {o.fs_dither,         o.two_pass,         o.optimize_entropy, o.quality,
                          o.smoothing,         o.eight_bit,        o.open_type_index,  o.save_type_index,
                          o.display_old_image, o.move_window,      o.auto_refresh,     o.slideshow_cycle,
                          o.buffer_formats,    o.slideshow_manual, o.slideshow_delay,  o.progress_dialog};
  std::fputc(OPTIONS_FILE_VERSION, f);
  for (int v : fields) std::fputc(v & 0xFF, f);
  SWP swp{};
  WinQueryWindowPos(frame_window, &swp);
  put_le32(f, static_cast<uint32_t>(swp.x));
  put_le32(f, static_cast<uint32_t>(swp.y + swp.cy));
  std::fprintf(f, "%s\n", o.temp_dir.c_str());
  std::fputc((o.slideshow_delay >> 8) & 0xFF, f);
  bool ok = std::fflush(f) == 0;
  ok = (std::fclose(file.release()) == 0) && ok;
  if (!ok) {
    options_message("Unable to create options file", path);
    return 0;
  }
  return 1;
}
