// The permanent loader thread and its dispatch on the file's format code.
#include "formats/format_table.h"
#include "picture/picture.h"
#include "work/worker.h"

int load_dispatch(const JobRequest& req) {
  // Every code no family loads goes to the last family: tried as Targa.
  const int ok = load_family_for(req.format).load(req);
  if (!ok) load_failed = true;
  return load_failed ? 0 : 1;
}

void loader_thread(void* reply) {
  reply_channel = static_cast<WorkerReply*>(reply);
  for (;;) {
    DosWaitEventSem(load_request, SEM_INDEFINITE_WAIT);
    ULONG count;
    DosResetEventSem(load_request, &count);
    load_succeeded = false;
    load_failed = false;
    load_missing_rows = 0;
    load_dispatch(load_job);
    DosPostEventSem(keep_going);
    if (!load_failed) load_succeeded = true;
    if (!load_succeeded) free_picture_pixels();
    WinPostMsg(progress_dialog, UM_JOB_DONE, MPVOID, MPVOID);
    report_load_ended();
  }
}
