// File > Batch Compression...: the files collected in the multi-file dialog
// become JPEG files, one after another, on the batch worker's thread.
#include "codec/codec.h"
#include "files/files.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "work/batch.h"
#include "work/worker.h"

namespace {

// Written by the window thread before the job starts, read by the worker.
BatchSettings batch_settings;

}  // namespace

void batch_worker(void*) {
  batch_running = true;
  BatchRun run;
  KeptArrayBuffers keep;  // the files reuse the buffers of the ones before
  std::string name;
  while (file_list_pop(name)) {
    // After a cancel the rest of the list is only taken off, without a message.
    if (batch_running && cancel_requested()) batch_running = false;
    if (!batch_running) continue;
    BatchItem item;
    if (batch_admit(run, name, item) != BATCH_ADMITTED) continue;
    if (compress_file(batch_settings, item) == BATCH_CANCELLED) batch_running = false;
  }
  batch_running = false;
  end_job();
}

void batch_command(HWND client) {
  collect_files(client, false);
  if (file_list_empty()) return;
  fill_job_request(batch_settings.job, std::string(), FMT_JPEG);
  batch_settings.dialog_captions = options.progress_dialog != 0;
  batch_worker_entry = batch_worker;
  run_job(JOB_BATCH);
  after_window_job();
}
