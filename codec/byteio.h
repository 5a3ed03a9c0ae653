// The one source every reader parses: a memory span or a file read through
// a buffer of its own, read field by field (little- and big-endian) with
// one position whatever is behind it, and never past its end. Also the
// little-endian stream writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

#include "codec/request.h"
#include "codec/source.h"
#include "picture/memory.h"

// Writes least significant byte first (32-bit values as two 16-bit halves,
// low half first).
void put_le16(FILE* f, uint16_t v);
void put_le32(FILE* f, uint32_t v);

// A file source's buffer: large enough that a read call is rare, small
// enough to stay in the cache.
constexpr size_t SOURCE_BUFFER_BYTES = size_t{64} << 10;

// Bytes a reader parses. Past the end a field reads 0, next() gives -1 and
// read() fewer bytes than asked, and `eof` is set: what a short file means
// (black rows, 0xFF bytes, a warning, a fatal error) is each reader's rule.
// Progress goes by position() out of size().
struct ByteSource {
  ByteSource() = default;
  // Reads the bytes in place (they must outlive the source).
  ByteSource(std::span<const uint8_t> bytes);
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // The request's input: req.memory when it is set, else the file (regular
  // files only, see open_input_file). False with errno set when it cannot be
  // opened.
  bool open(const JobRequest& req);
  // A stream read from its current position through a buffer of capacity
  // bytes (tests choose tiny ones); owned when own is set.
  void attach(FILE* f, size_t capacity = SOURCE_BUFFER_BYTES, bool own = false);
  // The stream of a file source (null for memory): libraries that read
  // files themselves take it.
  FILE* stream() const { return file; }
  bool in_memory() const { return file == nullptr; }
  // The whole of a memory source.
  std::span<const uint8_t> memory() const { return {data, file ? 0 : len}; }

  uint64_t position() const { return origin + pos; }
  uint64_t size() const { return total; }
  uint64_t remaining() const { return position() < total ? total - position() : 0; }
  // The file reported a read error (as opposed to ending).
  bool failed() const { return read_error; }

  // The next byte, or -1 at the end.
  int next() { return pos < len ? data[pos++] : next_buffer(); }
  uint8_t u8() {
    const int c = next();
    return c < 0 ? 0 : static_cast<uint8_t>(c);
  }
  uint16_t le16() {
    const uint16_t lo = u8();
    return static_cast<uint16_t>(lo | (u8() << 8));
  }
  uint32_t le32() {
    const uint32_t lo = le16();
    return lo | (static_cast<uint32_t>(le16()) << 16);
  }
  uint16_t be16() {
    const uint16_t hi = u8();
    return static_cast<uint16_t>((hi << 8) | u8());
  }
  // Copies up to n bytes; returns how many there were.
  size_t read(void* out, size_t n);
  // n bytes, those past the end given the value fill; returns how many were
  // missing.
  size_t read_padded(void* out, size_t n, uint8_t fill);
  // n bytes from offset (the position is left after them): a file's bytes
  // go straight to out, so reading rows out of order reads each row once.
  size_t read_at(uint64_t offset, void* out, size_t n);
  // The same, the bytes past the end given the value fill; returns how many
  // were missing.
  size_t read_padded_at(uint64_t offset, void* out, size_t n, uint8_t fill);
  // Moves the position; past the end it stops at the end and is false.
  bool seek(uint64_t offset);
  bool skip(uint64_t n);
  // Ends the source at offset end (when it is shorter already, nothing
  // changes): a reader that may read only a part of its file.
  void limit(uint64_t end);
  // The bytes buffered from the position on (a file's buffer is refilled
  // when it is used up), for readers that walk runs in place; empty at the
  // end. advance() moves past bytes of it.
  std::span<const uint8_t> window() {
    if (pos == len) fill_window();
    return {data + pos, len - pos};
  }
  void advance(size_t n) { pos += n; }

  bool eof = false;  // a read wanted bytes past the end

 private:
  int next_buffer();
  bool fill_window();
  // Reads straight from the file into out (the window left empty).
  size_t read_file(uint8_t* out, size_t n);

  const uint8_t* data = nullptr;  // the buffered bytes; for memory, all of them
  size_t len = 0;                 // bytes in data
  size_t pos = 0;                 // next byte of data
  uint64_t origin = 0;            // the offset of data[0] in the source
  uint64_t total = 0;
  FILE* file = nullptr;
  FileHandle owned;
  std::unique_ptr<uint8_t[]> buffer;
  size_t capacity = 0;
  bool read_error = false;
};
