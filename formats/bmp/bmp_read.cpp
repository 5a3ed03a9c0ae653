// BMP reader: classification, the direct loader into the Picture for every
// bit count and compression, the RLE decoders, and the 24-bit InputModule.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "formats/bmp/bmp.h"
#include "formats/pipeline.h"
#include "picture/picture.h"
#include "codec/services.h"
#include "codec/source.h"
#include "picture/size_policy.h"

namespace {

constexpr const char* MSG_NOT_BMP = "Not a BMP file!";
constexpr const char* MSG_UNRECOGNIZED = "Unrecognized BMP format";
constexpr const char* MSG_HUFFMAN = "Huffman encoded BMP format not supported";
constexpr const char* MSG_NO_MEMORY = "Insufficient memory to load this image";
constexpr const char* MSG_READ_ERROR = "Error reading BMP file";

constexpr uint32_t BI_RLE8 = 1, BI_RLE4 = 2, BI_HUFFMAN = 3, BI_RLE24 = 4;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

enum HeaderResult { HEADER_OK, HEADER_NOT_BMP, HEADER_UNRECOGNIZED, HEADER_HUFFMAN };

// What the header says, with every field as read.
struct BmpHeader {
  size_t base = 0;  // 14 for a "BA" array: the first element's own header
  uint32_t file_size = 0;
  uint32_t data_offset = 0;
  uint32_t header_size = 0;
  BITMAPINFOHEADER2 hdr{};  // width, height ... as read, the rest 0
  uint32_t compression = 0;
  size_t palette_pos = 0;
  uint32_t palette_entry_size = 4;
  // The bit count where the header keeps it, read before the header is
  // checked: what classification goes by.
  uint32_t claimed_bits = 0;
};

// Parses the file header and the information header. Dimensions and bit
// count are checked here too, so every caller gets the same refusals.
HeaderResult parse_header(std::span<const uint8_t> file, BmpHeader& h) {
  ByteReader r{file};
  if (r.u8() != 'B') return HEADER_NOT_BMP;
  uint8_t second = r.u8();
  if (second != 'M' && second != 'A') return HEADER_NOT_BMP;
  if (second == 'A') {
    h.base = 14;
    r.seek(16);
  }
  h.file_size = r.le32();
  r.skip(4);
  h.data_offset = r.le32();
  h.header_size = r.le32();
  {
    ByteReader b = r;
    if (h.header_size == 12) {
      b.skip(6);
      h.claimed_bits = b.le16();
    } else {
      b.seek(h.base + 28);
      h.claimed_bits = b.u8();
    }
    if (b.eof) h.claimed_bits = 0;
  }
  std::memset(&h.hdr, 0, sizeof h.hdr);
  if (h.header_size == 12) {
    h.hdr.cx = r.le16();
    h.hdr.cy = r.le16();
    h.hdr.cPlanes = r.le16();
    h.hdr.cBitCount = r.le16();
    h.palette_entry_size = 3;
  } else if (h.header_size >= 16 && h.header_size <= 64) {
    // The rest of the header lands on BITMAPINFOHEADER2 from cx on.
    if (!r.bytes(reinterpret_cast<uint8_t*>(&h.hdr) + 4, h.header_size - 4))
      return HEADER_UNRECOGNIZED;
    h.palette_entry_size = 4;
  } else if (h.header_size == 108 || h.header_size == 124) {
    // Windows version 4 and 5 headers, as most tools write today: their
    // first 40 bytes are the Windows 3.x header; colour masks and colour
    // space after them do not apply to the bit counts read here.
    if (!r.bytes(reinterpret_cast<uint8_t*>(&h.hdr) + 4, 36)) return HEADER_UNRECOGNIZED;
    if (!r.skip(h.header_size - 40)) return HEADER_UNRECOGNIZED;
    if (h.hdr.ulCompression == BI_HUFFMAN) return HEADER_UNRECOGNIZED;  // bit fields here
    h.palette_entry_size = 4;
  } else {
    return HEADER_UNRECOGNIZED;
  }
  if (r.eof) return HEADER_UNRECOGNIZED;  // truncated header
  h.compression = h.hdr.ulCompression;
  if (h.compression == BI_HUFFMAN) return HEADER_HUFFMAN;
  const uint16_t bits = h.hdr.cBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return HEADER_UNRECOGNIZED;
  // Zero sizes and top-down files (negative height) are refused.
  if (h.hdr.cx == 0 || h.hdr.cy == 0 || h.hdr.cx > INT32_MAX || h.hdr.cy > INT32_MAX)
    return HEADER_UNRECOGNIZED;
  h.palette_pos = h.base + 14 + h.header_size;
  return HEADER_OK;
}

// Reads a whole stream from its current position; the buffer comes from
// alloc, which refuses sizes above the memory available.
enum ReadResult { READ_OK, READ_NO_MEMORY, READ_ERROR };
template <typename Alloc>
ReadResult read_stream(FILE* f, Alloc alloc, uint8_t** data, size_t* size) {
  long start = std::ftell(f);
  if (start < 0 || std::fseek(f, 0, SEEK_END) != 0) return READ_ERROR;
  long end = std::ftell(f);
  if (end < start || std::fseek(f, start, SEEK_SET) != 0) return READ_ERROR;
  size_t n = static_cast<size_t>(end - start);
  *data = static_cast<uint8_t*>(alloc(n));
  if (!*data) return READ_NO_MEMORY;
  *size = std::fread(*data, 1, n, f);
  if (*size != n || std::ferror(f)) return READ_ERROR;
  return READ_OK;
}

// Reads the first n bytes of a stream.
constexpr size_t HEAD_BYTES = 64 * 1024;
ReadResult read_head(FILE* f, size_t n, uint8_t** data, size_t* size) {
  *data = static_cast<uint8_t*>(checked_alloc(n));
  if (!*data) return READ_NO_MEMORY;
  *size = std::fread(*data, 1, n, f);
  if (*size != n || std::ferror(f)) return READ_ERROR;
  return READ_OK;
}

// Uncompressed 8- and 24-bit data whose colour table lies in the head
// already read can go straight from the file into the pixel buffer.
bool reads_directly(const BmpHeader& h, size_t head_size) {
  const uint32_t bits = h.hdr.cBitCount;
  if (h.compression != 0 || (bits != 8 && bits != 24)) return false;
  size_t colors = bits == 8 ? std::min<size_t>(h.hdr.cclrUsed ? h.hdr.cclrUsed : 256, 256) : 0;
  return h.palette_pos + colors * h.palette_entry_size <= head_size;
}

// Row i of packed file data, padded with zeros when the file ends early.
const uint8_t* file_row(std::span<const uint8_t> data, uint32_t i, size_t row_length,
                        uint8_t* scratch) {
  size_t start = static_cast<size_t>(i) * row_length;
  if (start + row_length <= data.size()) return data.data() + start;
  std::memset(scratch, 0, row_length);
  if (start < data.size()) std::memcpy(scratch, data.data() + start, data.size() - start);
  return scratch;
}

int fail(const char* message) {
  worker_message_box(message, WORKER_ERROR_STYLE);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- decoders

namespace {

// The RLE8 and RLE4 escape machine: runs, end of row, end of bitmap, delta
// and absolute runs, with the nibble handling of RLE4 in the two places it
// differs. Writing starts while the position is below bound and never goes
// past the end of dst.
template <bool NIBBLES>
void decode_rle(std::span<const uint8_t> src, std::span<uint8_t> dst, size_t bound,
                uint32_t stride) {
  bound = std::min(bound, dst.size());
  size_t pos = 0, row_start = 0, s = 0;
  uint8_t* out = dst.data();
  const size_t end = dst.size();
  while (pos < bound && s + 1 < src.size()) {
    const uint8_t n = src[s], v = src[s + 1];
    s += 2;
    if (n > 0) {  // a run of n pixels
      if (NIBBLES) {
        const uint8_t hi = v >> 4, lo = v & 15;
        for (size_t k = 0; k < n && pos < end; ++k) out[pos++] = (k & 1) ? lo : hi;
        if (pos >= end) return;
      } else {
        std::memset(out + pos, v, std::min<size_t>(n, end - pos));
        pos += n;
      }
    } else if (v == 0) {  // end of row
      row_start += stride;
      pos = row_start;
    } else if (v == 1) {  // end of bitmap
      return;
    } else if (v == 2) {  // delta: right and up
      if (s + 1 >= src.size()) return;
      const size_t dx = src[s], dy = src[s + 1];
      s += 2;
      pos += dx + dy * stride;
      row_start += dy * stride;
    } else {  // v literal pixels, padded to a 16-bit boundary
      const size_t bytes = NIBBLES ? (static_cast<size_t>(v) + 1) / 2 : v;
      if (NIBBLES) {
        for (size_t k = 0; k < v && pos < end; ++k) {
          const size_t at = s + k / 2;
          if (at >= src.size()) return;
          out[pos++] = (k & 1) ? (src[at] & 15) : (src[at] >> 4);
        }
        if (pos >= end) return;
      } else {
        const size_t avail = std::min(bytes, src.size() - s);
        if (pos < end) std::memcpy(out + pos, src.data() + s, std::min(avail, end - pos));
        pos += v;
      }
      s += bytes + (bytes & 1);
    }
  }
}

}  // namespace

void decode_rle8(std::span<const uint8_t> src, std::span<uint8_t> dst, size_t bound,
                 uint32_t stride) {
  decode_rle<false>(src, dst, bound, stride);
}

void decode_rle4(std::span<const uint8_t> src, std::span<uint8_t> dst, size_t bound,
                 uint32_t stride) {
  decode_rle<true>(src, dst, bound, stride);
}

void decode_rle24_row(Rle24State& st, ByteReader& src, std::span<uint8_t> row, uint32_t width) {
  if (st.ended) return;
  width = static_cast<uint32_t>(std::min<size_t>(width, row.size() / 3));
  if (st.skip_rows > 0) {
    // A delta passes over this row: it stays black.
    if (--st.skip_rows > 0) return;
  }
  uint64_t col = st.start_column;
  st.start_column = 0;
  auto put = [&](uint8_t b, uint8_t g, uint8_t r) {
    if (col < width) {
      uint8_t* p = row.data() + col * 3;
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
    ++col;
  };
  while (true) {
    if (src.remaining() < 2) {
      st.ended = true;
      return;
    }
    uint8_t n = src.u8();
    uint8_t v = src.u8();
    if (n > 0) {
      if (src.remaining() < 2) {
        st.ended = true;
        return;
      }
      uint8_t g = src.u8(), r = src.u8();
      for (int k = 0; k < n; ++k) put(v, g, r);
      continue;
    }
    if (v == 0) return;  // end of row
    if (v == 1) {        // end of bitmap
      st.ended = true;
      return;
    }
    if (v == 2) {
      if (src.remaining() < 2) {
        st.ended = true;
        return;
      }
      uint8_t dx = src.u8(), dy = src.u8();
      col += dx;
      if (dy > 0) {
        st.skip_rows = dy;
        st.start_column = static_cast<uint32_t>(std::min<uint64_t>(col, UINT32_MAX));
        return;
      }
      continue;
    }
    if (src.remaining() < static_cast<size_t>(v) * 3) {
      st.ended = true;
      return;
    }
    for (int k = 0; k < v; ++k) {
      uint8_t b = src.u8(), g = src.u8(), r = src.u8();
      put(b, g, r);
    }
    if (v & 1) src.skip(1);
  }
}

// ---------------------------------------------------------------- classify

int classify_bmp(const char* path) {
  JobRequest req;
  req.path = path;
  return classify_bmp(req);
}

int classify_bmp(const JobRequest& req) {
  FileHandle f = open_source(req);
  if (!f) return 0;
  uint8_t head[256] = {};
  size_t n = std::fread(head, 1, sizeof head, f.get());
  // The loader's own parser; classification goes by the bit count alone,
  // so load_bmp gives any other refusal its own text.
  BmpHeader h;
  if (parse_header(std::span<const uint8_t>(head, n), h) == HEADER_NOT_BMP) return 0;
  const uint32_t bits = h.claimed_bits;
  return (bits == 1 || bits == 4 || bits == 8 || bits == 24) ? static_cast<int>(bits) : 0;
}

// ---------------------------------------------------------------- load_bmp

int load_bmp_file(const JobRequest& req) {
  const int bits = classify_bmp(req);
  if (bits == 0) {
    worker_message_box(MSG_UNRECOGNIZED, WORKER_ERROR_STYLE);
    load_failed = true;
    return 0;
  }
  if (bits == 24 && req.eight_bit) return convert_file(req, 'b', CONVERT_LOAD, 1, req.dither);
  return load_bmp(req);
}

int load_bmp(const char* path) {
  JobRequest req;
  req.path = path;
  return load_bmp(req);
}

int load_bmp(const JobRequest& req) {
  FileHandle f = open_source(req);
  if (!f) return fail(MSG_CANT_OPEN_INPUT);
  // The head of the file holds the headers and the colour table of every
  // ordinary file; uncompressed 8- and 24-bit rows are then read straight
  // into the pixel buffer, whose rows have the file's layout. Anything else
  // is parsed from the whole file in memory.
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return fail(MSG_READ_ERROR);
  const long length = std::ftell(f.get());
  if (length < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return fail(MSG_READ_ERROR);
  const size_t file_length = static_cast<size_t>(length);
  uint8_t* raw = nullptr;
  size_t size = 0;
  ReadResult rr = read_head(f.get(), std::min<size_t>(file_length, HEAD_BYTES), &raw, &size);
  Buffer file_data(raw);
  if (rr == READ_NO_MEMORY) return fail(MSG_NO_MEMORY);
  if (rr == READ_ERROR) return fail(MSG_READ_ERROR);
  std::span<const uint8_t> file(raw, size);

  BmpHeader h;
  switch (parse_header(file, h)) {
    case HEADER_OK: break;
    case HEADER_NOT_BMP: return fail(MSG_NOT_BMP);
    case HEADER_UNRECOGNIZED: return fail(MSG_UNRECOGNIZED);
    case HEADER_HUFFMAN: return fail(MSG_HUFFMAN);
  }
  const bool direct = reads_directly(h, size);
  const uint32_t bits = h.hdr.cBitCount;
  const uint32_t width = h.hdr.cx, height = h.hdr.cy;

  // Colour table: N entries, of which at most 256 are read (the palette has
  // no more); the pixel data is found by the data offset whatever N says.
  uint32_t colors = 0;
  if (bits <= 8) colors = std::min<uint32_t>(h.hdr.cclrUsed ? h.hdr.cclrUsed : (1u << bits), 256);

  // Geometry and buffer sizes, all checked before anything is allocated:
  // the picture, its spare row, and the whole file when it is parsed in memory.
  const uint32_t stored_bits = bits == 24 ? 24 : 8;
  const SizeVerdict verdict =
      check_picture_size(width, height, stored_bits, direct ? 0 : file_length);
  if (verdict != SIZE_OK) return fail(picture_size_message(verdict, MSG_NO_MEMORY));
  const uint32_t stride = picture_stride(width, stored_bits);
  auto image = checked_size(stride, height);
  if (stride == 0 || !image || *image > UINT32_MAX - stride) return fail(MSG_NO_MEMORY);
  const size_t image_size = *image;

  if (!direct && !req.header_only && size < file_length) {
    file_data.reset();
    if (std::fseek(f.get(), 0, SEEK_SET) != 0) return fail(MSG_READ_ERROR);
    rr = read_stream(f.get(), checked_alloc, &raw, &size);
    file_data.reset(raw);
    if (rr == READ_NO_MEMORY) return fail(MSG_NO_MEMORY);
    if (rr == READ_ERROR) return fail(MSG_READ_ERROR);
    file = std::span<const uint8_t>(raw, size);
  }

  const size_t held = (direct || req.header_only) ? file_length : file.size();
  if (h.data_offset > held) return fail(MSG_READ_ERROR);
  size_t data_size = h.hdr.cbImage;
  if (data_size == 0)
    data_size = h.file_size >= h.data_offset ? h.file_size - h.data_offset : image_size;
  // Never trust the size fields beyond what the file holds.
  data_size = std::min(data_size, held - h.data_offset);
  std::span<const uint8_t> data =
      direct ? std::span<const uint8_t>() : file.subspan(h.data_offset, data_size);

  // The picture: geometry first (it clears the header), then the fields read.
  BITMAPINFOHEADER2 read = h.hdr;
  set_picture_geometry(width, height, stored_bits);
  BITMAPINFOHEADER2& ph = picture.info->hdr;
  ph.cxResolution = read.cxResolution;
  ph.cyResolution = read.cyResolution;
  ph.cclrUsed = bits < 8 ? colors : std::min<uint32_t>(read.cclrUsed, 256);
  ph.cclrImportant = read.cclrImportant;
  ph.usUnits = read.usUnits;
  ph.usReserved = read.usReserved;
  ph.usRecording = read.usRecording;
  ph.usRendering = read.usRendering;
  ph.cSize1 = read.cSize1;
  ph.cSize2 = read.cSize2;
  ph.ulColorEncoding = read.ulColorEncoding;
  ph.ulIdentifier = read.ulIdentifier;
  picture.color_count = bits == 24 ? COLORS_24_BIT : (1u << bits);

  if (bits <= 8) {
    ByteReader pr{file};
    pr.seek(h.palette_pos);
    for (uint32_t i = 0; i < colors && pr.remaining() >= h.palette_entry_size; ++i) {
      RGB2& e = picture.info->argbColor[i];
      e.bBlue = pr.u8();
      e.bGreen = pr.u8();
      e.bRed = pr.u8();
      e.fcOptions = 0;
      if (h.palette_entry_size == 4) pr.skip(1);
    }
  }

  if (req.header_only) return 1;

  // One spare row beyond the image, as the decoders allow runs to spill.
  free_picture_pixels();
  auto* pixels = static_cast<uint8_t*>(checked_alloc(image_size + stride));
  if (!pixels) return fail(MSG_NO_MEMORY);
  picture.pixels = pixels;
  picture.pixels_owned = true;

  if (direct) {
    // Rows the file does not hold stay black.
    const size_t wanted = std::min(data_size, image_size);
    size_t got = 0;
    if (std::fseek(f.get(), static_cast<long>(h.data_offset), SEEK_SET) == 0)
      got = std::fread(pixels, 1, wanted, f.get());
    std::memset(pixels + got, 0, image_size + stride - got);
    note_missing_rows(height - got / stride, height);
    report_percent(100);
    return 1;
  }
  std::memset(pixels, 0, image_size + stride);

  if (bits == 1 || bits == 4) {
    const size_t packed = bits == 1 ? (static_cast<size_t>(width) + 7) / 8
                                    : (static_cast<size_t>(width) + 1) / 2;
    const size_t file_row_length = (packed + 3) / 4 * 4;
    if (bits == 4 && h.compression == BI_RLE4) {
      decode_rle4(data, std::span<uint8_t>(pixels, image_size + stride), image_size, stride);
    } else {
      note_missing_rows(height - std::min<size_t>(data.size() / file_row_length, height), height);
      Buffer scratch(static_cast<uint8_t*>(checked_alloc(file_row_length)));
      if (!scratch) return fail(MSG_NO_MEMORY);
      for (uint32_t i = 0; i < height; ++i) {
        const uint8_t* src = file_row(data, i, file_row_length, scratch.get());
        uint8_t* dst = pixels + static_cast<size_t>(i) * stride;
        if (bits == 1) {
          for (uint32_t j = 0; j < width; ++j) dst[j] = (src[j >> 3] >> (7 - (j & 7))) & 1;
        } else {
          for (uint32_t j = 0; j < width; ++j)
            dst[j] = (j & 1) ? (src[j >> 1] & 15) : (src[j >> 1] >> 4);
        }
        if (!row_progress(static_cast<uint64_t>(i) + 1, height, true)) return 0;
      }
    }
  } else if (h.compression == BI_RLE24) {
    // An 8-bit row holds stride / 3 pixels of this data at most.
    const uint32_t row_pixels = bits == 24 ? width : stride / 3;
    ByteReader src{data};
    Rle24State state;
    for (uint32_t i = 0; i < height; ++i) {
      uint8_t* row = pixels + static_cast<size_t>(i) * stride;
      decode_rle24_row(state, src, std::span<uint8_t>(row, static_cast<size_t>(row_pixels) * 3),
                       row_pixels);
      if (i % 8 == 0)
        report_percent(static_cast<int>((static_cast<uint64_t>(i) + 1) * 100 / height));
    }
  } else if (h.compression == BI_RLE8) {
    report_percent(50);
    decode_rle8(data, std::span<uint8_t>(pixels, image_size + stride), image_size, stride);
    report_percent(100);
  } else {
    std::memcpy(pixels, data.data(), std::min(data.size(), image_size));
    note_missing_rows(height - std::min<size_t>(data.size() / stride, height), height);
    report_percent(100);
  }
  return 1;
}

// ---------------------------------------------------------------- InputModule

namespace {

// The 24-bit reader's state. Uncompressed rows are read from the stream
// one at a time; only RLE24 data is held whole, as its rows have no fixed
// place in the file.
struct BmpInput {
  BmpHeader header;
  uint8_t* rle_data = nullptr;  // RLE24: the data from the data offset on
  size_t rle_size = 0;
  ImageArray* array = nullptr;
  uint32_t next_row = 0;
  SampleArray row_buffer = nullptr;  // uncompressed: one stored row
  uint64_t data_offset = 0;
  uint64_t file_length = 0;
};

BmpInput* bmp_state(InputModule* m) { return static_cast<BmpInput*>(m->module_state); }

// A stored row of blue, green, red pixels into the red, green and blue rows.
void split_bgr_row(const uint8_t* bgr, uint32_t width, SampleArray rows) {
  uint8_t* r = rows[0];
  uint8_t* g = rows[1];
  uint8_t* b = rows[2];
  for (uint32_t x = 0; x < width; ++x, bgr += 3) {
    b[x] = bgr[0];
    g[x] = bgr[1];
    r[x] = bgr[2];
  }
}

void bmp_read_stored_row(InputModule* m, SampleArray rows) {
  BmpInput* s = bmp_state(m);
  const uint32_t height = static_cast<uint32_t>(m->image_height);
  if (s->next_row >= height) codec_error_exit(*m->context, "Bogus row request");
  SampleArray strip =
      access_image_rows(*m->context, s->array, 3 * (height - 1 - s->next_row), false);
  ++s->next_row;
  const size_t width = static_cast<size_t>(m->image_width);
  for (int c = 0; c < 3; ++c) std::memcpy(rows[c], strip[c], width);
}

// Uncompressed rows have fixed places: the top row is the last stored one,
// so each row is read from where it lies and no whole-image copy is held.
// Rows the file does not hold stay black.
void bmp_read_row_in_place(InputModule* m, SampleArray rows) {
  BmpInput* s = bmp_state(m);
  const uint32_t width = static_cast<uint32_t>(m->image_width);
  const uint32_t height = static_cast<uint32_t>(m->image_height);
  if (s->next_row >= height) codec_error_exit(*m->context, "Bogus row request");
  const size_t row_length = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  const uint64_t at = s->data_offset + uint64_t{height - 1 - s->next_row} * row_length;
  ++s->next_row;
  uint8_t* buffer = s->row_buffer[0];
  size_t got = 0;
  if (at < s->file_length && at <= static_cast<uint64_t>(LONG_MAX) &&
      std::fseek(m->source, static_cast<long>(at), SEEK_SET) == 0)
    got = std::fread(buffer, 1, row_length, m->source);
  if (got < row_length) {
    std::memset(buffer + got, 0, row_length - got);
    // Rows go out top first and the file ends at the top: this row and every
    // one above it are short.
    note_missing_rows(s->next_row, height);
  }
  split_bgr_row(buffer, width, rows);
}

// The file is bottom-up and rows go out top first: the first call reads
// every row into the whole-image array, then hands the slot on.
void bmp_preload(InputModule* m, SampleArray rows) {
  BmpInput* s = bmp_state(m);
  CodecContext& ctx = *m->context;
  const uint32_t width = static_cast<uint32_t>(m->image_width);
  const uint32_t height = static_cast<uint32_t>(m->image_height);
  const size_t row_length = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  const bool rle = s->header.compression == BI_RLE24;
  SampleArray row_buffer = alloc_sample_rows(ctx, row_length, 1);
  ByteReader src{std::span<const uint8_t>(s->rle_data, s->rle_size)};
  Rle24State state;
  bool file_ended = false;
  for (uint32_t i = 0; i < height; ++i) {
    // This pass reads the whole file, so Cancel must reach it; the
    // percentage is the output side's to report.
    if (cancel_requested()) {
      load_failed = true;
      release_all(ctx);
      throw CodecAbort{};
    }
    SampleArray strip = access_image_rows(ctx, s->array, 3 * i, true);
    const uint8_t* bgr = row_buffer[0];
    if (rle) {
      std::memset(row_buffer[0], 0, row_length);
      decode_rle24_row(state, src, std::span<uint8_t>(row_buffer[0], width * size_t{3}), width);
    } else {
      // Rows the file does not hold stay black.
      size_t got = file_ended ? 0 : std::fread(row_buffer[0], 1, row_length, m->source);
      if (got < row_length) {
        if (!file_ended) note_missing_rows(height - i, height);
        file_ended = true;
        std::memset(row_buffer[0] + got, 0, row_length - got);
      }
    }
    split_bgr_row(bgr, width, strip);
  }
  m->completed_passes++;
  m->read_row = bmp_read_stored_row;
  bmp_read_stored_row(m, rows);
}

void bmp_begin_input(InputModule* m) {
  CodecContext& ctx = *m->context;
  auto* s = codec_new<BmpInput>(ctx);
  m->module_state = s;
  if (!m->source) codec_error_exit(ctx, "Unexpected EOF");
  const long file_length = stream_length(m->source);
  if (file_length < 0 || std::fseek(m->source, 0, SEEK_SET) != 0)
    codec_error_exit(ctx, "Unexpected EOF");
  // The same header parser, on the same head of the file, as load_bmp.
  const size_t head_size = std::min<size_t>(static_cast<size_t>(file_length), HEAD_BYTES);
  auto* head = static_cast<uint8_t*>(codec_alloc_small(ctx, head_size ? head_size : 1));
  if (std::fread(head, 1, head_size, m->source) != head_size) codec_error_exit(ctx, "Unexpected EOF");
  switch (parse_header(std::span<const uint8_t>(head, head_size), s->header)) {
    case HEADER_OK: break;
    case HEADER_NOT_BMP: codec_error_exit(ctx, MSG_NOT_BMP);
    case HEADER_UNRECOGNIZED: codec_error_exit(ctx, MSG_UNRECOGNIZED);
    case HEADER_HUFFMAN: codec_error_exit(ctx, MSG_HUFFMAN);
  }
  const BmpHeader& h = s->header;
  const uint32_t width = h.hdr.cx, height = h.hdr.cy;
  if (h.hdr.cBitCount != 24) codec_error_exit(ctx, MSG_UNRECOGNIZED);
  if (h.data_offset > static_cast<size_t>(file_length)) codec_error_exit(ctx, MSG_READ_ERROR);
  const bool rle = h.compression == BI_RLE24;
  // Everything the load holds besides the 8-bit picture: the whole-image
  // array, a row buffer and, for RLE24, the encoded data.
  const uint64_t rle_bytes = rle ? static_cast<uint64_t>(file_length) - h.data_offset : 0;
  // RLE24 rows have no fixed place: they are decoded into a whole-image array.
  const uint64_t working = rle_bytes + uint64_t{3} * width + 4;
  const uint64_t copies = rle ? uint64_t{3} * width * height : 0;
  const SizeVerdict verdict = check_picture_size(width, height, 8, working, copies);
  if (verdict != SIZE_OK)
    codec_error_exit(ctx, picture_size_message(verdict, "Insufficient memory to load this image."));
  if (std::fseek(m->source, static_cast<long>(h.data_offset), SEEK_SET) != 0)
    codec_error_exit(ctx, MSG_READ_ERROR);
  if (rle) {
    s->rle_size = static_cast<size_t>(rle_bytes);
    s->rle_data = static_cast<uint8_t*>(codec_alloc_small(ctx, s->rle_size ? s->rle_size : 1));
    s->rle_size = std::fread(s->rle_data, 1, s->rle_size, m->source);
  }
  m->image_width = static_cast<int32_t>(width);
  m->image_height = static_cast<int32_t>(height);
  m->components = 3;
  m->color_space = COLOR_RGB;
  m->precision = 8;
  s->next_row = 0;
  if (!rle) {
    s->data_offset = h.data_offset;
    s->file_length = static_cast<uint64_t>(file_length);
    s->row_buffer = alloc_sample_rows(ctx, (static_cast<size_t>(width) * 3 + 3) / 4 * 4, 1);
    m->read_row = bmp_read_row_in_place;
    return;
  }
  m->total_passes++;
  s->array = request_image_array(ctx, width, 3 * height, 3);
  m->read_row = bmp_preload;
}

void bmp_end_input(InputModule* m) {
  if (m->source && std::ferror(m->source)) codec_error_exit(*m->context, "Unexpected EOF");
}

}  // namespace

void select_bmp_input(InputModule* m) {
  m->begin_input = bmp_begin_input;
  m->end_input = bmp_end_input;
}
