// BMP reader: the header read field by field, classification, load_bmp on
// the reader driver (parse, plan, one decoder per encoding), the RLE
// decoders, the 16- and 32-bit rows of colour masks, and the InputModule.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/services.h"
#include "formats/bmp/bmp.h"
#include "formats/pipeline.h"
#include "formats/reader.h"
#include "formats/truecolor.h"
#include "picture/picture.h"
#include "picture/size_policy.h"

namespace {

constexpr const char* MSG_NOT_BMP = "Not a BMP file!";
constexpr const char* MSG_UNRECOGNIZED = "Unrecognized BMP format";
constexpr const char* MSG_HUFFMAN = "Huffman encoded BMP format not supported";
constexpr const char* MSG_NO_MEMORY = "Insufficient memory to load this image";
constexpr const char* MSG_READ_ERROR = "Error reading BMP file";

// 16- and 32-bit rows are read this many bytes at a time.
constexpr size_t MASKED_BAND_BYTES = 1 << 20;

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_HUFFMAN = 3, BI_RLE24 = 4;
// Windows' meanings of 3 and 6 for 16- and 32-bit pixels: colour masks
// after the 40-byte header or in its longer forms (3 masks, or 4 with alpha).
constexpr uint32_t BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;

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
  bool top_down = false;  // a negative height: rows stored top first
  // 16- and 32-bit pixels: red, green, blue and alpha masks (given or the
  // defaults), whether the alpha mask applies, and whether a 32-bit file
  // without masks may carry alpha in its fourth byte after all.
  uint32_t masks[4] = {};
  bool alpha = false;
  bool maybe_alpha = false;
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

// The colour masks of a 16- or 32-bit file: at offset 40 of the
// information header, after a 40-byte one or inside a longer one; four
// (the last alpha) in the headers of 56 bytes and more and with
// BI_ALPHABITFIELDS, else three. The source is left where it was.
bool read_masks(ByteSource& r, BmpHeader& h) {
  const uint64_t here = r.position();
  const bool with_alpha = h.header_size >= 56 || h.compression == BI_ALPHABITFIELDS;
  r.seek(h.base + 14 + 40);
  for (int i = 0; i < 4; ++i) h.masks[i] = i < 3 || with_alpha ? r.le32() : 0;
  const bool ok = !r.eof;
  r.seek(here);
  h.alpha = h.masks[3] != 0;
  // The colour table, unused by these pixels, follows masks that come
  // after a 40-byte header.
  if (h.header_size == 40) h.palette_pos += with_alpha ? 16 : 12;
  return ok && (h.masks[0] | h.masks[1] | h.masks[2]) != 0;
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
  h.palette_pos = h.base + 14 + h.header_size;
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
    // first 40 bytes are the Windows 3.x header, then the colour masks; the
    // colour space after them is not used.
    if (r.remaining() < h.header_size - 4) return HEADER_UNRECOGNIZED;
    read_info_header(r, 36, h.hdr);
    r.skip(h.header_size - 40);
    h.palette_entry_size = 4;
  } else {
    return HEADER_UNRECOGNIZED;
  }
  if (r.eof) return HEADER_UNRECOGNIZED;  // truncated header
  h.compression = h.hdr.ulCompression;
  const uint16_t bits = h.hdr.cBitCount;
  const bool deep = bits == 16 || bits == 32;
  // Masks are Windows' (not OS/2 2.0's Huffman code) for 16- and 32-bit
  // pixels in the headers that have them; every other compression 3 is
  // refused as before.
  const bool windows_header =
      h.header_size == 40 || h.header_size == 52 || h.header_size == 56 || h.header_size >= 108;
  const bool masked =
      deep && windows_header && (h.compression == BI_BITFIELDS || h.compression == BI_ALPHABITFIELDS);
  if (h.compression == BI_HUFFMAN && !masked) return h.header_size >= 108 ? HEADER_UNRECOGNIZED : HEADER_HUFFMAN;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && !deep) return HEADER_UNRECOGNIZED;
  if (deep && !masked && h.compression != BI_RGB) return HEADER_UNRECOGNIZED;
  if (masked && !read_masks(r, h)) return HEADER_UNRECOGNIZED;
  if (deep && !masked) {
    // The defaults: 5-5-5 and blue, green, red, unused (which some writers
    // fill with alpha).
    const uint32_t rgb16[4] = {0x7C00, 0x03E0, 0x001F, 0};
    const uint32_t rgb32[4] = {0xFF0000, 0xFF00, 0xFF, 0};
    std::memcpy(h.masks, bits == 16 ? rgb16 : rgb32, sizeof h.masks);
    h.maybe_alpha = bits == 32;
  }
  // A negative height: rows stored top first, which only uncompressed rows
  // can be.
  const int32_t height = static_cast<int32_t>(h.hdr.cy);
  if (h.header_size != 12 && height < 0 && height != INT32_MIN && (h.compression == BI_RGB || masked)) {
    h.top_down = true;
    h.hdr.cy = static_cast<uint32_t>(-height);
  }
  // Zero sizes and other negative heights are refused.
  if (h.hdr.cx == 0 || h.hdr.cy == 0 || h.hdr.cx > INT32_MAX || h.hdr.cy > INT32_MAX) return HEADER_UNRECOGNIZED;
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

