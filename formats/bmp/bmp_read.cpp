// BMP reader: the header read field by field, classification, load_bmp on
// the reader driver (parse, plan, one decoder per encoding), the RLE
// decoders, and the 24-bit InputModule.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/services.h"
#include "formats/bmp/bmp.h"
#include "formats/pipeline.h"
#include "formats/reader.h"
#include "picture/picture.h"
#include "picture/size_policy.h"

namespace {

constexpr const char* MSG_NOT_BMP = "Not a BMP file!";
constexpr const char* MSG_UNRECOGNIZED = "Unrecognized BMP format";
constexpr const char* MSG_HUFFMAN = "Huffman encoded BMP format not supported";
constexpr const char* MSG_NO_MEMORY = "Insufficient memory to load this image";
constexpr const char* MSG_READ_ERROR = "Error reading BMP file";

constexpr uint32_t BI_RLE8 = 1, BI_RLE4 = 2, BI_HUFFMAN = 3, BI_RLE24 = 4;

enum HeaderResult { HEADER_OK, HEADER_NOT_BMP, HEADER_UNRECOGNIZED, HEADER_HUFFMAN };

const char* header_message(HeaderResult r) {
  switch (r) {
    case HEADER_NOT_BMP: return MSG_NOT_BMP;
    case HEADER_HUFFMAN: return MSG_HUFFMAN;
    default: return MSG_UNRECOGNIZED;
  }
}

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

// The fields of an information header of `size` bytes after its size
// field: each read little-endian, a field the header ends inside read as
// far as it goes (the rest 0), fields past its end 0.
struct HeaderFields {
  ByteSource& r;
  size_t left;
  uint32_t take(size_t width) {
    uint32_t v = 0;
    const size_t n = std::min(width, left);
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(r.u8()) << (8 * i);
    left -= n;
    return v;
  }
  uint16_t take16() { return static_cast<uint16_t>(take(2)); }
};

void read_info_header(ByteSource& r, size_t size, BITMAPINFOHEADER2& h) {
  HeaderFields f{r, size};
  h.cx = f.take(4);
  h.cy = f.take(4);
  h.cPlanes = f.take16();
  h.cBitCount = f.take16();
  h.ulCompression = f.take(4);
  h.cbImage = f.take(4);
  h.cxResolution = f.take(4);
  h.cyResolution = f.take(4);
  h.cclrUsed = f.take(4);
  h.cclrImportant = f.take(4);
  h.usUnits = f.take16();
  h.usReserved = f.take16();
  h.usRecording = f.take16();
  h.usRendering = f.take16();
  h.cSize1 = f.take(4);
  h.cSize2 = f.take(4);
  h.ulColorEncoding = f.take(4);
  h.ulIdentifier = f.take(4);
}

// The bit count at its place for the header size, without moving the source.
uint32_t claimed_bit_count(ByteSource& r, const BmpHeader& h) {
  const uint64_t here = r.position();
  const bool eof = r.eof;
  r.eof = false;
  uint32_t bits = 0;
  if (h.header_size == 12) {
    r.seek(h.base + 24);
    bits = r.le16();
  } else {
    r.seek(h.base + 28);
    bits = r.u8();
  }
  if (r.eof) bits = 0;
  r.seek(here);
  r.eof = eof;
  return bits;
}

// Parses the file header and the information header from the start of the
// source. Dimensions and bit count are checked here too, so every caller
// gets the same refusals.
HeaderResult parse_header(ByteSource& r, BmpHeader& h) {
  r.seek(0);
  r.eof = false;
  if (r.u8() != 'B') return HEADER_NOT_BMP;
  const uint8_t second = r.u8();
  if (second != 'M' && second != 'A') return HEADER_NOT_BMP;
  if (second == 'A') {
    h.base = 14;
    r.seek(16);
  }
  h.file_size = r.le32();
  r.skip(4);
  h.data_offset = r.le32();
  h.header_size = r.le32();
  h.claimed_bits = claimed_bit_count(r, h);
  h.hdr = BITMAPINFOHEADER2{};
  if (h.header_size == 12) {
    h.hdr.cx = r.le16();
    h.hdr.cy = r.le16();
    h.hdr.cPlanes = r.le16();
    h.hdr.cBitCount = r.le16();
    h.palette_entry_size = 3;
  } else if (h.header_size >= 16 && h.header_size <= 64) {
    if (r.remaining() < h.header_size - 4) return HEADER_UNRECOGNIZED;
    read_info_header(r, h.header_size - 4, h.hdr);
    h.palette_entry_size = 4;
  } else if (h.header_size == 108 || h.header_size == 124) {
    // Windows version 4 and 5 headers, as most tools write today: their
    // first 40 bytes are the Windows 3.x header; colour masks and colour
    // space after them do not apply to the bit counts read here.
    if (r.remaining() < h.header_size - 4) return HEADER_UNRECOGNIZED;
    read_info_header(r, 36, h.hdr);
    r.skip(h.header_size - 40);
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

}  // namespace

// ---------------------------------------------------------------- decoders

namespace {

// The RLE8 and RLE4 escape machine: runs, end of row, end of bitmap, delta
// and absolute runs, with the nibble handling of RLE4 in the two places it
// differs. Writing starts while the position is below bound and never goes
// past the end of dst; it stops where the source ends.
template <bool NIBBLES>
void decode_rle(ByteSource& src, std::span<uint8_t> dst, size_t bound, uint32_t stride) {
  bound = std::min(bound, dst.size());
  size_t pos = 0, row_start = 0;
  uint8_t* out = dst.data();
  const size_t end = dst.size();
  while (pos < bound) {
    const int n = src.next();
    const int v = src.next();
    if (v < 0) return;
    if (n > 0) {  // a run of n pixels
      if (NIBBLES) {
        const uint8_t hi = static_cast<uint8_t>(v >> 4), lo = static_cast<uint8_t>(v & 15);
        for (int k = 0; k < n && pos < end; ++k) out[pos++] = (k & 1) ? lo : hi;
        if (pos >= end) return;
      } else {
        std::memset(out + pos, v, std::min<size_t>(static_cast<size_t>(n), end - pos));
        pos += static_cast<size_t>(n);
      }
    } else if (v == 0) {  // end of row
      row_start += stride;
      pos = row_start;
    } else if (v == 1) {  // end of bitmap
      return;
    } else if (v == 2) {  // delta: right and up
      const int dx = src.next();
      const int dy = src.next();
      if (dy < 0) return;
      pos += static_cast<size_t>(dx) + static_cast<size_t>(dy) * stride;
      row_start += static_cast<size_t>(dy) * stride;
    } else {  // v literal pixels, padded to a 16-bit boundary
      const size_t count = static_cast<size_t>(v);
      const size_t bytes = NIBBLES ? (count + 1) / 2 : count;
      if (NIBBLES) {
        int b = 0;
        for (size_t k = 0; k < count && pos < end; ++k) {
          if ((k & 1) == 0 && (b = src.next()) < 0) return;
          out[pos++] = static_cast<uint8_t>((k & 1) ? (b & 15) : (b >> 4));
        }
        if (pos >= end) return;
        src.skip(bytes & 1);
      } else {
        const size_t room = pos < end ? std::min(bytes, end - pos) : 0;
        src.read(out + pos, room);
        src.skip(bytes - room + (bytes & 1));
        pos += count;
      }
    }
  }
}

}  // namespace

void decode_rle8(std::span<const uint8_t> src, std::span<uint8_t> dst, size_t bound,
                 uint32_t stride) {
  ByteSource bytes(src);
  decode_rle<false>(bytes, dst, bound, stride);
}

void decode_rle4(std::span<const uint8_t> src, std::span<uint8_t> dst, size_t bound,
                 uint32_t stride) {
  ByteSource bytes(src);
  decode_rle<true>(bytes, dst, bound, stride);
}

void decode_rle24_row(Rle24State& st, ByteSource& src, std::span<uint8_t> row, uint32_t width) {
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

int classify_bmp(const char* path) { return classify_bmp(request_for(path)); }

int classify_bmp(const JobRequest& req) {
  ByteSource source;
  if (!source.open(req)) return 0;
  // The loader's own parser; classification goes by the bit count alone,
  // so load_bmp gives any other refusal its own text.
  BmpHeader h;
  if (parse_header(source, h) == HEADER_NOT_BMP) return 0;
  const uint32_t bits = h.claimed_bits;
  return (bits == 1 || bits == 4 || bits == 8 || bits == 24) ? static_cast<int>(bits) : 0;
}

// ---------------------------------------------------------------- load_bmp

namespace {

// One decoder per way the pixels are stored.
enum BmpEncoding { BMP_ROWS, BMP_PACKED, BMP_RLE4, BMP_RLE8, BMP_RLE24 };

// One load_bmp: what the header says and the plan made from it.
struct BmpLoad {
  BmpHeader h;
  BmpEncoding encoding = BMP_ROWS;
  uint32_t colors = 0;       // colour table entries read (at most 256)
  uint32_t stored_bits = 8;  // of the picture: 8, or 24
  uint32_t stride = 0;
  size_t image_size = 0;     // stride x height
  uint64_t data_size = 0;    // bytes of pixel data the file holds from the data offset
};

BmpLoad& bmp_load(ReaderJob& job) { return *static_cast<BmpLoad*>(job.state); }

void bmp_parse(ReaderJob& job) {
  BmpLoad& b = bmp_load(job);
  const HeaderResult result = parse_header(job.source, b.h);
  if (result != HEADER_OK) reader_fail(header_message(result));
  const uint32_t bits = b.h.hdr.cBitCount;
  // 1- and 4-bit data is run-length encoded only as RLE4 of 4-bit pixels;
  // a compression value without a decoder reads the rows as they lie.
  if (bits == 1 || bits == 4)
    b.encoding = bits == 4 && b.h.compression == BI_RLE4 ? BMP_RLE4 : BMP_PACKED;
  else if (b.h.compression == BI_RLE24)
    b.encoding = BMP_RLE24;
  else if (b.h.compression == BI_RLE8)
    b.encoding = BMP_RLE8;
  else
    b.encoding = BMP_ROWS;
  // Colour table: N entries, of which at most 256 are read (the palette has
  // no more); the pixel data is found by the data offset whatever N says.
  if (bits <= 8)
    b.colors = std::min<uint32_t>(b.h.hdr.cclrUsed ? b.h.hdr.cclrUsed : (1u << bits), 256);
}

// The picture's header fields from the file's, and its colour table.
void bmp_fill_picture(ReaderJob& job) {
  BmpLoad& b = bmp_load(job);
  const uint32_t bits = b.h.hdr.cBitCount;
  // Geometry first (it clears the header), then the fields read.
  const BITMAPINFOHEADER2 read = b.h.hdr;
  set_picture_geometry(read.cx, read.cy, b.stored_bits);
  BITMAPINFOHEADER2& ph = picture.info->hdr;
  ph.cxResolution = read.cxResolution;
  ph.cyResolution = read.cyResolution;
  ph.cclrUsed = bits < 8 ? b.colors : std::min<uint32_t>(read.cclrUsed, 256);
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
  ByteSource& r = job.source;
  r.seek(b.h.palette_pos);
  for (uint32_t i = 0; i < b.colors && r.remaining() >= b.h.palette_entry_size; ++i) {
    RGB2& e = picture.info->argbColor[i];
    e.bBlue = r.u8();
    e.bGreen = r.u8();
    e.bRed = r.u8();
    e.fcOptions = 0;
    if (b.h.palette_entry_size == 4) r.skip(1);
  }
}

void bmp_plan(ReaderJob& job) {
  BmpLoad& b = bmp_load(job);
  const uint32_t width = b.h.hdr.cx, height = b.h.hdr.cy;
  // Geometry and buffer sizes, all checked before anything is allocated:
  // the picture with its spare row (runs may spill into it). The pixel data
  // is read from the file as it is decoded, never held whole.
  b.stored_bits = b.h.hdr.cBitCount == 24 ? 24 : 8;
  const SizeVerdict verdict = check_picture_size(width, height, b.stored_bits);
  if (verdict != SIZE_OK) reader_fail(picture_size_message(verdict, MSG_NO_MEMORY));
  b.stride = picture_stride(width, b.stored_bits);
  auto image = checked_size(b.stride, height);
  if (b.stride == 0 || !image || *image > UINT32_MAX - b.stride) reader_fail(MSG_NO_MEMORY);
  b.image_size = *image;

  const uint64_t held = job.source.size();
  if (b.h.data_offset > held) reader_fail(MSG_READ_ERROR);
  uint64_t data_size = b.h.hdr.cbImage;
  if (data_size == 0)
    data_size = b.h.file_size >= b.h.data_offset ? b.h.file_size - b.h.data_offset : b.image_size;
  // Never trust the size fields beyond what the file holds.
  b.data_size = std::min<uint64_t>(data_size, held - b.h.data_offset);
  bmp_fill_picture(job);
}

// Uncompressed 8- and 24-bit rows lie in the file as in the picture: they
// are read straight into it. Rows the file does not hold stay black.
void bmp_read_rows(ReaderJob& job, uint8_t* pixels) {
  BmpLoad& b = bmp_load(job);
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(b.data_size, b.image_size));
  const size_t got = job.source.read_at(b.h.data_offset, pixels, wanted);
  std::memset(pixels + got, 0, b.image_size + b.stride - got);
  note_missing_rows(b.h.hdr.cy - got / b.stride, b.h.hdr.cy);
  report_percent(100);
}

// 1- and 4-bit rows, one pixel per byte of the picture.
void bmp_unpack_rows(ReaderJob& job, uint8_t* pixels) {
  BmpLoad& b = bmp_load(job);
  const uint32_t width = b.h.hdr.cx, height = b.h.hdr.cy, bits = b.h.hdr.cBitCount;
  const size_t packed = bits == 1 ? (static_cast<size_t>(width) + 7) / 8
                                  : (static_cast<size_t>(width) + 1) / 2;
  const size_t file_row_length = (packed + 3) / 4 * 4;
  note_missing_rows(height - std::min<uint64_t>(b.data_size / file_row_length, height), height);
  CheckedBuffer scratch = checked_buffer(file_row_length);
  if (!scratch) reader_fail(MSG_NO_MEMORY);
  ByteSource& r = job.source;
  r.seek(b.h.data_offset);
  r.limit(b.h.data_offset + b.data_size);
  for (uint32_t i = 0; i < height; ++i) {
    // Padded with zeros where the file ends early.
    const uint8_t* src = scratch.get();
    r.read_padded(scratch.get(), file_row_length, 0);
    uint8_t* dst = pixels + static_cast<size_t>(i) * b.stride;
    if (bits == 1) {
      for (uint32_t j = 0; j < width; ++j) dst[j] = (src[j >> 3] >> (7 - (j & 7))) & 1;
    } else {
      for (uint32_t j = 0; j < width; ++j)
        dst[j] = (j & 1) ? (src[j >> 1] & 15) : (src[j >> 1] >> 4);
    }
    reader_progress(static_cast<uint64_t>(i) + 1, height);
  }
}

void bmp_decode_rle(ReaderJob& job, uint8_t* pixels) {
  BmpLoad& b = bmp_load(job);
  ByteSource& r = job.source;
  r.seek(b.h.data_offset);
  r.limit(b.h.data_offset + b.data_size);
  const std::span<uint8_t> dst(pixels, b.image_size + b.stride);
  if (b.encoding == BMP_RLE4) {
    decode_rle<true>(r, dst, b.image_size, b.stride);
    return;
  }
  report_percent(50);
  decode_rle<false>(r, dst, b.image_size, b.stride);
  report_percent(100);
}

void bmp_decode_rle24(ReaderJob& job, uint8_t* pixels) {
  BmpLoad& b = bmp_load(job);
  const uint32_t height = b.h.hdr.cy;
  // An 8-bit row holds stride / 3 pixels of this data at most.
  const uint32_t row_pixels = b.h.hdr.cBitCount == 24 ? b.h.hdr.cx : b.stride / 3;
  ByteSource& r = job.source;
  r.seek(b.h.data_offset);
  r.limit(b.h.data_offset + b.data_size);
  Rle24State state;
  for (uint32_t i = 0; i < height; ++i) {
    uint8_t* row = pixels + static_cast<size_t>(i) * b.stride;
    decode_rle24_row(state, r, std::span<uint8_t>(row, static_cast<size_t>(row_pixels) * 3),
                     row_pixels);
    if (i % 8 == 0)
      report_percent(static_cast<int>((static_cast<uint64_t>(i) + 1) * 100 / height));
  }
}

void bmp_rows(ReaderJob& job) {
  BmpLoad& b = bmp_load(job);
  // One spare row beyond the image, as the decoders allow runs to spill.
  free_picture_pixels();
  auto* pixels = static_cast<uint8_t*>(checked_alloc(b.image_size + b.stride));
  if (!pixels) reader_fail(MSG_NO_MEMORY);
  picture.pixels = pixels;
  picture.pixels_owned = true;
  if (b.encoding == BMP_ROWS) {
    bmp_read_rows(job, pixels);
    return;
  }
  std::memset(pixels, 0, b.image_size + b.stride);
  switch (b.encoding) {
    case BMP_PACKED: bmp_unpack_rows(job, pixels); break;
    case BMP_RLE4:
    case BMP_RLE8: bmp_decode_rle(job, pixels); break;
    default: bmp_decode_rle24(job, pixels); break;
  }
}

constexpr ReaderStages BMP_STAGES = {MSG_CANT_OPEN_INPUT, WORKER_ERROR_STYLE, bmp_parse,
                                     bmp_plan, bmp_rows, nullptr};

}  // namespace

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

int load_bmp(const char* path) { return load_bmp(request_for(path)); }

int load_bmp(const JobRequest& req) {
  BmpLoad load;
  return run_reader(req, BMP_STAGES, &load);
}

// ---------------------------------------------------------------- InputModule

namespace {

// The 24-bit reader's state. Uncompressed rows are read from where they lie
// in the file, one at a time; RLE24 rows, which have no fixed place, are
// decoded into a whole-image array first.
struct BmpInput {
  BmpHeader header;
  ImageArray* array = nullptr;
  uint32_t next_row = 0;
  SampleArray row_buffer = nullptr;  // one stored row
};

BmpInput* bmp_state(InputModule* m) { return static_cast<BmpInput*>(m->module_state); }

size_t bgr_row_length(uint32_t width) { return (static_cast<size_t>(width) * 3 + 3) / 4 * 4; }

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
  const size_t row_length = bgr_row_length(width);
  const uint64_t at = s->header.data_offset + uint64_t{height - 1 - s->next_row} * row_length;
  ++s->next_row;
  uint8_t* buffer = s->row_buffer[0];
  if (m->source->read_padded_at(at, buffer, row_length, 0) > 0) {
    // Rows go out top first and the file ends at the top: this row and every
    // one above it are short.
    note_missing_rows(s->next_row, height);
  }
  split_bgr_row(buffer, width, rows);
}

// RLE24: the first call decodes every row into the whole-image array (the
// file is bottom-up, rows go out top first), then hands the slot on.
void bmp_preload(InputModule* m, SampleArray rows) {
  BmpInput* s = bmp_state(m);
  CodecContext& ctx = *m->context;
  const uint32_t width = static_cast<uint32_t>(m->image_width);
  const uint32_t height = static_cast<uint32_t>(m->image_height);
  const size_t row_length = bgr_row_length(width);
  ByteSource& src = *m->source;
  src.seek(s->header.data_offset);
  Rle24State state;
  for (uint32_t i = 0; i < height; ++i) {
    // This pass reads the whole file, so Cancel must reach it; the
    // percentage is the output side's to report.
    if (cancel_requested()) {
      load_failed = true;
      throw CodecAbort{};
    }
    SampleArray strip = access_image_rows(ctx, s->array, 3 * i, true);
    std::memset(s->row_buffer[0], 0, row_length);
    decode_rle24_row(state, src, std::span<uint8_t>(s->row_buffer[0], width * size_t{3}), width);
    split_bgr_row(s->row_buffer[0], width, strip);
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
  // The same header parser as load_bmp.
  const HeaderResult result = parse_header(*m->source, s->header);
  if (result != HEADER_OK) codec_error_exit(ctx, header_message(result));
  const BmpHeader& h = s->header;
  const uint32_t width = h.hdr.cx, height = h.hdr.cy;
  if (h.hdr.cBitCount != 24) codec_error_exit(ctx, MSG_UNRECOGNIZED);
  if (h.data_offset > m->source->size()) codec_error_exit(ctx, MSG_READ_ERROR);
  const bool rle = h.compression == BI_RLE24;
  // Everything the load holds besides the 8-bit picture: a row buffer, and
  // for RLE24 the whole-image array.
  const uint64_t copies = rle ? uint64_t{3} * width * height : 0;
  const SizeVerdict verdict = check_picture_size(width, height, 8, bgr_row_length(width), copies);
  if (verdict != SIZE_OK)
    codec_error_exit(ctx, picture_size_message(verdict, "Insufficient memory to load this image."));
  m->image_width = static_cast<int32_t>(width);
  m->image_height = static_cast<int32_t>(height);
  m->components = 3;
  m->color_space = COLOR_RGB;
  m->precision = 8;
  s->next_row = 0;
  s->row_buffer = alloc_sample_rows(ctx, bgr_row_length(width), 1);
  if (!rle) {
    m->read_row = bmp_read_row_in_place;
    return;
  }
  m->total_passes++;
  s->array = request_image_array(ctx, width, 3 * height, 3);
  m->read_row = bmp_preload;
}

void bmp_end_input(InputModule* m) {
  if (m->source && m->source->failed()) codec_error_exit(*m->context, "Unexpected EOF");
}

}  // namespace

void select_bmp_input(InputModule* m) {
  m->begin_input = bmp_begin_input;
  m->end_input = bmp_end_input;
}
