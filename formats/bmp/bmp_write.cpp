// BMP writer: the five save variants (Windows, Windows RLE, OS/2 1.x,
// OS/2 2.0, OS/2 2.0 RLE) and the RLE8 / RLE24 encoders.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/bmp/bmp.h"
#include "formats/format_table.h"
#include "picture/picture.h"
#include "codec/services.h"
#include "codec/source.h"

namespace {

// Output cursor that never writes past the end of its span.
struct Out {
  std::span<uint8_t> buf;
  size_t n = 0;
  void put(uint8_t v) {
    if (n < buf.size()) buf[n] = v;
    ++n;
  }
  void put(const uint8_t* p, size_t count) {
    if (n < buf.size()) std::memcpy(buf.data() + n, p, std::min(count, buf.size() - n));
    n += count;
  }
};

void le16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x & 0xFF));
  v.push_back(static_cast<uint8_t>((x >> 8) & 0xFF));
}
void le32(std::vector<uint8_t>& v, uint32_t x) {
  le16(v, x & 0xFFFF);
  le16(v, x >> 16);
}

}  // namespace

size_t count_equal_bytes(const uint8_t* pos, size_t limit) {
  if (limit == 0) return 0;
  size_t k = 1;
  while (k < limit && pos[k] == pos[0]) ++k;
  return k;
}

size_t count_equal_pixels(const uint8_t* pos, size_t limit) {
  const size_t pixels = limit / 3;
  if (pixels == 0) return 0;
  size_t k = 1;
  while (k < pixels && std::memcmp(pos + 3 * k, pos, 3) == 0) ++k;
  return k;
}

size_t rle_buffer_size(uint32_t rows, size_t row_bytes) {
  auto image = checked_size(rows, row_bytes);
  if (!image || *image > (SIZE_MAX - 2) / 2 - static_cast<size_t>(rows) * 2) return 0;
  return 2 * *image + 2 * static_cast<size_t>(rows) + 2;
}

namespace {

// One row of RLE8 (pixel_size 1, count bytes) or RLE24 (pixel_size 3, count
// pixels), ending with the end-of-row escape. Runs of two or more equal
// pixels are encoded; a literal grows until a run worth encoding starts
// after its last pixel (six equal bytes, or two equal pixels), its largest
// size (254 bytes, 85 pixels), or the row end.
void encode_rle_row(Out& out, const uint8_t* row, size_t count, size_t pixel_size) {
  const size_t max_literal = pixel_size == 1 ? 254 : 85;
  const size_t run_worth = pixel_size == 1 ? 6 : 2;
  auto px = [&](size_t x) { return row + pixel_size * x; };
  auto same = [&](size_t a, size_t b) {
    return pixel_size == 1 ? row[a] == row[b] : std::memcmp(px(a), px(b), 3) == 0;
  };
  auto equal_from = [&](size_t x) {
    return pixel_size == 1 ? count_equal_bytes(px(x), count - x) : count_equal_pixels(px(x), (count - x) * 3);
  };
  size_t i = 0;
  while (i < count) {
    if (i + 1 < count && same(i, i + 1)) {
      size_t k = 2;
      while (i + k < count && same(i, i + k) && k < 255) ++k;
      out.put(static_cast<uint8_t>(k));
      out.put(px(i), pixel_size);
      i += k;
      continue;
    }
    size_t k = 1;
    while (i + k < count && k < max_literal) {
      ++k;
      const size_t next = i + k;
      if (next >= count) break;
      if (same(next, next - 1) && equal_from(next) >= run_worth) break;
    }
    if (k <= 2) {
      // Literals of one or two pixels cost less as runs of one.
      for (size_t j = 0; j < k; ++j) {
        out.put(1);
        out.put(px(i + j), pixel_size);
      }
    } else {
      out.put(0);
      out.put(static_cast<uint8_t>(k));
      out.put(px(i), pixel_size * k);
      if ((pixel_size * k) & 1) out.put(0);
    }
    i += k;
  }
  out.put(0);
  out.put(0);
}

}  // namespace

size_t encode_rle8(uint32_t rows, uint32_t width, const uint8_t* pixels, std::span<uint8_t> out_span) {
  Out out{out_span};
  const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
  for (uint32_t y = 0; y < rows; ++y) encode_rle_row(out, pixels + static_cast<size_t>(y) * stride, width, 1);
  out.put(0);
  out.put(1);
  return out.n;
}

