// Worker threads and the worker/window protocol: semaphores, job values,
// user messages, and the services every reader and writer calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "codec/request.h"
#include "codec/services.h"
#include "platform/core/pm.h"

// User messages, always posted.
#define UM_JOB_DONE (WM_USER + 0)
#define UM_PROGRESS (WM_USER + 1)
#define UM_MESSAGE_BOX (WM_USER + 2)
#define UM_NEW_FILE (WM_USER + 3)  // mp1: a ProgressTexts the receiver owns

typedef uint8_t JobKind;
enum : JobKind { JOB_LOAD = 1, JOB_SAVE = 2, JOB_BATCH = 3, JOB_MAP_COLORS = 4 };

struct WorkerReply {
  std::atomic<uint16_t> reply{0};
  HEV reply_ready = NULLHANDLE;
};

// Semaphores, created by main in this order.
extern HEV load_request, bitmap_ready, keep_going, reply_ready, job_done, job_start;

extern WorkerReply worker_reply;
extern WorkerReply* reply_channel;

// Shared job values: written by the window thread before job_start.
extern std::atomic<JobKind> job_kind;
extern std::atomic<bool> job_running;
// The progress display's texts as the job starts (the operation word and
// the file name). Only the window thread writes them, and only between
// jobs; a worker that moves on to another file posts UM_NEW_FILE with a
// ProgressTexts of its own to each receiver (the Progress dialog and the
// main client window), which takes it over and deletes it.
extern std::string progress_caption;
extern std::string progress_name;
struct ProgressTexts {
  std::string caption;
  std::string name;
};
extern std::atomic<HWND> progress_dialog;
extern std::atomic<bool> load_succeeded;

// Entry points of the batch and colour-mapping workers, installed by those
// commands; the progress thread starts them with the reply channel.
extern void (*batch_worker_entry)(void*);
extern void (*map_colors_entry)(void*);

// Creates the six semaphores (main, start-up step 7).
void create_semaphores();

// Cancel request from the window side (Cancel, closing the dialog, Exit).
void request_cancel();

// Ends a job: re-arm keep_going, then tell the Progress dialog.
void end_job();

void loader_thread(void* reply);
void saver_thread(void* unused);

// Dispatch of a load on its format code / a save on its variant, callable
// without threads (lumivu-convert calls them directly). 1 on success.
int load_dispatch(const JobRequest& req);
int save_dispatch(const JobRequest& req);

// The request of the current load and save jobs: filled by the window thread
// (or the converter) before job_start, read only by the job's threads.
extern JobRequest load_job;
extern JobRequest save_job;
