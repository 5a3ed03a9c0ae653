// Little-endian stream helpers and the bounds-checked byte reader all parsing
// goes through (with the checked size helpers of picture/memory.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

#include "picture/memory.h"

// Stream helpers: least significant byte first; a missing byte reads as 0xFF
// (EOF's low bits), so a short stream never leaves a value undefined.
uint16_t read_le16(FILE* f);
uint32_t read_le32(FILE* f);  // two 16-bit halves, low half first
void put_le16(FILE* f, uint16_t v);
void put_le32(FILE* f, uint32_t v);

// Reads from a byte span; past the end every read returns 0 and sets `eof`.
struct ByteReader {
  std::span<const uint8_t> data;
  size_t pos = 0;
  bool eof = false;

  size_t remaining() const { return pos < data.size() ? data.size() - pos : 0; }
  uint8_t u8() {
    if (pos >= data.size()) { eof = true; return 0; }
    return data[pos++];
  }
  uint16_t le16() { uint16_t lo = u8(); return static_cast<uint16_t>(lo | (u8() << 8)); }
  uint32_t le32() { uint32_t lo = le16(); return lo | (static_cast<uint32_t>(le16()) << 16); }
  uint16_t be16() { uint16_t hi = u8(); return static_cast<uint16_t>((hi << 8) | u8()); }
  // Copies n bytes; false (and nothing copied) when fewer remain.
  bool bytes(void* out, size_t n);
  bool skip(size_t n);
  bool seek(size_t offset);
};

