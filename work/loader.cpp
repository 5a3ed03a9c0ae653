// The permanent loader thread and its dispatch on the file's format code.
#include "formats/bmp/bmp.h"
#include "formats/format.h"
#include "formats/jpeg/jpeg.h"
#include "formats/pcx/pcx.h"
#include "formats/gif/gif.h"
#include "formats/pipeline.h"
#include "formats/targa/targa.h"
#include "formats/tiff/tiff.h"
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

// Targa files carry no signature: the header's image type picks the path.
int load_targa_family(const JobRequest& req) {
  const int type = probe_targa_type(req);
  if (type == 0) return refuse_load("Unrecognized file format");
  if (type == 1 || type == 3) {
    // Uncompressed mapped and grayscale files keep their own palette.
    JobRequest eight = req;
    eight.eight_bit = true;
    return load_targa_palette(eight);
  }
  return load_targa(req);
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
    case FMT_TIFF:
      ok = load_tiff(req);
      break;
    case FMT_JPEG:
      ok = load_jpeg(req);
      break;
    case FMT_PCX:
      ok = load_pcx(req);
      break;
    case FMT_GIF: {
      // Always an 8-bit picture holding the file's own colour indexes.
      JobRequest eight = req;
      eight.eight_bit = true;
      load_gif(eight);
      ok = 1;  // failures set load_failed inside the reader
      break;
    }
    case FMT_TARGA:
    default:
      // Every file that matches no other signature is tried as Targa.
      ok = load_targa_family(req);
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
    load_missing_rows = 0;
    load_dispatch(load_job);
    DosPostEventSem(keep_going);
    if (!load_failed) load_succeeded = true;
    if (!load_succeeded) free_picture_pixels();
    WinPostMsg(progress_dialog, UM_JOB_DONE, MPVOID, MPVOID);
    report_load_ended();
  }
}
