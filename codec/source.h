// The one RAII file handle, where a reader's bytes come from (the file named
// in the request, or the request's memory buffer: tests and fuzzing), and
// where a writer's go.
#pragma once

#include <cstdio>
#include <memory>

#include "codec/request.h"

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Opens the request's input for reading: a stream over req.memory when it
// is set, else the file. Anything but a regular file (a FIFO, a device, a
// directory) is refused without blocking: null with errno set (EISDIR for a
// directory, EINVAL otherwise).
FileHandle open_source(const JobRequest& req);
FileHandle open_input_file(const char* path);

// Where a writer's bytes go: the descriptor the save path handed over in
// req.output_fd (duplicated, so the writer may close what it gets while the
// save keeps, syncs and closes its own), or, for a request without one
// (tests, the fuzz harnesses), req.path created or truncated. This is the
// only place a writer gets its file from. -1 / null with errno set.
int open_destination_fd(const JobRequest& req);
FileHandle open_destination(const JobRequest& req);

// Bytes in the stream from the start to its end, or -1 when it cannot seek.
long stream_length(FILE* f);
