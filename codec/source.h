// The one RAII file handle, the file a reader's bytes come from, and where a
// writer's go.
#pragma once

#include <cstdio>
#include <memory>

#include "codec/request.h"

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// Opens a file to read. Anything but a regular file (a FIFO, a device, a
// directory) is refused without blocking: null with errno set (EISDIR for a
// directory, EINVAL otherwise). Readers read it through a ByteSource.
FileHandle open_input_file(const char* path);

// Where a writer's bytes go: the descriptor the save path handed over in
// req.output_fd (duplicated, so the writer may close what it gets while the
// save keeps, syncs and closes its own), or, for a request without one
// (tests, the fuzz harnesses), req.path created or truncated. This is the
// only place a writer gets its file from. -1 / null with errno set.
int open_destination_fd(const JobRequest& req);
FileHandle open_destination(const JobRequest& req);
// Flushes and closes a writer's file: false, errno set, when some byte did
// not reach it (a full disk may show only then, over a network only when
// the file closes).
bool close_destination(FileHandle& f);
