// Console worker services of lumivu-convert: messages and questions on
// stderr, a progress bar on a terminal, and Ctrl-C as the cancel request.
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "cli/cli.h"
#include "work/worker.h"

ConsoleSettings console_settings;

namespace {

volatile sig_atomic_t interrupt_flag = 0;

// Per thread: lumivu-convert --batch --jobs compresses on several threads,
// each with its own file, progress line and messages.
thread_local std::string job_caption;
thread_local std::string job_name;
thread_local std::string subject;  // the file the messages are about, or empty
thread_local std::string last_error;
thread_local int last_percent = -1;
thread_local bool bar_drawn = false;
thread_local std::string* message_sink = nullptr;

void on_interrupt(int) { interrupt_flag = 1; }

void clear_bar() {
  if (!bar_drawn) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  bar_drawn = false;
}

// One line on stderr, or into the thread's collected messages.
void emit_line(const std::string& line) {
  if (message_sink) {
    *message_sink += line;
    *message_sink += '\n';
    return;
  }
  clear_bar();
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
}

// "lumivu-convert: <file>: <text>" on one line: a text that starts with the
// file's own name on a line of its own (the batch messages) says it once.
std::string message_line(const std::string& text) {
  std::string body = text;
  if (!subject.empty() && body.size() > subject.size() && body.compare(0, subject.size(), subject) == 0 &&
      body[subject.size()] == '\n')
    body.erase(0, subject.size() + 1);
  for (char& c : body)
    if (c == '\n') c = ' ';
  std::string line = CLI_PROGRAM_NAME;
  line += ": ";
  if (!subject.empty()) line += subject + ": ";
  return line + body;
}

uint16_t console_message_box(const char* text, ULONG style) {
  const ULONG buttons = style & 0x000F;
  if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) {
    if (!console_settings.quiet)
      emit_line(message_line(std::string(text) + " " + (console_settings.answer_yes ? "yes" : "no")));
    return console_settings.answer_yes ? MBID_YES : MBID_NO;
  }
  last_error = text;
  if (!console_settings.collect_errors) console_error(text);
  return MBID_OK;
}

void console_report_percent(int percent) {
  if (console_settings.quiet || !console_settings.progress_bar || percent == last_percent) return;
  last_percent = percent;
  if (!isatty(STDERR_FILENO)) return;
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  constexpr int BAR_WIDTH = 30;
  char bar[BAR_WIDTH + 1];
  int filled = percent * BAR_WIDTH / 100;
  for (int i = 0; i < BAR_WIDTH; ++i) bar[i] = i < filled ? '#' : '.';
  bar[BAR_WIDTH] = '\0';
  std::fprintf(stderr, "\r%s %s [%s] %3d%%", job_caption.c_str(), job_name.c_str(), bar, percent);
  std::fflush(stderr);
  bar_drawn = true;
}

bool console_cancel_requested() { return interrupt_flag != 0; }

void console_new_file(const char* caption, const char* name) { console_begin_job(caption, name); }

const WorkerServices console_worker_services = {
    console_message_box, console_report_percent, console_cancel_requested, console_message_box, true,
    no_load_ended,       console_new_file};

}  // namespace

void install_console_services() {
  interrupt_flag = 0;
  worker_services = &console_worker_services;
}

void console_begin_job(const char* caption, const std::string& name) {
  clear_bar();
  job_caption = caption;
  job_name = name;
  last_percent = -1;
}

void console_end_job() { clear_bar(); }

const std::string& console_last_error() { return last_error; }
void console_clear_last_error() { last_error.clear(); }

void console_error(const std::string& text) { emit_line(message_line(text)); }

void console_set_subject(const std::string& path) { subject = path; }

void console_collect_messages(std::string* sink) { message_sink = sink; }

void install_interrupt_handler() {
  // A new run starts uninterrupted (a second run in one process, as in tests).
  interrupt_flag = 0;
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool interrupted() { return interrupt_flag != 0; }
