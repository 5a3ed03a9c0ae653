// libtiff's message handlers routed to the worker services per thread, and
// the client I/O that lets libtiff read memory buffers and stdio streams.
#include "formats/tiff/tiff_io.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "codec/services.h"
#include "codec/source.h"
#include "formats/tiff/tiff.h"
#include "picture/size_policy.h"

namespace {

// libtiff's handlers are process-wide; what they touch is per thread, so
// two threads doing TIFF work at once never raise each other's flag.
struct TiffThreadState {
  bool error = false;
  int errors = 0;    // errors seen in the current operation
  int warnings = 0;  // warnings seen in the current operation
};
thread_local TiffThreadState tiff_thread;

constexpr ULONG TIFF_WARNING_BOX = MB_OK | MB_ICONQUESTION | MB_MOVEABLE;  // 0x4010

// "module: " (when given) + prefix + the formatted text, cut to fit the
// fixed buffers (128 for the module part, 128 for the message, 256 in all).
void format_message(char (&text)[256], const char* module, const char* prefix, const char* format, va_list args) {
  char head[128] = "";
  char body[128] = "";
  if (module && *module) std::snprintf(head, sizeof head, "%s: ", module);
  std::vsnprintf(body, sizeof body, format, args);
  std::snprintf(text, sizeof text, "%s%s%s", head, prefix, body);
}

// ---- the reader's source

ByteSource& source_of(thandle_t h) { return *static_cast<ByteSource*>(h); }

tmsize_t source_read(thandle_t h, void* buf, tmsize_t n) {
  if (n <= 0) return 0;
  return static_cast<tmsize_t>(source_of(h).read(buf, static_cast<size_t>(n)));
}

tmsize_t no_write(thandle_t, void*, tmsize_t) { return -1; }

// A position past the end is kept as libtiff asked (reads there give
// nothing); libtiff passes negative offsets as huge unsigned values.
toff_t source_seek(thandle_t h, toff_t off, int whence) {
  ByteSource& s = source_of(h);
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return static_cast<toff_t>(-1);
  const uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.position() : s.size();
  const uint64_t target = base + off;
  if (static_cast<int64_t>(target) < 0) return static_cast<toff_t>(-1);
  s.seek(target);
  if (s.failed()) return static_cast<toff_t>(-1);
  return target;
}

int source_close(thandle_t) { return 0; }  // the caller owns the source
toff_t source_size(thandle_t h) { return source_of(h).size(); }

// Memory is the map itself. A file is read, not mapped: the strips go
// through buffers of a strip's size, so the file's bytes never count as the
// load's memory (a mapping of the whole file would double a large
// uncompressed load's peak), and an uncompressed strip is read straight
// into the reader's buffer.
int source_map(thandle_t h, void** base, toff_t* size) {
  ByteSource& s = source_of(h);
  if (!s.in_memory()) return 0;
  const std::span<const uint8_t> bytes = s.memory();
  *base = const_cast<uint8_t*>(bytes.data());
  *size = bytes.size();
  return 1;
}
void source_unmap(thandle_t, void*, toff_t) {}
int no_map(thandle_t, void**, toff_t*) { return 0; }
void no_unmap(thandle_t, void*, toff_t) {}

// ---- buffered output file

constexpr size_t OUTPUT_CHUNK = 1 << 20;

TiffOutput* output_of(thandle_t h) { return static_cast<TiffOutput*>(h); }

bool output_flush(TiffOutput& o) {
  size_t done = 0;
  while (done < o.pending.size() && !o.failed) {
    ssize_t n =
        pwrite(o.fd, o.pending.data() + done, o.pending.size() - done, static_cast<off_t>(o.pending_at + done));
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      o.failed = true;
      o.error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  o.file_size = std::max<uint64_t>(o.file_size, o.pending_at + done);
  o.pending.clear();
  return !o.failed;
}

uint64_t output_end(const TiffOutput& o) {
  return std::max<uint64_t>(o.file_size, o.pending_at + o.pending.size());
}

tmsize_t output_write(thandle_t h, void* buf, tmsize_t n) {
  TiffOutput& o = *output_of(h);
  if (n < 0 || o.failed) return -1;
  // Only bytes that continue the pending run are gathered.
  if (o.pos != o.pending_at + o.pending.size() && !output_flush(o)) return -1;
  if (o.pending.empty()) o.pending_at = o.pos;
  const auto* p = static_cast<const uint8_t*>(buf);
  o.pending.insert(o.pending.end(), p, p + n);
  o.pos += static_cast<uint64_t>(n);
  if (o.pending.size() >= OUTPUT_CHUNK && !output_flush(o)) return -1;
  return n;
}

tmsize_t output_read(thandle_t h, void* buf, tmsize_t n) {
  TiffOutput& o = *output_of(h);
  if (n <= 0 || !output_flush(o)) return n == 0 ? 0 : -1;
  ssize_t got = pread(o.fd, buf, static_cast<size_t>(n), static_cast<off_t>(o.pos));
  if (got > 0) o.pos += static_cast<uint64_t>(got);
  return got;
}

toff_t output_seek(thandle_t h, toff_t off, int whence) {
  TiffOutput& o = *output_of(h);
  uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? o.pos : output_end(o);
  uint64_t target = base + off;
  if (static_cast<int64_t>(target) < 0) return static_cast<toff_t>(-1);
  o.pos = target;
  return target;
}

toff_t output_size(thandle_t h) { return output_end(*output_of(h)); }
int output_close_proc(thandle_t) { return 0; }  // tiff_output_close does it


TIFF* client_open(const char* name, const char* mode, thandle_t h, TIFFReadWriteProc rd, TIFFReadWriteProc wr,
                  TIFFSeekProc sk, TIFFCloseProc cl, TIFFSizeProc sz, TIFFMapFileProc mp, TIFFUnmapFileProc um) {
  tiff_install_handlers();
  // libtiff's own buffers (raw strips, tag arrays) are sized from header
  // fields too: no single one may be larger than the size policy lets a
  // load's working buffers be, in every build.
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (opts) TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(load_max_working_bytes));
  TIFF* t = TIFFClientOpenExt(name, mode, h, rd, wr, sk, cl, sz, mp, um, opts);
  if (opts) TIFFOpenOptionsFree(opts);
  return t;
}

}  // namespace

