// The reader driver: one load from the request's input into the Picture, in
// the stages every reader has (open, parse, plan, rows, finish), and the one
// exit every failure leaves by: its message shown, load_failed set, 0
// returned.
#pragma once

#include <string>

#include "codec/byteio.h"
#include "codec/codec.h"
#include "codec/request.h"
#include "codec/services.h"

// The readers' text when a picture's memory cannot be had (BMP and TIFF
// keep theirs without the full stop).
constexpr const char* MSG_LOAD_NO_MEMORY = "Insufficient memory to load this image.";

// One running load.
struct ReaderJob {
  explicit ReaderJob(const JobRequest& req) : request(req) {}
  const JobRequest& request;
  ByteSource source;      // opened by the driver before parse
  CodecContext context;   // its memory goes when the load ends, however it ends
  void* state = nullptr;  // the reader's own record
  // Set by a stage that has finished the load (a reader that hands the
  // file on to another, or a header that is all there is to read): the
  // later stages do not run and the load succeeds.
  bool done = false;
};

// A reader's stages. Each leaves by reader_fail (a refusal, a read error),
// by codec_error_exit or a cancel (CodecAbort), or returns to go on.
struct ReaderStages {
  // Shown when the input cannot be opened; a "%s" in it becomes the path.
  const char* open_failure;
  ULONG open_failure_style;
  void (*parse)(ReaderJob& job);  // the headers and colour table, from job.source
  void (*plan)(ReaderJob& job);   // the size policy and the picture's geometry and
                                  // palette; a header-only load ends after it
  void (*rows)(ReaderJob& job);   // the pixels
  // Runs last however the load ended, before the source closes: it ends
  // what the reader opened on the source (a library's handle). It never
  // fails. May be null.
  void (*finish)(ReaderJob& job);
};

// Runs a load with the reader's state: 1 with the picture filled (or its
// header, for req.header_only), else 0 with load_failed set after the
// failure's message (none after a cancel or a declined question).
int run_reader(const JobRequest& req, const ReaderStages& stages, void* state);

// Ends the running load: text shown in style through the driver's exit.
[[noreturn]] void reader_fail(const std::string& text, ULONG style = WORKER_ERROR_STYLE);
// Ends it without a message (a cancel, or a failure already reported).
[[noreturn]] void reader_stop();

// Per-row progress of a reader's own loop; a cancel ends the load.
void reader_progress(uint64_t rows_done, uint64_t rows);
