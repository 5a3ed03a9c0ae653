// Shared by the TIFF reader and writer: opening libtiff over a memory buffer
// or a stdio stream, the RAII handle, and the per-operation message scope.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include <tiffio.h>

#include "codec/byteio.h"
#include "codec/request.h"

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Opens a TIFF for reading over a source the caller keeps (and ends after
// the TIFF), read from its start: memory is handed to libtiff as its map,
// a file is mapped.
TIFF* tiff_open_source(ByteSource& source, const char* name);

// A file libtiff writes through: writes are gathered in a buffer and go out
// with pwrite in large pieces (libtiff seeks before every strip; a stdio
// stream would flush at each seek). A failed write is kept in `failed`.
struct TiffOutput {
  int fd = -1;
  std::vector<uint8_t> pending;  // bytes not yet written, from pending_at on
  uint64_t pending_at = 0;
  uint64_t pos = 0;        // libtiff's file position
  uint64_t file_size = 0;  // bytes written to the file so far (its end)
  bool failed = false;
  int error = 0;  // errno of the write that failed
};
// Opens the request's destination (open_destination_fd) and a little-endian
// TIFF on it, named after req.path in libtiff's messages. Null with nothing
// open when the file cannot be had. After TIFFClose, tiff_output_close
// writes what is pending and closes the descriptor: false when any write or
// the close failed.
TIFF* tiff_open_output(TiffOutput& out, const JobRequest& req);
bool tiff_output_close(TiffOutput& out);

// One TIFF operation (a load, a module run, a save) on this thread: clears
// the thread's error flag and warning count, so each operation shows its
// own first warning and no earlier error leaks into it.
void tiff_begin_operation();
