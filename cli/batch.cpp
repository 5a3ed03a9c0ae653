// lumivu-convert --batch: the viewer's batch compression for scripts, on
// several files at once; each file's messages come together, in the order
// of the files, whatever order the files finish in.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "codec/codec.h"
#include "work/batch.h"

namespace {

struct FileSlot {
  std::string input;
  BatchItem item;
  BatchAdmission admission = BATCH_REFUSED;
  BatchResult result = BATCH_NOT_CONVERTED;
  std::string messages;  // collected while several files run at once
  std::atomic<bool> done{false};
};

bool converted(const FileSlot& f) {
  // A file named twice was converted (or not) under its first name.
  return f.admission == BATCH_REPEATED || (f.admission == BATCH_ADMITTED && f.result == BATCH_CONVERTED);
}

void admit(BatchRun& run, FileSlot& f) {
  console_set_subject(f.input);
  f.admission = batch_admit(run, f.input, f.item);
}

void compress(const BatchSettings& settings, FileSlot& f) {
  if (f.admission != BATCH_ADMITTED) return;
  // After an interrupt the rest is dropped, as the viewer drops it after a Cancel.
  if (interrupted()) {
    f.result = BATCH_CANCELLED;
    return;
  }
  console_set_subject(f.input);
  f.result = compress_file(settings, f.item);
  console_end_job();
}

}  // namespace

int run_batch(const CliArgs& args, const JobRequest& settings) {
  BatchSettings batch;
  batch.job = settings;
  batch.dialog_captions = true;
  const size_t count = args.operands.size();
  std::vector<std::unique_ptr<FileSlot>> files;
  for (const std::string& path : args.operands) {
    files.push_back(std::make_unique<FileSlot>());
    files.back()->input = path;
  }
  BatchRun run;

  size_t jobs = args.jobs > 0 ? static_cast<size_t>(args.jobs) : std::thread::hardware_concurrency();
  jobs = std::clamp<size_t>(jobs, 1, count);
  if (jobs == 1) {
    // One file after another on this thread, messages and the progress bar as they come.
    KeptArrayBuffers keep;
    for (auto& f : files) {
      admit(run, *f);
      compress(batch, *f);
    }
  } else {
    console_settings.progress_bar = false;
    // Which files are let in depends only on their order, never on timing.
    for (auto& f : files) {
      console_collect_messages(&f->messages);
      admit(run, *f);
    }
    console_collect_messages(nullptr);
    std::atomic<size_t> next{0};
    auto worker = [&] {
      // Each thread's files reuse its own buffers.
      KeptArrayBuffers keep;
      for (size_t i; (i = next++) < count;) {
        FileSlot& f = *files[i];
        console_collect_messages(&f.messages);
        compress(batch, f);
        console_collect_messages(nullptr);
        f.done = true;
        f.done.notify_one();
      }
    };
    std::vector<std::thread> threads;
    for (size_t t = 0; t < jobs; ++t) threads.emplace_back(worker);
    for (auto& f : files) {
      f->done.wait(false);
      std::fputs(f->messages.c_str(), stderr);
      std::fflush(stderr);
    }
    for (std::thread& t : threads) t.join();
  }
  console_set_subject("");
  if (interrupted()) console_error("interrupted");
  bool all = !interrupted();
  for (const auto& f : files) all = all && converted(*f);
  return all ? EXIT_OK : EXIT_FILE_FAILED;
}
