// The permanent loader thread and its dispatch on the file's format code.
#include "formats/bmp/bmp.h"
#include "formats/format.h"
#include "formats/pipeline.h"
#include "picture/picture.h"
#include "shell/options.h"
#include "work/worker.h"

std::string load_path;
uint16_t format_code = 0;
bool skip_file_dialog = false;

namespace {

void refuse_load(const char* message) {
  worker_message_box(message, WORKER_ERROR_STYLE);
  load_failed = true;
}

void load_bmp_family() {
  int bits = classify_bmp(load_path.c_str());
  if (bits == 0) {
    refuse_load("Unrecognized BMP format");
  } else if (bits == 24 && options.eight_bit) {
    convert_file(load_path.c_str(), 'b', CONVERT_LOAD, 1, options.fs_dither);
  } else if (!load_bmp(load_path.c_str())) {
    load_failed = true;
  }
}

}  // namespace

void load_dispatch() {
  switch (format_code) {
    case FMT_BMP_OS2_1X:
    case FMT_BMP:
    case FMT_BMP_OS2_2:
      load_bmp_family();
      break;
    default:
      // Formats whose readers are not built into this version, and files
      // that match no signature, end as unrecognised.
      refuse_load("Unrecognized file format");
      break;
  }
}

void loader_thread(void* reply) {
  reply_channel = static_cast<WorkerReply*>(reply);
  for (;;) {
    DosWaitEventSem(load_request, SEM_INDEFINITE_WAIT);
    ULONG count;
    DosResetEventSem(load_request, &count);
    load_succeeded = false;
    load_failed = false;
    load_dispatch();
    DosPostEventSem(keep_going);
    if (!load_failed) load_succeeded = true;
    if (!load_succeeded) free_picture_pixels();
    WinPostMsg(progress_dialog, UM_JOB_DONE, MPVOID, MPVOID);
    WinInvalidateRect(client_window, nullptr, FALSE);
  }
}
