// Shared by the TIFF reader and writer: opening libtiff over a memory buffer
// or a stdio stream, the RAII handle, and the per-operation message scope.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

#include <tiffio.h>

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Bytes a memory-backed TIFF reads; lives as long as the TIFF.
struct TiffMemory {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t pos = 0;
};

// Opens a TIFF for reading over bytes in memory (mapped, no copy).
TIFF* tiff_open_memory(TiffMemory& mem, std::span<const uint8_t> bytes, const char* name);
// Opens a TIFF over a stdio stream the caller keeps open (and closes after
// the TIFF): mode "r" reads (a file stream is mapped), "wl" writes
// little-endian. The stream is read and written from its start.
TIFF* tiff_open_stream(FILE* f, const char* name, const char* mode);

// One TIFF operation (a load, a module run, a save) on this thread: clears
// the thread's error flag and warning count, so each operation shows its
// own first warning and no earlier error leaks into it.
void tiff_begin_operation();
