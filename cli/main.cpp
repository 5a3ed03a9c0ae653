// lumivu-convert: loads a picture file with the viewer's readers and saves it
// with its writers, prints what --info learns about each file, or runs the
// viewer's batch compression (--batch).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/cli.h"
#include "formats/format_table.h"
#include "picture/picture.h"
#include "work/file_names.h"
#include "work/load_check.h"
#include "work/safe_save.h"
#include "work/worker.h"

namespace {

BITMAPINFO2 info_block;
// The settings every job of this run uses, from the flags.
JobRequest settings;
uint16_t last_format = 0;  // of the last file loaded, for --info

// The viewer's load sequence without the window: the shared refusals, a
// cleared picture, then the loader's dispatch. Returns 1 with a picture.
int load_input(const std::string& path) {
  console_clear_last_error();
  console_set_subject(path);
  JobRequest req = settings;
  req.path = path;
  LoadCheck check = check_load_file(path);
  req.format = check.code;
  last_format = req.format;
  if (check.refusal) {
    std::string text = check.refusal;
    if (!check.reason.empty()) text += " (" + check.reason + ")";
    worker_message_box(text.c_str(), WORKER_ERROR_STYLE);
    return 0;
  }

  clear_picture();
  picture.display_name = file_name_part(path);

  console_begin_job("Loading", picture.display_name);
  load_failed = false;
  load_missing_rows = 0;
  load_succeeded = false;
  load_dispatch(req);
  console_end_job();
  // Readers without cancel points finish their file; the interrupt still counts.
  if (interrupted()) load_failed = true;
  if (!load_failed && !picture.pixels && !req.header_only) {
    // A reader that reports success must leave a picture.
    worker_message_box("Could not load the picture", WORKER_ERROR_STYLE);
    load_failed = true;
  }
  if (load_failed) {
    free_picture_pixels();
    return 0;
  }
  load_succeeded = true;
  // The viewer shows a short file's picture as it is; a script is told.
  if (load_missing_rows > 0 && !req.header_only)
    console_error("warning: the file ends early; " + std::to_string(load_missing_rows.load()) + " of " +
                  std::to_string(load_rows.load()) + " rows are missing");
  return 1;
}

// Saves the picture through the one safe-save path: the old output stays
// as it was unless the new one was written completely.
int save_output(const std::string& output, uint16_t type) {
  console_set_subject(output);
  const SaveVariant* variant = find_save_variant(type);
  if (variant && variant->refuses_24_bit && picture.info->hdr.cBitCount == 24) {
    worker_message_box(variant->refuses_24_bit, WORKER_ERROR_STYLE);
    return 0;
  }
  console_begin_job("Saving", file_name_part(output));
  JobRequest req = settings;
  req.path = output;
  req.format = type;
  int ok = safe_save(req);
  console_end_job();
  return ok;
}

int run_convert(const CliArgs& args) {
  const std::string& input = args.operands[0];
  const std::string& output = args.operands[1];
  int ok = load_input(input) && save_output(output, args.save_type);
  // Named after the file being loaded or saved when the interrupt came.
  if (interrupted()) console_error("interrupted");
  return ok ? EXIT_OK : EXIT_FILE_FAILED;
}

int run_info(const CliArgs& args) {
  // Source depth shows only without quantisation on load; the headers are
  // all --info needs, so no pixel is decoded.
  settings.eight_bit = false;
  settings.header_only = true;
  console_settings.collect_errors = true;
  int status = EXIT_OK;
  for (const std::string& path : args.operands) {
    if (load_input(path)) {
      const BITMAPINFOHEADER2& h = picture.info->hdr;
      std::printf("%s: %s %ux%u %u-bit", path.c_str(), format_name(last_format), picture.width, picture.height,
                  static_cast<unsigned>(h.cBitCount));
      // 1- and 4-bit files load as 8-bit pictures; the colour count tells the source depth.
      if (h.cBitCount <= 8) std::printf(", %u colors", picture.color_count);
      std::printf("\n");
    } else {
      const std::string& error = console_last_error();
      std::printf("%s: %s\n", path.c_str(),
                  error.empty() ? (interrupted() ? "interrupted" : "failed") : error.c_str());
      status = EXIT_FILE_FAILED;
    }
    std::fflush(stdout);
    free_picture_pixels();
    if (interrupted()) break;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CliArgs args;
  int status = parse_args(argc, argv, args);
  if (status >= 0) return status;

  settings.eight_bit = args.eight_bit != 0;
  settings.two_pass = args.two_pass != 0;
  settings.dither = args.fs_dither != 0;
  settings.quality = args.quality;
  settings.smoothing = args.smoothing;
  settings.optimize = args.optimize_entropy != 0;
  settings.lossless = args.lossless;
  if (!args.temp_dir.empty()) {
    settings.temp_dir = args.temp_dir;
  } else {
    const char* tmp = std::getenv("TMPDIR");
    settings.temp_dir = (tmp && *tmp) ? tmp : "/tmp";
  }
  console_settings.answer_yes = args.answer_yes;
  console_settings.quiet = args.quiet;
  install_console_services();
  install_interrupt_handler();

  picture.info = &info_block;
  if (args.batch_mode) status = run_batch(args, settings);
  else status = args.info_mode ? run_info(args) : run_convert(args);
  free_picture_pixels();
  picture.info = nullptr;
  return status;
}
