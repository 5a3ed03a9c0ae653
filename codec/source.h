// The one RAII file handle, and where a reader's bytes come from: the file
// named in the request, or the request's memory buffer (tests and fuzzing).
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

// Bytes in the stream from the start to its end, or -1 when it cannot seek.
long stream_length(FILE* f);
