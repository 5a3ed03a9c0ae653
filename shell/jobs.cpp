// The window program's half of the worker protocol: its worker services
// (posts to the Progress dialog, semaphores), run_job on the window thread,
// the after-steps of a job, and the permanent progress thread.
#include <atomic>

#include "resources/resources.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "work/worker.h"

namespace {

uint16_t window_message_box(const char* text, ULONG style) {
  WinPostMsg(progress_dialog, UM_MESSAGE_BOX, MPFROMP(text), MPFROMLONG(style));
  DosWaitEventSem(reply_channel->reply_ready, SEM_INDEFINITE_WAIT);
  ULONG count;
  DosResetEventSem(reply_channel->reply_ready, &count);
  return reply_channel->reply;
}

// The percentage last posted in this job: a decoder reports every row, but
// only a new percentage is news for the dialog or the title (one post and
// one wake-up of the window threads per percent, not per row).
std::atomic<int> last_posted_percent{-1};

void window_report_percent(int percent) {
  if (last_posted_percent.exchange(percent) == percent) return;
  HWND target = options.progress_dialog ? progress_dialog.load() : client_window;
  WinPostMsg(target, UM_PROGRESS, MPFROMSHORT(percent), MPVOID);
}

bool window_cancel_requested() { return DosWaitEventSem(keep_going, 0) == ERROR_TIMEOUT; }

// Opened by the worker on its own thread, which has no message queue: the
// box runs its own modal wait there while the window thread keeps pumping.
uint16_t window_main_window_box(const char* text, ULONG style) {
  return static_cast<uint16_t>(WinMessageBox(HWND_DESKTOP, client_window, text, PROGRAM_TITLE, 0, style));
}

void window_load_ended() { WinInvalidateRect(client_window, nullptr, FALSE); }

// The next file's texts: one copy for the Progress dialog's thread and one
// for the window thread's title bar, each owned by the receiver. Both go
// out before the file's first percentage, so neither shows a percentage
// under the old file's name.
void window_new_file(const char* caption, const char* name) {
  for (HWND receiver : {progress_dialog.load(), client_window}) {
    auto* texts = new ProgressTexts{caption, name};
    if (!WinPostMsg(receiver, UM_NEW_FILE, MPFROMP(texts), MPVOID)) delete texts;
  }
}

}  // namespace

const WorkerServices window_worker_services = {
    window_message_box, window_report_percent, window_cancel_requested, window_main_window_box, false,
    window_load_ended,  window_new_file};

bool skip_file_dialog = false;

void install_window_worker_services() { worker_services = &window_worker_services; }

void fill_job_request(JobRequest& req, const std::string& path, uint16_t code) {
  req = JobRequest{};
  req.path = path;
  req.format = code;
  req.eight_bit = options.eight_bit != 0;
  req.dither = options.fs_dither != 0;
  req.two_pass = options.two_pass != 0;
  req.temp_dir = options.temp_dir;
  req.quality = options.quality;
  req.smoothing = options.smoothing;
  req.optimize = options.optimize_entropy != 0;
}

void fill_load_request(const std::string& path, uint16_t code) { fill_job_request(load_job, path, code); }
void fill_save_request(const std::string& path, uint16_t code) { fill_job_request(save_job, path, code); }

void run_job(JobKind kind) {
  // The title bar's texts are the window thread's own: a worker that moves
  // to another file sends new ones (UM_NEW_FILE).
  title_progress = {progress_caption, progress_name};
  job_kind = kind;
  DosPostEventSem(job_start);
  bool quit_seen = false;
  for (;;) {
    ULONG count = 0;
    DosQueryEventSem(job_done, &count);
    if (count != 0) break;
    QMSG qmsg;
    if (!WinPeekMsg(window_hab, &qmsg, NULLHANDLE, 0, 0, PM_REMOVE)) {
      // Nothing queued: sleep until a message arrives or the job ends.
      WinWaitEventSemOrMsg(window_hab, job_done, SEM_INDEFINITE_WAIT);
      continue;
    }
    if (qmsg.msg == WM_QUIT) {
      // Closing the window during a job (Exit, or the system Close) stops the
      // job as Cancel would; the quit takes effect once it has stopped.
      quit_seen = true;
      request_cancel();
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
  auto_refresh(client_window);
}

void progress_thread(void*) {
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 64);
  for (;;) {
    DosWaitEventSem(job_start, SEM_INDEFINITE_WAIT);
    ULONG count;
    DosResetEventSem(job_start, &count);
    job_running = true;

    last_posted_percent = -1;  // a new job: its first percentage is news
    HWND dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, nullptr, NULLHANDLE, DLG_PROGRESS, nullptr);
    progress_dialog = dialog;
    WinPostMsg(dialog, WM_INITDLG, MPVOID, MPVOID);

    switch (job_kind) {
      case JOB_LOAD: DosPostEventSem(load_request); break;
      case JOB_SAVE: begin_thread(saver_thread, 8192, nullptr); break;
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
      if (qmsg.hwnd == dialog) CANCELDLGPROC(dialog, qmsg.msg, qmsg.mp1, qmsg.mp2);
      else WinDispatchMsg(hab, &qmsg);
      if (WinQueryFocus(HWND_DESKTOP) == slider) WinSetFocus(HWND_DESKTOP, cancel);
    }

    WinDestroyWindow(dialog);
    progress_dialog = NULLHANDLE;
    job_running = false;
    DosPostEventSem(job_done);
  }
}
