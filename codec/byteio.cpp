// Little-endian stream helpers, byte reader and checked allocation.
#include "codec/byteio.h"

#include <cstdlib>
#include <cstring>

#include "platform/core/pm.h"

uint16_t read_le16(FILE* f) {
  int lo = std::fgetc(f);
  int hi = std::fgetc(f);
  return static_cast<uint16_t>((lo & 0xFF) | ((hi & 0xFF) << 8));
}

uint32_t read_le32(FILE* f) {
  uint32_t lo = read_le16(f);
  uint32_t hi = read_le16(f);
  return lo | (hi << 16);
}

void put_le16(FILE* f, uint16_t v) {
  std::fputc(v & 0xFF, f);
  std::fputc((v >> 8) & 0xFF, f);
}

void put_le32(FILE* f, uint32_t v) {
  put_le16(f, static_cast<uint16_t>(v & 0xFFFF));
  put_le16(f, static_cast<uint16_t>(v >> 16));
}

bool ByteReader::bytes(void* out, size_t n) {
  if (remaining() < n) { eof = true; return false; }
  std::memcpy(out, data.data() + pos, n);
  pos += n;
  return true;
}

bool ByteReader::skip(size_t n) {
  if (remaining() < n) { pos = data.size(); eof = true; return false; }
  pos += n;
  return true;
}

bool ByteReader::seek(size_t offset) {
  if (offset > data.size()) { pos = data.size(); eof = true; return false; }
  pos = offset;
  return true;
}

std::optional<size_t> checked_size(size_t a, size_t b) {
  size_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<size_t> checked_size(size_t a, size_t b, size_t c) {
  auto ab = checked_size(a, b);
  if (!ab) return std::nullopt;
  return checked_size(*ab, c);
}

size_t available_memory() {
  uint64_t bytes = query_available_memory();
  return bytes > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(bytes);
}

void* checked_alloc(size_t n) {
  if (n == 0) n = 1;
  if (n > available_memory()) return nullptr;
  return std::malloc(n);
}