void decode_rle8(std::span<const uint8_t> src, std::span<uint8_t> dst, size_t bound, uint32_t stride) {
  ByteSource bytes(src);
  decode_rle<false>(bytes, dst, bound, stride);
}

void decode_rle4(std::span<const uint8_t> src, std::span<uint8_t> dst, size_t bound, uint32_t stride) {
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

// ---------------------------------------------------------------- 16 and 32 bits

namespace {

// How 16- and 32-bit pixels become blue, green, red (and alpha): each mask
// gives a field, scaled from its own width to 8 bits.
struct MaskedPixels {
  uint32_t bits = 32;
  uint32_t mask[4] = {};  // red, green, blue, alpha
  int shift[4] = {};
  uint32_t max[4] = {};  // the field's largest value; 0 for an empty mask
  bool alpha = false;    // compose over black by the alpha field
  bool bgrx = false;     // 32-bit blue, green, red bytes in place (the usual masks)
  // 16-bit: each value's blue | green << 8 | red << 16 | alpha << 24
  // (MASKED_TABLE_ENTRIES, the caller's memory), for pictures large enough
  // that making it costs less than the fields it spares; else null.
  uint32_t* table = nullptr;
};
constexpr size_t MASKED_TABLE_ENTRIES = 65536;

// Whether a 16-bit picture of this many pixels gets a table.
inline bool masked_table_pays(const BmpHeader& h) {
  return h.hdr.cBitCount == 16 && uint64_t{h.hdr.cx} * h.hdr.cy >= MASKED_TABLE_ENTRIES;
}

uint8_t scale_field(uint32_t field, uint32_t max) {
  if (max == 0) return 0;
  if (max == 255) return static_cast<uint8_t>(field);
  return static_cast<uint8_t>((uint64_t{field} * 255 + max / 2) / max);
}

uint32_t channel(const MaskedPixels& m, int c, uint32_t v) {
  return scale_field((v & m.mask[c]) >> m.shift[c], m.max[c]);
}

// table: MASKED_TABLE_ENTRIES entries when masked_table_pays (else null).
// alpha: the file's fourth bytes are alpha though it has no masks.
void masked_setup(MaskedPixels& m, const BmpHeader& h, uint32_t* table, bool fourth_bytes_alpha) {
  m.bits = h.hdr.cBitCount;
  m.alpha = h.alpha;
  for (int c = 0; c < 4; ++c) {
    const uint32_t mask = m.bits == 16 ? h.masks[c] & 0xFFFF : h.masks[c];
    m.mask[c] = mask;
    m.shift[c] = mask ? __builtin_ctz(mask) : 0;
    m.max[c] = mask >> m.shift[c];
  }
  if (fourth_bytes_alpha) {
    m.alpha = true;
    m.mask[3] = 0xFF000000u;
    m.shift[3] = 24;
    m.max[3] = 255;
  }
  m.bgrx = m.bits == 32 && m.mask[0] == 0xFF0000 && m.mask[1] == 0xFF00 && m.mask[2] == 0xFF &&
           (!m.alpha || m.mask[3] == 0xFF000000u);
  if (m.bits == 16 && table) {
    m.table = table;
    for (uint32_t v = 0; v < MASKED_TABLE_ENTRIES; ++v)
      m.table[v] = channel(m, 2, v) | channel(m, 1, v) << 8 | channel(m, 0, v) << 16 |
                   (m.alpha ? channel(m, 3, v) : 255u) << 24;
  }
}

// One stored row of width pixels to blue, green, red, alpha composed over
// black where the masks give one.
void masked_row(const MaskedPixels& m, const uint8_t* in, uint8_t* bgr, uint32_t width) {
  if (m.bgrx) {
    if (m.alpha) {
      compose_bgra_over_black(in, bgr, width);
      return;
    }
    drop_fourth_bytes(in, bgr, width);
    return;
  }
  for (uint32_t x = 0; x < width; ++x, bgr += 3) {
    uint32_t b, g, r, a;
    if (m.bits == 16 && m.table) {
      const uint32_t t = m.table[uint32_t{in[0]} | uint32_t{in[1]} << 8];
      in += 2;
      b = t & 0xFF, g = t >> 8 & 0xFF, r = t >> 16 & 0xFF, a = t >> 24;
    } else if (m.bits == 16) {
      const uint32_t v = uint32_t{in[0]} | uint32_t{in[1]} << 8;
      in += 2;
      b = channel(m, 2, v), g = channel(m, 1, v), r = channel(m, 0, v);
      a = m.alpha ? channel(m, 3, v) : 255;
    } else {
      const uint32_t v = uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
      in += 4;
      b = channel(m, 2, v), g = channel(m, 1, v), r = channel(m, 0, v);
      a = m.alpha ? channel(m, 3, v) : 255;
    }
    bgr[0] = over_black(b, a);
    bgr[1] = over_black(g, a);
    bgr[2] = over_black(r, a);
  }
}

// The bytes of a stored row of a 16- or 32-bit file.
size_t masked_row_length(const BmpHeader& h) { return (size_t{h.hdr.cx} * h.hdr.cBitCount + 31) / 32 * 4; }

// Whether any pixel of a 32-bit file without masks has a fourth byte other
// than 0: then those bytes are alpha (as the programs that write them
// mean), else the file is opaque (as Windows writes it). Reads the rows the
// file holds; the source is left where it was.
bool fourth_bytes_used(ByteSource& r, const BmpHeader& h, uint64_t data_size) {
  const uint64_t here = r.position();
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(data_size, uint64_t{64} * 1024)));
  uint8_t* chunk = buffer.data();
  const size_t chunk_size = buffer.size();
  bool used = false;
  for (uint64_t at = 0; at < data_size && !used;) {
    const size_t n =
        r.read_at(h.data_offset + at, chunk, static_cast<size_t>(std::min<uint64_t>(chunk_size, data_size - at)));
    if (n == 0) break;
    // Pixels are 4-byte aligned in the rows, and rows are whole pixels.
    for (size_t i = static_cast<size_t>((3 - at % 4) % 4); i < n; i += 4) used |= chunk[i] != 0;
    at += n;
  }
  r.seek(here);
  return used;
}

}  // namespace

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
  return (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32) ? static_cast<int>(bits)
                                                                                         : 0;
}

