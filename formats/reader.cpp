// The reader driver and its one exit.
#include "formats/reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// A refusal on its way to the driver's exit.
struct ReaderFailure {
  std::string text;
  ULONG style;
};

// The open failure's text, the path put in for a "%s".
std::string open_failure_text(const char* format, const std::string& path) {
  const char* at = std::strstr(format, "%s");
  if (!at) return format;
  std::string text(format, at);
  text += path.substr(0, 128);
  text += at + 2;
  return text;
}

}  // namespace

void reader_fail(const std::string& text, ULONG style) { throw ReaderFailure{text, style}; }

void reader_stop() { throw CodecAbort{}; }

void reader_progress(uint64_t rows_done, uint64_t rows) {
  if (!row_progress(rows_done, rows, true)) reader_stop();
}

int run_reader(const JobRequest& req, const ReaderStages& stages, void* state) {
  ReaderJob job(req);
  job.state = state;
  codec_context_init(job.context);
  job.context.memory.temp_dir = req.temp_dir;
  if (!job.source.open(req)) {
    worker_error_box(open_failure_text(stages.open_failure, req.path).c_str(), errno, stages.open_failure_style);
    load_failed = true;
    return 0;
  }
  int result = 0;
  try {
    stages.parse(job);
    if (!job.done) stages.plan(job);
    if (!job.done && !req.header_only) stages.rows(job);
    result = 1;
  } catch (const ReaderFailure& failure) {
    worker_message_box(failure.text.c_str(), failure.style);
  } catch (const CodecAbort&) {
    // Shown already (codec_error_exit), or a cancel or a declined question.
  } catch (const std::bad_alloc&) {
    codec_fatal_report(job.context, MSG_LOAD_NO_MEMORY);
  }
  if (stages.finish) stages.finish(job);
  if (!result) load_failed = true;
  return result;
}
