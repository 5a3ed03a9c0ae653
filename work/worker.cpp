// The worker/window protocol: semaphores, job values, the window program's
// worker services, run_job and the permanent progress thread.
#include "work/worker.h"

#include "resources/resources.h"
#include "shell/options.h"
#include "shell/shell.h"

HEV load_request, bitmap_ready, keep_going, reply_ready, job_done, job_start;

WorkerReply worker_reply;
WorkerReply* reply_channel = &worker_reply;

std::atomic<JobKind> job_kind{0};
std::atomic<bool> job_running{false};
std::string progress_caption;
std::string progress_name;
std::atomic<HWND> progress_dialog{NULLHANDLE};
std::atomic<bool> load_failed{false};
std::atomic<bool> load_succeeded{false};
void (*batch_worker_entry)(void*) = nullptr;
void (*map_colors_entry)(void*) = nullptr;

namespace {

uint16_t window_message_box(const char* text, ULONG style) {
  WinPostMsg(progress_dialog, UM_MESSAGE_BOX, MPFROMP(text), MPFROMLONG(style));
  DosWaitEventSem(reply_channel->reply_ready, SEM_INDEFINITE_WAIT);
  ULONG count;
  DosResetEventSem(reply_channel->reply_ready, &count);
  return reply_channel->reply;
}

void window_report_percent(int percent) {
  HWND target = options.progress_dialog ? progress_dialog.load() : client_window;
  WinPostMsg(target, UM_PROGRESS, MPFROMSHORT(percent), MPVOID);
}

bool window_cancel_requested() { return DosWaitEventSem(keep_going, 0) == ERROR_TIMEOUT; }

}  // namespace

const WorkerServices window_worker_services = {window_message_box, window_report_percent,
                                               window_cancel_requested};
const WorkerServices* worker_services = &window_worker_services;

void create_semaphores() {
  DosCreateEventSem(nullptr, &load_request, 0, FALSE);
  DosCreateEventSem(nullptr, &bitmap_ready, 0, FALSE);
  DosCreateEventSem(nullptr, &keep_going, 0, TRUE);
  DosCreateEventSem(nullptr, &reply_ready, DC_SEM_SHARED, FALSE);
  DosCreateEventSem(nullptr, &job_done, 0, FALSE);
  DosCreateEventSem(nullptr, &job_start, 0, FALSE);
  worker_reply.reply_ready = reply_ready;
}

void request_cancel() {
  ULONG count;
  DosResetEventSem(keep_going, &count);
}

void end_job() {
  DosPostEventSem(keep_going);
  WinPostMsg(progress_dialog, UM_JOB_DONE, MPVOID, MPVOID);
}

void run_job(JobKind kind) {
  job_kind = kind;
  DosPostEventSem(job_start);
  bool quit_seen = false;
  for (;;) {
    ULONG count = 0;
    DosQueryEventSem(job_done, &count);
    if (count != 0) break;
    QMSG qmsg;
    if (!WinPeekMsg(window_hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) {
      // Nothing queued: wait briefly on the job instead of spinning a core.
      WinWaitEventSemOrMsg(window_hab, job_done, SEM_INDEFINITE_WAIT);
      continue;
    }
    if (qmsg.msg == WM_QUIT) {
      // Exit during a job: the quit takes effect once the job has stopped.
      quit_seen = true;
      continue;
    }
    if (qmsg.msg == WM_SYSCOMMAND && SHORT1FROMMP(qmsg.mp1) == SC_MINIMIZE)
      WinSetWindowPos(progress_dialog, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE);
    WinDispatchMsg(window_hab, &qmsg);
  }
  ULONG count;
  DosResetEventSem(job_done, &count);
  if (quit_seen) WinPostQueueMsg(window_hmq, WM_QUIT, MPVOID, MPVOID);
}

void after_window_job() {
  if (!options.progress_dialog) update_title(frame_window);
  if (picture.picture_shown && options.auto_refresh) WinInvalidateRect(client_window, nullptr, FALSE);
}

void progress_thread(void*) {
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 64);
  for (;;) {
    DosWaitEventSem(job_start, SEM_INDEFINITE_WAIT);
    ULONG count;
    DosResetEventSem(job_start, &count);
    job_running = true;

    HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, DLG_PROGRESS, nullptr);
    progress_dialog = dialog;
    WinPostMsg(dialog, WM_INITDLG, MPVOID, MPVOID);

    switch (job_kind) {
      case JOB_LOAD:
        DosPostEventSem(load_request);
        break;
      case JOB_SAVE:
        begin_thread(saver_thread, 8192, nullptr);
        break;
      case JOB_BATCH:
        if (batch_worker_entry) begin_thread(batch_worker_entry, 8192, reply_channel);
        else end_job();
        break;
      case JOB_MAP_COLORS:
        if (map_colors_entry) begin_thread(map_colors_entry, 8192, nullptr);
        else end_job();
        break;
      default:
        // No worker for this kind: end the job at once rather than leave
        // the window thread waiting for ever.
        end_job();
        break;
    }

    QMSG qmsg;
    HWND slider = WinWindowFromID(dialog, ID_PROGRESS_SLIDER);
    HWND cancel = WinWindowFromID(dialog, ID_PROGRESS_CANCEL);
    while (WinGetDlgMsg(dialog, &qmsg)) {
      if (qmsg.hwnd == dialog)
        CANCELDLGPROC(dialog, qmsg.msg, qmsg.mp1, qmsg.mp2);
      else
        WinDispatchMsg(hab, &qmsg);
      if (WinQueryFocus(HWND_DESKTOP) == slider) WinSetFocus(HWND_DESKTOP, cancel);
    }

    WinDestroyWindow(dialog);
    progress_dialog = NULLHANDLE;
    job_running = false;
    DosPostEventSem(job_done);
  }
}
