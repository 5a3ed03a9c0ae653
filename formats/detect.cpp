// Classifies a file by its first bytes into a format code (the signatures
// are the format table's).
#include <cstdio>

#include "codec/source.h"
#include "formats/format_table.h"

FormatCode detect_format(const char* path) {
  FileHandle f(std::fopen(path, "rb"));
  if (!f) return FMT_OPEN_FAILED;
  uint8_t first[FORMAT_SIGNATURE_BYTES];
  // A read error counts as the end of the file.
  const size_t n = std::fread(first, 1, sizeof first, f.get());
  return detect_format_bytes(std::span<const uint8_t>(first, n));
}
