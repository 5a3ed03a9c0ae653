// PCX writer: version 5 files, 8-bit pictures as one plane with the
// 256-colour block at the end, 24-bit pictures as red, green, blue planes.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/byteio.h"
#include "codec/services.h"
#include "formats/pcx/pcx.h"
#include "picture/picture.h"

namespace {

constexpr const char* MSG_CANT_CREATE = "Could not open output file!";
constexpr const char* MSG_HEADER_WRITE = "Unable to write .PCX header!";
constexpr const char* MSG_NO_BUFFERS = "Insufficient memory for buffers";
// The header holds sizes as 16-bit coordinates; a larger picture would be cut.
constexpr const char* MSG_TOO_LARGE = "Picture too large for a PCX file";
constexpr const char* MSG_NO_PICTURE = "No picture to save";

constexpr size_t PCX_MAX_RUN = 63;

using Buffer = CheckedBuffer;

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// One piece of a run: a lone byte below 0xC0 stands for itself, anything
// else needs the count byte. Returns the bytes placed in out.
inline size_t unit_bytes(uint8_t value, size_t length, uint8_t* out) {
  if (length == 1 && value < 0xC0) {
    out[0] = value;
    return 1;
  }
  out[0] = static_cast<uint8_t>(0xC0 + length);
  out[1] = value;
  return 2;
}

// Cuts the line into runs of equal bytes in pieces of at most 63, handing
// each piece to emit(value, length); false as soon as emit fails.
template <typename Emit>
bool encode_runs(const uint8_t* line, size_t length, Emit emit) {
  size_t i = 0;
  while (i < length) {
    const uint8_t v = line[i];
    size_t run = 1;
    while (i + run < length && line[i + run] == v) ++run;
    i += run;
    while (run > 0) {
      const size_t piece = std::min(run, PCX_MAX_RUN);
      if (!emit(v, piece)) return false;
      run -= piece;
    }
  }
  return true;
}

int fail(const char* message) {
  worker_message_box(message, WORKER_ERROR_STYLE);
  return 0;
}

// An open or write that failed, with the system's reason.
int fail_io(const char* message) {
  worker_error_box(message, errno);
  return 0;
}

// Progress after storage row n; false when the user cancelled.
bool row_written(uint32_t n, uint32_t height) {
  if (n % 8 != 0) return true;
  report_percent(static_cast<int>((static_cast<uint64_t>(height) - n) * 100 / height));
  return !cancel_requested();
}

}  // namespace

void format_pcx_header(const PcxHeader& h, uint8_t* b) {
  std::memset(b, 0, PCX_HEADER_SIZE);
  b[0] = h.manufacturer;
  b[1] = h.version;
  b[2] = h.encoding;
  b[3] = h.bits_per_pixel;
  put16(b + 4, static_cast<uint16_t>(h.xmin));
  put16(b + 6, static_cast<uint16_t>(h.ymin));
  put16(b + 8, static_cast<uint16_t>(h.xmax));
  put16(b + 10, static_cast<uint16_t>(h.ymax));
  put16(b + 12, h.hres);
  put16(b + 14, h.vres);
  std::memcpy(b + 16, h.palette, sizeof h.palette);
  b[64] = h.reserved;
  b[65] = h.planes;
  put16(b + 66, h.bytes_per_line);
  put16(b + 68, h.palette_info);
}

size_t put_pcx_unit(uint8_t value, size_t length, FILE* f) {
  uint8_t bytes[2];
  const size_t n = unit_bytes(value, length, bytes);
  return std::fwrite(bytes, 1, n, f) == n ? n : 0;
}

size_t encode_pcx_line_to(const uint8_t* line, size_t length, uint8_t* out) {
  size_t n = 0;
  encode_runs(line, length, [&](uint8_t v, size_t piece) {
    n += unit_bytes(v, piece, out + n);
    return true;
  });
  return n;
}

size_t encode_pcx_line(const uint8_t* line, size_t length, FILE* f) {
  // Pieces gather in a small buffer so the stream sees few large writes.
  uint8_t chunk[1024];
  size_t used = 0, total = 0;
  auto flush = [&]() {
    if (used > 0 && std::fwrite(chunk, 1, used, f) != used) return false;
    total += used;
    used = 0;
    return true;
  };
  const bool ok = encode_runs(line, length, [&](uint8_t v, size_t piece) {
    if (used + 2 > sizeof chunk && !flush()) return false;
    used += unit_bytes(v, piece, chunk + used);
    return true;
  });
  if (!ok || !flush()) return 0;
  return total;
}

