// The worker/window protocol: semaphores, job values and the job's end.
#include "work/worker.h"

// Holds the state that window and worker threads share, with keep_going as an inverted cancel
// flag: posted means carry on, reset means cancel, and a job's end posts it again.
HEV load_request, bitmap_ready, keep_going, reply_ready, job_done, job_start;

WorkerReply worker_reply;
WorkerReply* reply_channel = &worker_reply;
JobRequest load_job;
JobRequest save_job;

std::atomic<JobKind> job_kind{0};
std::atomic<bool> job_running{false};
std::string progress_caption;
std::string progress_name;
std::atomic<HWND> progress_dialog{NULLHANDLE};
std::atomic<bool> load_succeeded{false};
void (*batch_worker_entry)(void*) = nullptr;
void (*map_colors_entry)(void*) = nullptr;

void create_semaphores() {
  DosCreateEventSem(nullptr, &load_request, 0, FALSE);
  DosCreateEventSem(nullptr, &bitmap_ready, 0, FALSE);
  DosCreateEventSem(nullptr, &keep_going, 0, TRUE);
  DosCreateEventSem(nullptr, &reply_ready, DC_SEM_SHARED, FALSE);
  DosCreateEventSem(nullptr, &job_done, 0, FALSE);
  DosCreateEventSem(nullptr, &job_start, 0, FALSE);
  // Copies the handle, so this must come after reply_ready is created.
  worker_reply.reply_ready = reply_ready;
}

void request_cancel() {
  ULONG count;
  DosResetEventSem(keep_going, &count);
}

void end_job() {
  // Posted before the message, because a later post could wipe out a cancel meant for the next
  // job.
  DosPostEventSem(keep_going);
  WinPostMsg(progress_dialog, UM_JOB_DONE, MPVOID, MPVOID);
}
