// The worker services' current implementation, the load's failure flag and
// the per-row progress helper.
#include "codec/services.h"

namespace {

uint16_t no_message_box(const char*, ULONG) { return MBID_NO; }
void no_report_percent(int) {}
bool no_cancel() { return false; }
constexpr WorkerServices quiet_services{no_message_box, no_report_percent, no_cancel, no_message_box};

thread_local int last_row_percent = -1;

}  // namespace

// Until a program installs its own, questions are answered No and nothing is shown.
const WorkerServices* worker_services = &quiet_services;
std::atomic<bool> load_failed{false};

bool row_progress(uint64_t rows_done, uint64_t rows, bool loading) {
  int percent = rows ? static_cast<int>(rows_done * 100 / rows) : 100;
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
