// lumivu-convert: the command line record, its parser, and the console
// worker services (messages on stderr, progress bar, Ctrl-C as cancel).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/request.h"

// Exit statuses.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FILE_FAILED = 1;
constexpr int EXIT_USAGE = 2;

struct CliArgs {
  bool info_mode = false;
  bool show_help = false;
  bool show_version = false;
  bool eight_bit = false;
  bool two_pass = true;
  bool fs_dither = true;
  int quality = 75;
  int smoothing = 0;
  bool optimize_entropy = true;
  bool lossless = false;  // WebP output: lossless
  std::string temp_dir;   // empty: $TMPDIR or /tmp
  bool answer_yes = true;
  bool quiet = false;
  bool batch_mode = false;  // --batch: each FILE to a JPEG file beside it
  int jobs = 0;             // --jobs: files compressed at once (0: one per core)
  uint16_t save_type = 0;   // 0: from OUTPUT's extension
  std::vector<std::string> operands;
};

// Parses argv into args. Returns -1 when the program should go on, else the
// exit status (0 after --help/--version output, EXIT_USAGE after a message).
int parse_args(int argc, char** argv, CliArgs& args);

// Save code of a --type name, or 0.
uint16_t save_type_by_name(const std::string& name);
// Save code for an output path's extension (case-insensitive), or 0.
uint16_t save_type_by_extension(const std::string& path);

extern const char* const CLI_PROGRAM_NAME;
extern const char* const CLI_VERSION;
// --help's text.
std::string cli_help_text();

// Console worker services.
struct ConsoleSettings {
  bool answer_yes = true;
  bool quiet = false;
  // Error texts are kept for the caller (--info prints them on its own line)
  // instead of being printed on stderr.
  bool collect_errors = false;
  // The progress bar on a terminal (off while several files are compressed at once).
  bool progress_bar = true;
};
extern ConsoleSettings console_settings;

void install_console_services();
// Starts a new progress line ("Loading", "Saving") for a file name.
void console_begin_job(const char* caption, const std::string& name);
// Clears the progress line, if one is drawn.
void console_end_job();
// The last error or warning text shown during the job; empty when none.
const std::string& console_last_error();
void console_clear_last_error();
// Prints "lumivu-convert: <text>" on stderr (after clearing the progress line),
// or "lumivu-convert: <file>: <text>" while a subject file is set.
void console_error(const std::string& text);
// The file the following messages of this thread are about; empty for none.
void console_set_subject(const std::string& path);
// From now on this thread's messages and printed answers are appended to
// sink, one line each, instead of going to stderr (null: to stderr again).
void console_collect_messages(std::string* sink);

// lumivu-convert --batch: every FILE of args as the viewer's batch
// compression makes it, args.jobs at a time; the exit status.
int run_batch(const CliArgs& args, const JobRequest& settings);

// SIGINT and SIGTERM set a flag that cancel_requested reports.
void install_interrupt_handler();
bool interrupted();