size_t encode_rle24(uint32_t rows, uint32_t width, const uint8_t* pixels, std::span<uint8_t> out_span) {
  Out out{out_span};
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  for (uint32_t y = 0; y < rows; ++y) encode_rle_row(out, pixels + static_cast<size_t>(y) * stride, width, 3);
  out.put(0);
  out.put(1);
  return out.n;
}

namespace {

constexpr const char* MSG_OPEN_FAILED = "Could not open output file!";
constexpr const char* MSG_TOO_LARGE = "Insufficient contiguous memory for buffer!";

// What one save writes: the variant's header and encoding, the picture's
// geometry and colour table, where the pixel data starts.
struct BmpLayout {
  uint32_t header_size = 40;  // 12 OS/2 1.x, 40 Windows, 64 OS/2 2.0
  bool encode = false;        // run-length rows (8- and 24-bit pictures only)
  uint32_t bits = 0, width = 0, height = 0, stride = 0;
  uint32_t colors = 0;  // colour table entries
  uint32_t entry_size = 4;
  uint32_t data_offset = 0;
  size_t data_size = 0;  // uncompressed rows; run-length data is patched in
};

// The layout of the variant, or null after the refusal's message.
bool plan_bmp_save(const SaveVariant* variant, BmpLayout& l) {
  if (!picture.info || !picture.pixels || picture.width == 0 || picture.height == 0) {
    worker_message_box(MSG_OPEN_FAILED, WORKER_ERROR_STYLE);
    return false;
  }
  const BITMAPINFOHEADER2& ph = picture.info->hdr;
  l.bits = ph.cBitCount;
  l.width = picture.width;
  l.height = picture.height;
  l.stride = picture.stride;
  if (variant && variant->bmp_header_size) l.header_size = variant->bmp_header_size;
  // Only 8- and 24-bit pictures have an RLE form; a pasted 1- or 4-bit
  // picture is written uncompressed.
  l.encode = variant && variant->compressed && (l.bits == 8 || l.bits == 24);
  if (l.encode && l.bits == 24 && variant->refuses_24_bit) {
    worker_message_box(variant->refuses_24_bit, WORKER_ERROR_STYLE);
    return false;
  }
  const bool os2_1x = l.header_size == 12;
  if (os2_1x && (l.width > 0xFFFF || l.height > 0xFFFF)) {
    // The 1.x header has 16-bit sizes; a larger picture would be cut.
    worker_message_box("Picture too large for an OS/2 1.x BMP file", WORKER_ERROR_STYLE);
    return false;
  }
  // Colour table: cclrUsed entries (or 256), never more than the palette has.
  if (l.bits <= 8) {
    l.colors = ph.cclrUsed ? ph.cclrUsed : (l.bits == 8 ? 256u : (1u << l.bits));
    l.colors = std::min<uint32_t>(l.colors, 256);
  }
  l.entry_size = os2_1x ? 3 : 4;
  l.data_offset = 14 + l.header_size + l.colors * l.entry_size;
  auto image = checked_size(l.height, l.stride);
  if (!image || *image > UINT32_MAX - l.data_offset) {
    worker_message_box(MSG_TOO_LARGE, WORKER_ERROR_STYLE);
    return false;
  }
  l.data_size = *image;
  return true;
}

// File header, information header and colour table, field by field.
std::vector<uint8_t> bmp_head(const BmpLayout& l) {
  const BITMAPINFOHEADER2& ph = picture.info->hdr;
  std::vector<uint8_t> head;
  head.reserve(l.data_offset);
  head.push_back('B');
  head.push_back('M');
  le32(head, l.data_offset + static_cast<uint32_t>(l.data_size));  // RLE: patched later
  le16(head, 0);
  le16(head, 0);
  le32(head, l.data_offset);
  le32(head, l.header_size);
  if (l.header_size == 12) {
    le16(head, l.width & 0xFFFF);
    le16(head, l.height & 0xFFFF);
    le16(head, 1);
    le16(head, l.bits);
  } else {
    le32(head, l.width);
    le32(head, l.height);
    le16(head, 1);
    le16(head, l.bits);
    le32(head, l.encode ? (l.bits == 8 ? 1u : 4u) : ph.ulCompression);
    le32(head, static_cast<uint32_t>(l.data_size));
    le32(head, ph.cxResolution);
    le32(head, ph.cyResolution);
    // A 24-bit file has no colour table: whatever count a loaded file
    // claimed is not written on.
    le32(head, l.bits <= 8 ? std::min<uint32_t>(ph.cclrUsed, 256) : 0);
    le32(head, ph.cclrImportant);
    if (l.header_size == 64) {
      le16(head, ph.usUnits);
      le16(head, ph.usReserved);
      le16(head, ph.usRecording);
      le16(head, ph.usRendering);
      le32(head, ph.cSize1);
      le32(head, ph.cSize2);
      le32(head, ph.ulColorEncoding);
      le32(head, ph.ulIdentifier);
    }
  }
  for (uint32_t i = 0; i < l.colors; ++i) {
    const RGB2& e = picture.info->argbColor[i];
    head.push_back(e.bBlue);
    head.push_back(e.bGreen);
    head.push_back(e.bRed);
    if (l.entry_size == 4) head.push_back(0);
  }
  return head;
}

enum RowsResult { ROWS_WRITTEN, ROWS_FAILED, ROWS_STOPPED };

// Rows as they are stored, in blocks of about a megabyte, with a cancel
// check between.
RowsResult write_plain_rows(const BmpLayout& l, FILE* f) {
  const uint32_t block = std::max<uint32_t>(1, (1u << 20) / std::max<uint32_t>(l.stride, 1));
  for (uint32_t y = 0; y < l.height; y += block) {
    const uint32_t n = std::min(block, l.height - y);
    const size_t bytes = static_cast<size_t>(n) * l.stride;
    if (std::fwrite(picture.pixels + static_cast<size_t>(y) * l.stride, 1, bytes, f) != bytes) return ROWS_FAILED;
    if (cancel_requested()) return ROWS_STOPPED;
  }
  return ROWS_WRITTEN;
}

// Run-length rows, encoded and written one at a time; the data size and
// the file size go into the header afterwards.
RowsResult write_rle_rows(const BmpLayout& l, FILE* f) {
  std::vector<uint8_t> row_buffer(rle_buffer_size(1, l.stride));
  size_t written = 0;
  for (uint32_t y = 0; y < l.height; ++y) {
    Out out{row_buffer};
    // A row's pad bytes are not pixels: other readers take every encoded
    // byte as one and go wrong from the first padded row on.
    encode_rle_row(out, picture.pixels + static_cast<size_t>(y) * l.stride, l.width, l.bits == 8 ? 1 : 3);
    if (y + 1 == l.height) {
      out.put(0);
      out.put(1);
    }
    if (std::fwrite(row_buffer.data(), 1, out.n, f) != out.n) return ROWS_FAILED;
    written += out.n;
    if (written > UINT32_MAX - l.data_offset) {
      worker_message_box(MSG_TOO_LARGE, WORKER_ERROR_STYLE);
      return ROWS_STOPPED;
    }
    if (cancel_requested()) return ROWS_STOPPED;
  }
  uint8_t size_field[4];
  auto patch = [&](long at, uint32_t v) {
    for (int k = 0; k < 4; ++k) size_field[k] = static_cast<uint8_t>(v >> (8 * k));
    return std::fseek(f, at, SEEK_SET) == 0 && std::fwrite(size_field, 1, 4, f) == 4;
  };
  const bool patched = patch(2, l.data_offset + static_cast<uint32_t>(written)) &&
                       (l.header_size == 12 || patch(34, static_cast<uint32_t>(written)));
  return patched ? ROWS_WRITTEN : ROWS_FAILED;
}

}  // namespace

int save_bmp(const JobRequest& req) {
  BmpLayout layout;
  if (!plan_bmp_save(find_save_variant(req.format), layout)) return 0;
  const std::vector<uint8_t> head = bmp_head(layout);
  FileHandle f = open_destination(req);
  if (!f) {
    worker_error_box(MSG_OPEN_FAILED, errno);
    return 0;
  }
  RowsResult rows = ROWS_FAILED;
  if (std::fwrite(head.data(), 1, head.size(), f.get()) == head.size())
    rows = layout.encode ? write_rle_rows(layout, f.get()) : write_plain_rows(layout, f.get());
  if (rows == ROWS_STOPPED) return 0;
  // A full disk may only show when the buffer is flushed: check that too.
  bool ok = rows == ROWS_WRITTEN && std::fflush(f.get()) == 0 && !std::ferror(f.get());
  if (std::fclose(f.release()) != 0) ok = false;
  if (!ok) {
    worker_error_box(MSG_OUTPUT_WRITE_ERROR, errno);
    return 0;
  }
  report_percent(100);
  return 1;
}

int save_bmp(const char* path, uint16_t variant) {
  JobRequest req = request_for(path);
  req.format = variant;
  return save_bmp(req);
}