// ---------------------------------------------------------------- load_bmp

namespace {

// One decoder per way the pixels are stored.
enum BmpEncoding { BMP_ROWS, BMP_PACKED, BMP_RLE4, BMP_RLE8, BMP_RLE24, BMP_MASKED };

// One load_bmp: what the header says and the plan made from it.
struct BmpLoad {
  BmpHeader h;
  BmpEncoding encoding = BMP_ROWS;
  uint32_t colors = 0;       // colour table entries read (at most 256)
  uint32_t stored_bits = 8;  // of the picture: 8, or 24
  uint32_t stride = 0;
  size_t image_size = 0;   // stride x height
  uint64_t data_size = 0;  // bytes of pixel data the file holds from the data offset
};

BmpLoad& bmp_load(ReaderJob& job) { return *static_cast<BmpLoad*>(job.state); }

void bmp_parse(ReaderJob& job) {
  BmpLoad& b = bmp_load(job);
  const HeaderResult result = parse_header(job.source, b.h);
  if (result != HEADER_OK) reader_fail(header_message(result));
  const uint32_t bits = b.h.hdr.cBitCount;
  // 1- and 4-bit data is run-length encoded only as RLE4 of 4-bit pixels;
  // a compression value without a decoder reads the rows as they lie.
  if (bits == 16 || bits == 32) b.encoding = BMP_MASKED;
  else if (bits == 1 || bits == 4) b.encoding = bits == 4 && b.h.compression == BI_RLE4 ? BMP_RLE4 : BMP_PACKED;
  else if (b.h.compression == BI_RLE24) b.encoding = BMP_RLE24;
  else if (b.h.compression == BI_RLE8) b.encoding = BMP_RLE8;
  else b.encoding = BMP_ROWS;
  // Colour table: N entries, of which at most 256 are read (the palette has
  // no more); the pixel data is found by the data offset whatever N says.
  if (bits <= 8) b.colors = std::min<uint32_t>(b.h.hdr.cclrUsed ? b.h.hdr.cclrUsed : (1u << bits), 256);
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
  if (bits != 16 && bits != 32) {
    // An OS/2 2.0 header's own fields (in the Windows headers of 16- and
    // 32-bit files these bytes are colour masks).
    ph.usUnits = read.usUnits;
    ph.usReserved = read.usReserved;
    ph.usRecording = read.usRecording;
    ph.usRendering = read.usRendering;
    ph.cSize1 = read.cSize1;
    ph.cSize2 = read.cSize2;
    ph.ulColorEncoding = read.ulColorEncoding;
    ph.ulIdentifier = read.ulIdentifier;
  }
  picture.color_count = bits >= 16 ? COLORS_24_BIT : (1u << bits);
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
  b.stored_bits = b.h.hdr.cBitCount >= 16 ? 24 : 8;
  // 16- and 32-bit rows are converted a band at a time; a 32-bit file's
  // fourth bytes may need keeping for the whole picture.
  const uint64_t band = b.encoding == BMP_MASKED ? MASKED_BAND_BYTES + masked_row_length(b.h) : 0;
  const uint64_t alphas = b.h.maybe_alpha ? uint64_t{width} * height : 0;
  const SizeVerdict verdict = check_picture_size(width, height, b.stored_bits, band, alphas);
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

// Reverses the order of height rows of stride bytes: a top-down file's
// rows read as they lie become the picture's bottom-up ones.
void flip_rows(uint8_t* pixels, uint32_t stride, uint32_t height) {
  std::vector<uint8_t> spare(stride);
  for (uint32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = pixels + size_t{stride} * top;
    uint8_t* z = pixels + size_t{stride} * bottom;
    std::memcpy(spare.data(), a, stride);
    std::memcpy(a, z, stride);
    std::memcpy(z, spare.data(), stride);
  }
}

// The picture row (counted from the bottom) that file row i fills.
uint32_t stored_row(const BmpHeader& h, uint32_t i) { return h.top_down ? h.hdr.cy - 1 - i : i; }

// Uncompressed 8- and 24-bit rows lie in the file as in the picture: they
// are read straight into it. Rows the file does not hold stay black.
void bmp_read_rows(ReaderJob& job, uint8_t* pixels) {
  BmpLoad& b = bmp_load(job);
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(b.data_size, b.image_size));
  const size_t got = job.source.read_at(b.h.data_offset, pixels, wanted);
  std::memset(pixels + got, 0, b.image_size + b.stride - got);
  note_missing_rows(b.h.hdr.cy - got / b.stride, b.h.hdr.cy);
  if (b.h.top_down) flip_rows(pixels, b.stride, b.h.hdr.cy);
  report_percent(100);
}

// 1- and 4-bit rows, one pixel per byte of the picture.
void bmp_unpack_rows(ReaderJob& job, uint8_t* pixels) {
  BmpLoad& b = bmp_load(job);
  const uint32_t width = b.h.hdr.cx, height = b.h.hdr.cy, bits = b.h.hdr.cBitCount;
  const size_t packed = bits == 1 ? (static_cast<size_t>(width) + 7) / 8 : (static_cast<size_t>(width) + 1) / 2;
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
    uint8_t* dst = pixels + static_cast<size_t>(stored_row(b.h, i)) * b.stride;
    if (bits == 1) {
      for (uint32_t j = 0; j < width; ++j) dst[j] = (src[j >> 3] >> (7 - (j & 7))) & 1;
    } else {
      for (uint32_t j = 0; j < width; ++j) dst[j] = (j & 1) ? (src[j >> 1] & 15) : (src[j >> 1] >> 4);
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
    decode_rle24_row(state, r, std::span<uint8_t>(row, static_cast<size_t>(row_pixels) * 3), row_pixels);
    if (i % 8 == 0) report_percent(static_cast<int>((static_cast<uint64_t>(i) + 1) * 100 / height));
  }
}

// 16- and 32-bit rows, read a band at a time and converted into the
// 24-bit picture. A 32-bit file without masks keeps its fourth bytes aside
// from the first that is not 0 on (those before it are 0), and composes
// them over black at the end; a file whose fourth bytes are all 0 is opaque.
void bmp_decode_masked(ReaderJob& job, uint8_t* pixels) {
  BmpLoad& b = bmp_load(job);
  const uint32_t width = b.h.hdr.cx, height = b.h.hdr.cy;
  MaskedPixels m;
  std::vector<uint32_t> table(masked_table_pays(b.h) ? MASKED_TABLE_ENTRIES : 0);
  masked_setup(m, b.h, table.empty() ? nullptr : table.data(), false);
  const size_t row_length = masked_row_length(b.h);
  const uint32_t band_rows = static_cast<uint32_t>(std::max<size_t>(1, MASKED_BAND_BYTES / row_length));
  CheckedBuffer band = checked_buffer(size_t{band_rows} * row_length);
  if (!band) reader_fail(MSG_NO_MEMORY);
  CheckedBuffer alphas;
  ByteSource& r = job.source;
  r.seek(b.h.data_offset);
  r.limit(b.h.data_offset + b.data_size);
  note_missing_rows(height - std::min<uint64_t>(b.data_size / row_length, height), height);
  for (uint32_t i = 0; i < height; i += band_rows) {
    const uint32_t rows = std::min(band_rows, height - i);
    // Padded with zeros where the file ends early: black, opaque.
    r.read_padded(band.get(), size_t{rows} * row_length, 0);
    for (uint32_t k = 0; k < rows; ++k) {
      const uint8_t* in = band.get() + size_t{k} * row_length;
      const uint32_t y = stored_row(b.h, i + k);
      uint8_t* out = pixels + size_t{y} * b.stride;
      masked_row(m, in, out, width);
      std::memset(out + 3 * size_t{width}, 0, b.stride - 3 * size_t{width});
      if (b.h.maybe_alpha) {
        if (!alphas) {
          bool used = false;
          for (uint32_t x = 0; x < width && !used; ++x) used = in[4 * x + 3] != 0;
          if (used) {
            const size_t bytes = size_t{width} * height;
            alphas = checked_buffer(bytes);
            if (!alphas) reader_fail(MSG_NO_MEMORY);
            std::memset(alphas.get(), 0, bytes);
          }
        }
        if (alphas) {
          uint8_t* a = alphas.get() + size_t{width} * y;
          for (uint32_t x = 0; x < width; ++x) a[x] = in[4 * x + 3];
        }
      }
      reader_progress(uint64_t{i} + k + 1, height);
    }
  }
  if (!alphas) return;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* p = pixels + size_t{y} * b.stride;
    const uint8_t* a = alphas.get() + size_t{width} * y;
    for (uint32_t x = 0; x < width; ++x, p += 3)
      for (int c = 0; c < 3; ++c) p[c] = over_black(p[c], a[x]);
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
  if (b.encoding == BMP_MASKED) {
    // Every row is written (black where the file ends); the spare row is
    // cleared.
    std::memset(pixels + b.image_size, 0, b.stride);
    bmp_decode_masked(job, pixels);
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

constexpr ReaderStages BMP_STAGES = {
    MSG_CANT_OPEN_INPUT, WORKER_ERROR_STYLE, bmp_parse, bmp_plan, bmp_rows, nullptr};

}  // namespace

int load_bmp_file(const JobRequest& req) {
  const int bits = classify_bmp(req);
  if (bits == 0) {
    worker_message_box(MSG_UNRECOGNIZED, WORKER_ERROR_STYLE);
    load_failed = true;
    return 0;
  }
  if (bits >= 16 && req.eight_bit) return convert_file(req, 'b', CONVERT_LOAD, 1, req.dither);
  return load_bmp(req);
}

int load_bmp(const char* path) { return load_bmp(request_for(path)); }

int load_bmp(const JobRequest& req) {
  BmpLoad load;
  return run_reader(req, BMP_STAGES, &load);
}

// ---------------------------------------------------------------- InputModule

namespace {

// The 16-, 24- and 32-bit reader's state. Uncompressed rows are read from where they lie
// in the file, one at a time; RLE24 rows, which have no fixed place, are
// decoded into a whole-image array first.
struct BmpInput {
  BmpHeader header;
  ImageArray* array = nullptr;
  uint32_t next_row = 0;
  SampleArray row_buffer = nullptr;  // one stored row
  MaskedPixels masked;               // 16- and 32-bit files
  SampleArray bgr_row = nullptr;     // their row as blue, green, red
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
  SampleArray strip = access_image_rows(*m->context, s->array, 3 * (height - 1 - s->next_row), false);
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
  const bool deep = s->header.hdr.cBitCount != 24;
  const size_t row_length = deep ? masked_row_length(s->header) : bgr_row_length(width);
  const uint32_t file_row = s->header.top_down ? s->next_row : height - 1 - s->next_row;
  const uint64_t at = s->header.data_offset + uint64_t{file_row} * row_length;
  ++s->next_row;
  uint8_t* buffer = s->row_buffer[0];
  if (m->source->read_padded_at(at, buffer, row_length, 0) > 0) {
    // Rows go out top first and the file ends at the top: this row and every
    // one above it are short.
    note_missing_rows(s->header.top_down ? height - s->next_row + 1 : s->next_row, height);
  }
  if (deep) {
    masked_row(s->masked, buffer, s->bgr_row[0], width);
    buffer = s->bgr_row[0];
  }
  split_bgr_row(buffer, width, rows);
}

// The same rows as they are stored (24-bit files): blue, green, red.
void bmp_read_bgr_row(InputModule* m, uint8_t* row) {
  BmpInput* s = bmp_state(m);
  const uint32_t width = static_cast<uint32_t>(m->image_width);
  const uint32_t height = static_cast<uint32_t>(m->image_height);
  if (s->next_row >= height) codec_error_exit(*m->context, "Bogus row request");
  const uint32_t file_row = s->header.top_down ? s->next_row : height - 1 - s->next_row;
  const uint64_t at = s->header.data_offset + uint64_t{file_row} * bgr_row_length(width);
  ++s->next_row;
  if (m->source->read_padded_at(at, row, size_t{3} * width, 0) > 0)
    note_missing_rows(s->header.top_down ? height - s->next_row + 1 : s->next_row, height);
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
  const uint32_t bits = h.hdr.cBitCount;
  if (bits != 16 && bits != 24 && bits != 32) codec_error_exit(ctx, MSG_UNRECOGNIZED);
  if (h.data_offset > m->source->size()) codec_error_exit(ctx, MSG_READ_ERROR);
  const bool rle = h.compression == BI_RLE24;
  // Everything the load holds besides the 8-bit picture: a row buffer, and
  // for RLE24 the whole-image array.
  const uint64_t copies = rle ? uint64_t{3} * width * height : 0;
  const uint64_t rows = bits == 24 ? bgr_row_length(width) : masked_row_length(h) + 3 * uint64_t{width};
  const SizeVerdict verdict = check_picture_size(width, height, 8, rows + 4 * MASKED_TABLE_ENTRIES, copies);
  if (verdict != SIZE_OK) codec_error_exit(ctx, picture_size_message(verdict, MSG_LOAD_NO_MEMORY));
  m->image_width = static_cast<int32_t>(width);
  m->image_height = static_cast<int32_t>(height);
  m->components = 3;
  m->color_space = COLOR_RGB;
  m->precision = 8;
  s->next_row = 0;
  if (bits != 24) {
    s->row_buffer = alloc_sample_rows(ctx, masked_row_length(h), 1);
    s->bgr_row = alloc_sample_rows(ctx, 3 * size_t{width}, 1);
    uint32_t* table =
        masked_table_pays(h) ? static_cast<uint32_t*>(codec_alloc_small(ctx, 4 * MASKED_TABLE_ENTRIES)) : nullptr;
    const uint64_t held = m->source->size() - h.data_offset;
    const uint64_t data = std::min<uint64_t>(held, masked_row_length(h) * uint64_t{height});
    masked_setup(s->masked, h, table, h.maybe_alpha && fourth_bytes_used(*m->source, h, data));
    m->read_row = bmp_read_row_in_place;
    return;
  }
  s->row_buffer = alloc_sample_rows(ctx, bgr_row_length(width), 1);
  if (!rle) {
    m->read_row = bmp_read_row_in_place;
    m->read_bgr_row = bmp_read_bgr_row;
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
