// The worker services' current implementation, the load's failure flag and
// the per-row progress helper.
#include "codec/services.h"

#include <cstring>

namespace {

// Questions, percentages and cancel checks go through the worker_services pointer, which starts at
// a table that answers No, discards percentages and does not cancel, so the helpers below work
// before a program installs its own.
uint16_t no_message_box(const char*, ULONG) { return MBID_NO; }
void no_report_percent(int) {}
bool no_cancel() { return false; }
constexpr WorkerServices quiet_services{no_message_box, no_report_percent, no_cancel, no_message_box};

thread_local int last_row_percent = -1;

}  // namespace

// Until a program installs its own, questions are answered No and nothing is shown.
const WorkerServices* worker_services = &quiet_services;
std::atomic<bool> load_failed{false};
std::atomic<uint32_t> load_missing_rows{0};
std::atomic<uint32_t> load_rows{0};

void note_missing_rows(uint64_t missing, uint64_t rows) {
  if (missing == 0) return;
  // With rows at 0 this makes missing 0, and the next test then returns without storing anything.
  if (missing > rows) missing = rows;
  if (missing <= load_missing_rows) return;
  load_missing_rows = static_cast<uint32_t>(missing);
  load_rows = static_cast<uint32_t>(rows);
}

std::string with_reason(const char* text, int error_number) {
  if (!worker_services->shows_reasons || error_number == 0) return text;
  return std::string(text) + " (" + std::strerror(error_number) + ")";
}

uint16_t worker_error_box(const char* text, int error_number, ULONG style) {
  return worker_message_box(with_reason(text, error_number).c_str(), style);
}

bool row_progress(uint64_t rows_done, uint64_t rows, bool loading) {
  int percent = rows ? static_cast<int>(rows_done * 100 / rows) : 100;
  // The last percentage outlives a loop on its thread, so row 0 reports even if the number is
  // unchanged. With 1000 rows, rows 10 to 19 give 1 and report once.
  if (percent != last_row_percent || rows_done == 0) {
    last_row_percent = percent;
    report_percent(percent);
  }
  if (cancel_requested()) {
    if (loading) load_failed = true;
    return false;
  }
  return true;
}