void tiff_error_handler(const char* module, const char* format, va_list args) {
  tiff_thread.error = true;
  // The first error ends the operation; what libtiff says while the file is
  // closed after it (a directory it can no longer write) adds nothing.
  if (tiff_thread.errors++ > 0) return;
  char text[256];
  format_message(text, module, "", format, args);
  worker_message_box(text, WORKER_WARNING_STYLE);
}

void tiff_warning_handler(const char* module, const char* format, va_list args) {
  // Only the first warning of an operation is shown (the codec's policy):
  // a file with hundreds of odd tags would otherwise ask hundreds of times.
  if (tiff_thread.warnings++ > 0) return;
  char text[256];
  format_message(text, module, "Warning, ", format, args);
  worker_message_box(text, TIFF_WARNING_BOX);
}

void tiff_install_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(tiff_error_handler);
    TIFFSetWarningHandler(tiff_warning_handler);
  });
}

int tiff_take_error() {
  bool was = tiff_thread.error;
  tiff_thread.error = false;
  return was ? 1 : 0;
}

void tiff_begin_operation() {
  tiff_install_handlers();
  tiff_thread = TiffThreadState{};
}

TIFF* tiff_open_source(ByteSource& source, const char* name) {
  source.seek(0);
  return client_open(name, "r", &source, source_read, no_write, source_seek, source_close, source_size, source_map,
                     source_unmap);
}

TIFF* tiff_open_output(TiffOutput& out, const JobRequest& req) {
  out = TiffOutput{};
  out.fd = open_destination_fd(req);
  if (out.fd < 0) return nullptr;
  out.pending.reserve(OUTPUT_CHUNK + (64 << 10));
  TIFF* t = client_open(req.path.c_str(), "wl", &out, output_read, output_write, output_seek, output_close_proc,
                        output_size, no_map, no_unmap);
  if (!t) tiff_output_close(out);
  return t;
}

bool tiff_output_close(TiffOutput& out) {
  if (out.fd < 0) return false;
  bool ok = output_flush(out);
  if (::close(out.fd) != 0) {
    if (!out.error) out.error = errno;
    ok = false;
  }
  out.fd = -1;
  return ok && !out.failed;
}
