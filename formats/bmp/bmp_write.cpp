// BMP writer: the five save variants (Windows, Windows RLE, OS/2 1.x,
// OS/2 2.0, OS/2 2.0 RLE) and the RLE8 / RLE24 encoders.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/bmp/bmp.h"
#include "picture/picture.h"
#include "codec/services.h"

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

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

size_t encode_rle8(uint32_t rows, uint32_t row_length, const uint8_t* pixels,
                   std::span<uint8_t> out_span) {
  Out out{out_span};
  const size_t L = row_length;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * L;
    size_t i = 0;
    while (i < L) {
      const uint8_t c = row[i];
      if (i + 1 < L && row[i + 1] == c) {
        size_t k = 2;
        while (i + k < L && row[i + k] == c && k < 255) ++k;
        out.put(static_cast<uint8_t>(k));
        out.put(c);
        i += k;
        continue;
      }
      // Literal: grows until six equal bytes start after its last byte,
      // 254 bytes, or the row end.
      size_t k = 1;
      while (i + k < L && k < 254) {
        ++k;
        const size_t next = i + k;
        if (next >= L) break;
        if (row[next] == row[next - 1] && count_equal_bytes(row + next, L - next) > 5) break;
      }
      if (k == 1) {
        out.put(1);
        out.put(row[i]);
      } else if (k == 2) {
        out.put(1);
        out.put(row[i]);
        out.put(1);
        out.put(row[i + 1]);
      } else {
        out.put(0);
        out.put(static_cast<uint8_t>(k));
        out.put(row + i, k);
        if (k & 1) out.put(0);
      }
      i += k;
    }
    out.put(0);
    out.put(0);
  }
  out.put(0);
  out.put(1);
  return out.n;
}

size_t encode_rle24(uint32_t rows, uint32_t width, const uint8_t* pixels,
                    std::span<uint8_t> out_span) {
  Out out{out_span};
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  const size_t W = width;
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
    auto px = [row](size_t x) { return row + 3 * x; };
    auto same = [&](size_t a, size_t b) { return std::memcmp(px(a), px(b), 3) == 0; };
    size_t i = 0;
    while (i < W) {
      if (i + 1 < W && same(i, i + 1)) {
        size_t k = 2;
        while (i + k < W && same(i, i + k) && k < 255) ++k;
        out.put(static_cast<uint8_t>(k));
        out.put(px(i), 3);
        i += k;
        continue;
      }
      size_t k = 1;
      while (i + k < W && k < 85) {
        ++k;
        const size_t next = i + k;
        if (next >= W) break;
        if (same(next, next - 1) && count_equal_pixels(px(next), (W - next) * 3) >= 2) break;
      }
      if (k == 1) {
        out.put(1);
        out.put(px(i), 3);
      } else if (k == 2) {
        out.put(1);
        out.put(px(i), 3);
        out.put(1);
        out.put(px(i + 1), 3);
      } else {
        out.put(0);
        out.put(static_cast<uint8_t>(k));
        out.put(px(i), 3 * k);
        if ((3 * k) & 1) out.put(0);
      }
      i += k;
    }
    out.put(0);
    out.put(0);
  }
  out.put(0);
  out.put(1);
  return out.n;
}

int save_bmp(const char* path, int os2_1x, int os2_2, int rle) {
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
  std::unique_ptr<uint8_t, FreeDeleter> encoded;
  const uint8_t* data = picture.pixels;
  size_t data_size = *image;
  if (encode) {
    size_t capacity = rle_buffer_size(height, stride);
    encoded.reset(static_cast<uint8_t*>(capacity ? checked_alloc(capacity) : nullptr));
    if (!encoded) {
      worker_message_box("Insufficient contiguous memory for buffer!", WORKER_ERROR_STYLE);
      return 0;
    }
    std::span<uint8_t> out(encoded.get(), capacity);
    data_size = bits == 8 ? encode_rle8(height, stride, picture.pixels, out)
                          : encode_rle24(height, width, picture.pixels, out);
    data = encoded.get();
    if (data_size > UINT32_MAX - data_offset) {
      worker_message_box("Insufficient contiguous memory for buffer!", WORKER_ERROR_STYLE);
      return 0;
    }
  }

  std::vector<uint8_t> head;
  head.reserve(data_offset);
  head.push_back('B');
  head.push_back('M');
  le32(head, data_offset + static_cast<uint32_t>(data_size));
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
    le32(head, bits <= 8 ? std::min<uint32_t>(ph.cclrUsed, 256) : ph.cclrUsed);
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

  FILE* f = std::fopen(path, "wb");
  if (!f) {
    worker_message_box("Could not open output file!", WORKER_ERROR_STYLE);
    return 0;
  }
  std::fwrite(head.data(), 1, head.size(), f);
  size_t written = std::fwrite(data, 1, data_size, f);
  // A full disk may only show when the buffer is flushed: check that too.
  bool ok = written == data_size && std::fflush(f) == 0 && !std::ferror(f);
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    worker_message_box("Output file write error", WORKER_ERROR_STYLE);
    return 0;
  }
  report_percent(100);
  return 1;
}

int save_bmp(const JobRequest& req, int os2_1x, int os2_2, int rle) {
  return save_bmp(req.path.c_str(), os2_1x, os2_2, rle);
}
