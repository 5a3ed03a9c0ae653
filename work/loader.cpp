// The permanent loader thread and its dispatch on the file's format code.
#include "formats/bmp/bmp.h"
#include "formats/format.h"
#include "formats/gif/gif.h"
#include "formats/pipeline.h"
#include "picture/picture.h"
#include "work/worker.h"

namespace {

int refuse_load(const char* message) {
  worker_message_box(message, WORKER_ERROR_STYLE);
  return 0;
}

int load_bmp_family(const JobRequest& req) {
  int bits = classify_bmp(req);
  if (bits == 0) return refuse_load("Unrecognized BMP format");
  if (bits == 24 && req.eight_bit) return convert_file(req, 'b', CONVERT_LOAD, 1, req.dither);
  return load_bmp(req);
}

}  // namespace

int load_dispatch(const JobRequest& req) {
  int ok;
  switch (req.format) {
    case FMT_BMP_OS2_1X:
    case FMT_BMP:
    case FMT_BMP_OS2_2:
      ok = load_bmp_family(req);
      break;
    case FMT_GIF: {
      // Always an 8-bit picture holding the file's own colour indexes.
      JobRequest eight = req;
      eight.eight_bit = true;
      load_gif(eight);
      ok = 1;  // failures set load_failed inside the reader
      break;
    }
    default:
      // Formats whose readers are not built into this version, and files
      // that match no signature, end as unrecognised.
      ok = refuse_load("Unrecognized file format");
      break;
  }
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
    load_dispatch(load_job);
    DosPostEventSem(keep_going);
    if (!load_failed) load_succeeded = true;
    if (!load_succeeded) free_picture_pixels();
    WinPostMsg(progress_dialog, UM_JOB_DONE, MPVOID, MPVOID);
    WinInvalidateRect(client_window, nullptr, FALSE);
  }
}
