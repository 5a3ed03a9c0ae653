// The byte source over memory or a buffered file, and the little-endian
// stream writers.
#include "codec/byteio.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Shifts give low byte first on any host: 0x1234 is written as 34 12. Failed writes are not
// returned and show only in the stream's error flag.
void put_le16(FILE* f, uint16_t v) {
  std::fputc(v & 0xFF, f);
  std::fputc((v >> 8) & 0xFF, f);
}

void put_le32(FILE* f, uint32_t v) {
  put_le16(f, static_cast<uint16_t>(v & 0xFFFF));
  put_le16(f, static_cast<uint16_t>(v >> 16));
}

// The span itself is the window and is not copied, so it must outlive the source.
ByteSource::ByteSource(std::span<const uint8_t> bytes)
    : data(bytes.data()), len(bytes.size()), total(bytes.size()) {}

// Bytes in req.memory win over the path and are borrowed, not copied. An opened file is handed
// over to the source, which then closes it.
bool ByteSource::open(const JobRequest& req) {
  if (!req.memory.empty()) {
    data = req.memory.data();
    len = total = req.memory.size();
    return true;
  }
  FileHandle f = open_input_file(req.path.c_str());
  if (!f) return false;
  attach(f.release(), SOURCE_BUFFER_BYTES, true);
  return true;
}

// Offsets count from the file's start, even if f is already further on. origin is the file offset
// of data[0], and the read position is origin + pos.
void ByteSource::attach(FILE* f, size_t buffer_bytes, bool own) {
  file = f;
  if (own) owned.reset(f);
  const off_t here = ftello(f);
  origin = here > 0 ? static_cast<uint64_t>(here) : 0;
  // A regular file's size without moving; any other stream's by seeking.
  struct stat st;
  const int fd = fileno(f);
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    total = static_cast<uint64_t>(st.st_size);
  } else if (fseeko(f, 0, SEEK_END) == 0) {
    const off_t end = ftello(f);
    total = end > 0 ? static_cast<uint64_t>(end) : 0;
    fseeko(f, static_cast<off_t>(origin), SEEK_SET);
  }
  // No larger than the file: a small file costs little to open.
  capacity = std::clamp<uint64_t>(total > origin ? total - origin : 1, 1, buffer_bytes);
  // Left uninitialised; only the first len bytes are valid. With a larger buffer_bytes, 300
  // remaining bytes get a buffer of 300, an empty file one of 1.
  buffer = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  data = buffer.get();
  len = pos = 0;
}

namespace {

// Reads of at least this many bytes that the window cannot serve go from
// the file straight to their target: a copy through the window would cost
// more than the call it spares.
constexpr size_t DIRECT_READ_BYTES = 4096;

}  // namespace

// Drops the window and reads the next one. The file must stand at the window's end, origin + len,
// and unread bytes are lost, so callers use the window up first.
bool ByteSource::fill_window() {
  if (!file) return false;
  origin += len;
  pos = len = 0;
  const uint64_t left = total > origin ? total - origin : 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(capacity, left));
  if (want == 0) return false;
  len = std::fread(buffer.get(), 1, want, file);
  // A short read without a stream error just means fewer bytes than total promised.
  if (len < want && std::ferror(file)) read_error = true;
  return len > 0;
}

// Bypasses the window and leaves it empty at the new position. It needs a file and a used-up
// window.
size_t ByteSource::read_file(uint8_t* out, size_t n) {
  origin += len;
  len = pos = 0;
  const uint64_t left = total > origin ? total - origin : 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(n, left));
  const size_t got = want ? std::fread(out, 1, want, file) : 0;
  if (got < want && std::ferror(file)) read_error = true;
  origin += got;
  return got;
}

int ByteSource::next_buffer() {
  if (!fill_window()) {
    eof = true;
    return -1;
  }
  return data[pos++];
}

size_t ByteSource::read(void* out, size_t n) {
  auto* dst = static_cast<uint8_t*>(out);
  // What the window still holds goes first; for a memory source that is all there is.
  size_t done = std::min(n, len - pos);
  std::memcpy(dst, data + pos, done);
  pos += done;
  while (done < n && file) {
    const size_t want = n - done;
    size_t got;
    if (want >= DIRECT_READ_BYTES) {
      // Large reads go straight to their target.
      got = read_file(dst + done, want);
    } else {
      if (!fill_window()) break;
      got = std::min(want, len);
      std::memcpy(dst + done, data, got);
      pos = got;
    }
    if (got == 0) break;
    done += got;
  }
  if (done < n) eof = true;
  return done;
}

// Returns the number of bytes filled in, not read: 10 wanted with 7 left returns 3, and 0 means
// complete.
size_t ByteSource::read_padded(void* out, size_t n, uint8_t fill) {
  const size_t got = read(out, n);
  std::memset(static_cast<uint8_t*>(out) + got, fill, n - got);
  return n - got;
}

size_t ByteSource::read_at(uint64_t offset, void* out, size_t n) {
  if (!seek(offset)) return 0;
  // Here the file stands exactly at the wanted offset, as read_file needs.
  if (file && pos == len) {
    // Outside the window: the bytes alone, not a buffer's worth.
    const size_t got = read_file(static_cast<uint8_t*>(out), n);
    if (got < n) eof = true;
    return got;
  }
  return read(out, n);
}

size_t ByteSource::read_padded_at(uint64_t offset, void* out, size_t n, uint8_t fill) {
  const size_t got = read_at(offset, out, n);
  std::memset(static_cast<uint8_t*>(out) + got, fill, n - got);
  return n - got;
}

// An offset past the end moves to the end, sets eof and returns false; the end itself is a valid
// target.
bool ByteSource::seek(uint64_t offset) {
  const bool inside = offset <= total;
  if (!inside) offset = total;
  // Inside the window only pos moves and the file stays at the window's end. With origin and len
  // both 4096, offset 5000 gives pos 904.
  if (offset >= origin && offset - origin <= len) {
    pos = static_cast<size_t>(offset - origin);
  } else if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0) {
    origin = offset;
    len = pos = 0;
  } else {
    read_error = true;
    return false;
  }
  if (!inside) eof = true;
  return inside;
}

bool ByteSource::skip(uint64_t n) {
  const uint64_t here = position();
  // The sum stops at UINT64_MAX; wrapped round, it would seek backwards.
  return seek(n > UINT64_MAX - here ? UINT64_MAX : here + n);
}

void ByteSource::limit(uint64_t end) {
  if (end >= total) return;
  total = end;
  // A window cut here ends at total, so the next fill_window finds nothing left to read, although
  // the file itself stands further on.
  if (origin + len > total) len = total > origin ? static_cast<size_t>(total - origin) : 0;
  if (pos > len) pos = len;
}
