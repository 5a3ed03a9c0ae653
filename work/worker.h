// Worker threads and the worker/window protocol: semaphores, job values,
// user messages, and the services every reader and writer calls.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/core/pm.h"

// User messages, always posted.
#define UM_JOB_DONE (WM_USER + 0)
#define UM_PROGRESS (WM_USER + 1)
#define UM_MESSAGE_BOX (WM_USER + 2)
#define UM_NEW_FILE (WM_USER + 3)

// Message-box styles of worker requests.
constexpr ULONG WORKER_ERROR_STYLE = MB_OK | MB_ICONHAND | MB_MOVEABLE;           // 0x4040
constexpr ULONG WORKER_WARNING_STYLE = MB_OK | MB_ICONEXCLAMATION | MB_MOVEABLE;  // 0x4020
constexpr ULONG WORKER_QUESTION_STYLE = MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE; // 0x4014

typedef uint8_t JobKind;
enum : JobKind { JOB_LOAD = 1, JOB_SAVE = 2, JOB_BATCH = 3, JOB_MAP_COLORS = 4 };

struct WorkerReply {
  std::atomic<uint16_t> reply{0};
  HEV reply_ready = NULLHANDLE;
};

// The services readers and writers use to talk to the user. The window
// program installs the Progress-dialog implementation; lumivu-convert
// installs a console one. Every slot is always set.
struct WorkerServices {
  uint16_t (*message_box)(const char* text, ULONG style);
  void (*report_percent)(int percent);
  bool (*cancel_requested)();
};

extern const WorkerServices* worker_services;
extern const WorkerServices window_worker_services;

inline uint16_t worker_message_box(const char* text, ULONG style) {
  return worker_services->message_box(text, style);
}
inline void report_percent(int percent) { worker_services->report_percent(percent); }
inline bool cancel_requested() { return worker_services->cancel_requested(); }

// Semaphores, created by main in this order.
extern HEV load_request, bitmap_ready, keep_going, reply_ready, job_done, job_start;

extern WorkerReply worker_reply;
extern WorkerReply* reply_channel;

// Shared job values: written by the window thread before job_start.
extern std::atomic<JobKind> job_kind;
extern std::atomic<bool> job_running;
extern std::string progress_caption;
extern std::string progress_name;
extern std::atomic<HWND> progress_dialog;
extern std::atomic<bool> load_failed;
extern std::atomic<bool> load_succeeded;

// Entry points of the batch and colour-mapping workers, installed by those
// commands; the progress thread starts them with the reply channel.
extern void (*batch_worker_entry)(void*);
extern void (*map_colors_entry)(void*);

// Creates the six semaphores (main, start-up step 7).
void create_semaphores();

// Window thread: runs one job and pumps the window's queue until it is over.
void run_job(JobKind kind);

// Cancel request from the window side (Cancel, closing the dialog, Exit).
void request_cancel();

// Ends a job: re-arm keep_going, then tell the Progress dialog.
void end_job();

void progress_thread(void* unused);
void loader_thread(void* reply);
void saver_thread(void* unused);

// Ends a save or batch job on the window thread: the title, then auto-refresh.
void after_window_job();

// Dispatch of a load on format_code / a save on save_format, callable
// without threads (lumivu-convert calls them directly).
void load_dispatch();
int save_dispatch();  // the writer's result, 1 or 0

extern std::string load_path;
extern uint16_t format_code;
extern std::string save_path;
extern uint16_t save_format;
extern bool skip_file_dialog;

// Main window handles the workers and the progress display need.
extern HAB window_hab;
extern HWND frame_window;
extern HWND client_window;