int save_pcx(const JobRequest& req) {
  if (!picture.info || !picture.pixels || picture.width == 0 || picture.height == 0) return fail(MSG_NO_PICTURE);
  const uint32_t bits = picture.info->hdr.cBitCount;
  if (bits != 8 && bits != 24) return fail("Format not supported yet.");
  const uint32_t width = picture.width, height = picture.height;
  if (width > PCX_MAX_DIMENSION || height > PCX_MAX_DIMENSION) return fail(MSG_TOO_LARGE);

  PcxHeader h;
  h.manufacturer = PCX_MANUFACTURER;
  h.version = 5;
  h.encoding = 1;
  h.bits_per_pixel = 8;
  h.xmax = static_cast<int16_t>(static_cast<uint16_t>(width - 1));
  h.ymax = static_cast<int16_t>(static_cast<uint16_t>(height - 1));
  std::memcpy(h.palette, pcx_default_palette, sizeof h.palette);
  if (bits == 8) {
    for (int i = 0; i < 16; ++i) {
      const RGB2& e = picture.info->argbColor[i];
      h.palette[3 * i] = e.bRed;
      h.palette[3 * i + 1] = e.bGreen;
      h.palette[3 * i + 2] = e.bBlue;
    }
  }
  h.planes = bits == 8 ? 1 : 3;
  h.bytes_per_line = static_cast<uint16_t>(width);
  h.palette_info = 1;

  FileHandle f = open_destination(req);
  if (!f) return fail_io(MSG_CANT_CREATE);
  uint8_t head[PCX_HEADER_SIZE];
  format_pcx_header(h, head);
  if (std::fwrite(head, 1, sizeof head, f.get()) != sizeof head) return fail_io(MSG_HEADER_WRITE);

  if (bits == 8) {
    for (uint32_t n = height; n-- > 0;) {
      const uint8_t* row = picture.pixels + static_cast<size_t>(n) * picture.stride;
      if (encode_pcx_line(row, width, f.get()) == 0) return fail_io(MSG_OUTPUT_WRITE_ERROR);
      if (!row_written(n, height)) return 0;
    }
    uint8_t block[PCX_PALETTE_BLOCK];
    block[0] = PCX_PALETTE_MARKER;
    for (int i = 0; i < 256; ++i) {
      const RGB2& e = picture.info->argbColor[i];
      block[1 + 3 * i] = e.bRed;
      block[2 + 3 * i] = e.bGreen;
      block[3 + 3 * i] = e.bBlue;
    }
    if (std::fwrite(block, 1, sizeof block, f.get()) != sizeof block) return fail_io(MSG_OUTPUT_WRITE_ERROR);
  } else {
    Buffer red(static_cast<uint8_t*>(checked_alloc(width)));
    Buffer green(static_cast<uint8_t*>(checked_alloc(width)));
    Buffer blue(static_cast<uint8_t*>(checked_alloc(width)));
    if (!red || !green || !blue) return fail(MSG_NO_BUFFERS);
    for (uint32_t n = height; n-- > 0;) {
      const uint8_t* p = picture.pixels + static_cast<size_t>(n) * picture.stride;
      uint8_t* r = red.get();
      uint8_t* g = green.get();
      uint8_t* b = blue.get();
      for (uint32_t x = 0; x < width; ++x, p += 3) {
        b[x] = p[0];
        g[x] = p[1];
        r[x] = p[2];
      }
      if (encode_pcx_line(r, width, f.get()) == 0 || encode_pcx_line(g, width, f.get()) == 0 ||
          encode_pcx_line(b, width, f.get()) == 0)
        return fail_io(MSG_OUTPUT_WRITE_ERROR);
      if (!row_written(n, height)) return 0;
    }
  }
  // A full disk may only show when the buffer is flushed or the file closed.
  const bool flushed = std::fflush(f.get()) == 0 && !std::ferror(f.get());
  const bool closed = std::fclose(f.release()) == 0;
  if (!flushed || !closed) return fail_io(MSG_OUTPUT_WRITE_ERROR);
  return 1;
}
