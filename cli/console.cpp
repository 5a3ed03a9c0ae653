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

std::string job_caption;
std::string job_name;
std::string subject;  // the file the messages are about, or empty
std::string last_error;
int last_percent = -1;
bool bar_drawn = false;

void on_interrupt(int) { interrupt_flag = 1; }

void clear_bar() {
  if (!bar_drawn) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  bar_drawn = false;
}

uint16_t console_message_box(const char* text, ULONG style) {
  const bool question = (style & 0x000F) == MB_YESNO;
  if (question) {
    if (!console_settings.quiet) {
      clear_bar();
      std::fprintf(stderr, "%s: %s%s%s %s\n", CLI_PROGRAM_NAME, subject.c_str(),
                   subject.empty() ? "" : ": ", text, console_settings.answer_yes ? "yes" : "no");
    }
    return console_settings.answer_yes ? MBID_YES : MBID_NO;
  }
  last_error = text;
  if (!console_settings.collect_errors) console_error(text);
  return MBID_OK;
}

void console_report_percent(int percent) {
  if (console_settings.quiet || percent == last_percent) return;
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

const WorkerServices console_worker_services = {console_message_box, console_report_percent,
                                                console_cancel_requested, console_message_box,
                                                true};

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

void console_error(const std::string& text) {
  clear_bar();
  std::fprintf(stderr, "%s: %s%s%s\n", CLI_PROGRAM_NAME, subject.c_str(), subject.empty() ? "" : ": ",
               text.c_str());
}

void console_set_subject(const std::string& path) { subject = path; }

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
