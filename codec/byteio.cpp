// Little-endian stream helpers, byte reader and checked allocation.
#include "codec/byteio.h"

#include <cstdlib>
#include <cstring>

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

