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
    return pixel_size == 1 ? count_equal_bytes(px(x), count - x)
                           : count_equal_pixels(px(x), (count - x) * 3);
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

size_t encode_rle8(uint32_t rows, uint32_t width, const uint8_t* pixels,
                   std::span<uint8_t> out_span) {
  Out out{out_span};
  const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
  for (uint32_t y = 0; y < rows; ++y)
    encode_rle_row(out, pixels + static_cast<size_t>(y) * stride, width, 1);
  out.put(0);
  out.put(1);
  return out.n;
}

size_t encode_rle24(uint32_t rows, uint32_t width, const uint8_t* pixels,
                    std::span<uint8_t> out_span) {
  Out out{out_span};
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  for (uint32_t y = 0; y < rows; ++y)
    encode_rle_row(out, pixels + static_cast<size_t>(y) * stride, width, 3);
  out.put(0);
  out.put(1);
  return out.n;
}

int save_bmp(const JobRequest& req, int os2_1x, int os2_2, int rle) {
  if (!picture.info || !picture.pixels || picture.width == 0 || picture.height == 0) {
    worker_message_box("Could not open output file!", WORKER_ERROR_STYLE);
    return 0;
  }
  const BITMAPINFOHEADER2& ph = picture.info->hdr;
  const uint32_t bits = ph.cBitCount;
  const uint32_t width = picture.width, height = picture.height, stride = picture.stride;
  // Only 8- and 24-bit pictures have an RLE form; a pasted 1- or 4-bit
  // picture is written uncompressed.
  const bool encode = rle && (bits == 8 || bits == 24);
  if (encode && bits == 24 && !os2_1x && !os2_2) {
    worker_message_box("24-bit Windows BMP files cannot be run-length encoded",
                       WORKER_ERROR_STYLE);
    return 0;
  }
  if (os2_1x && (width > 0xFFFF || height > 0xFFFF)) {
    // The 1.x header has 16-bit sizes; a larger picture would be cut.
    worker_message_box("Picture too large for an OS/2 1.x BMP file", WORKER_ERROR_STYLE);
    return 0;
  }
  // Colour table: cclrUsed entries (or 256), never more than the palette has.
  uint32_t colors = 0;
  if (bits <= 8) {
    colors = ph.cclrUsed ? ph.cclrUsed : (bits == 8 ? 256u : (1u << bits));
    colors = std::min<uint32_t>(colors, 256);
  }
  const uint32_t header_size = os2_1x ? 12 : (os2_2 ? 64 : 40);
  const uint32_t entry_size = os2_1x ? 3 : 4;
  const uint32_t data_offset = 14 + header_size + colors * entry_size;

  auto image = checked_size(height, stride);
  if (!image || *image > UINT32_MAX - data_offset) {
    worker_message_box("Insufficient contiguous memory for buffer!", WORKER_ERROR_STYLE);
    return 0;
  }
  // Encoded data is written row by row; its size goes into the header
  // afterwards, so no buffer of the whole encoded picture is needed.
  const size_t data_size = *image;
  std::vector<uint8_t> head;
  head.reserve(data_offset);
  head.push_back('B');
  head.push_back('M');
  le32(head, data_offset + static_cast<uint32_t>(data_size));  // RLE: patched below
  le16(head, 0);
  le16(head, 0);
  le32(head, data_offset);
  le32(head, header_size);
  if (os2_1x) {
    le16(head, width & 0xFFFF);
    le16(head, height & 0xFFFF);
    le16(head, 1);
    le16(head, bits);
  } else {
    le32(head, width);
    le32(head, height);
    le16(head, 1);
    le16(head, bits);
    le32(head, encode ? (bits == 8 ? 1u : 4u) : ph.ulCompression);
    le32(head, static_cast<uint32_t>(data_size));
    le32(head, ph.cxResolution);
    le32(head, ph.cyResolution);
    // A 24-bit file has no colour table: whatever count a loaded file
    // claimed is not written on.
    le32(head, bits <= 8 ? std::min<uint32_t>(ph.cclrUsed, 256) : 0);
    le32(head, ph.cclrImportant);
    if (os2_2) {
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
  for (uint32_t i = 0; i < colors; ++i) {
    const RGB2& e = picture.info->argbColor[i];
    head.push_back(e.bBlue);
    head.push_back(e.bGreen);
    head.push_back(e.bRed);
    if (!os2_1x) head.push_back(0);
  }

  FileHandle f = open_destination(req);
  if (!f) {
    worker_error_box("Could not open output file!", errno);
    return 0;
  }
  bool ok = std::fwrite(head.data(), 1, head.size(), f.get()) == head.size();
  size_t written = 0;
  if (encode) {
    std::vector<uint8_t> row_buffer(rle_buffer_size(1, stride));
    for (uint32_t y = 0; ok && y < height; ++y) {
      Out out{row_buffer};
      // A row's pad bytes are not pixels: other readers take every encoded
      // byte as one and go wrong from the first padded row on.
      encode_rle_row(out, picture.pixels + static_cast<size_t>(y) * stride, width,
                     bits == 8 ? 1 : 3);
      if (y + 1 == height) {
        out.put(0);
        out.put(1);
      }
      ok = std::fwrite(row_buffer.data(), 1, out.n, f.get()) == out.n;
      written += out.n;
      if (written > UINT32_MAX - data_offset) {
        worker_message_box("Insufficient contiguous memory for buffer!", WORKER_ERROR_STYLE);
        return 0;
      }
      if (cancel_requested()) return 0;
    }
    if (ok) {
      uint8_t size_fields[4];
      auto patch = [&](long at, uint32_t v) {
        for (int k = 0; k < 4; ++k) size_fields[k] = static_cast<uint8_t>(v >> (8 * k));
        return std::fseek(f.get(), at, SEEK_SET) == 0 &&
               std::fwrite(size_fields, 1, 4, f.get()) == 4;
      };
      ok = patch(2, data_offset + static_cast<uint32_t>(written)) &&
           (os2_1x || patch(34, static_cast<uint32_t>(written)));
    }
  } else {
    // Rows in blocks of about a megabyte, with a cancel check between.
    const uint32_t block = std::max<uint32_t>(1, (1u << 20) / std::max<uint32_t>(stride, 1));
    for (uint32_t y = 0; ok && y < height; y += block) {
      const uint32_t n = std::min(block, height - y);
      const size_t bytes = static_cast<size_t>(n) * stride;
      ok = std::fwrite(picture.pixels + static_cast<size_t>(y) * stride, 1, bytes, f.get()) == bytes;
      if (cancel_requested()) return 0;
    }
  }
  // A full disk may only show when the buffer is flushed: check that too.
  ok = ok && std::fflush(f.get()) == 0 && !std::ferror(f.get());
  if (std::fclose(f.release()) != 0) ok = false;
  if (!ok) {
    worker_error_box(MSG_OUTPUT_WRITE_ERROR, errno);
    return 0;
  }
  report_percent(100);
  return 1;
}

int save_bmp(const char* path, int os2_1x, int os2_2, int rle) {
  JobRequest req;
  req.path = path;
  return save_bmp(req, os2_1x, os2_2, rle);
}
