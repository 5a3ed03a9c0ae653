// Rotate, flip, resize, crop and grayscale on row buffers; large pictures
// are split by rows over a few threads (every output byte is computed the
// same way whichever thread writes it).
#include "edit/pixels.h"

#include <algorithm>
#include <cstring>

#include "picture/rows.h"

namespace {

// Moves pixels between row buffers that the caller has allocated and sized; nothing here allocates
// or checks bounds. The larger operations hand split_rows a row count, a byte total and a lambda
// that handles the rows from first up to last. Those lambdas pick a template for 3-byte or 1-byte
// pixels, so the copy size is a compile-time constant. Ranges can run on different threads, so a
// range must not depend on output rows of another one. Operations that write a new buffer also
// zero the padding at the row ends.
uint8_t* row_at(uint8_t* base, uint32_t row, uint32_t stride) { return base + static_cast<size_t>(row) * stride; }
const uint8_t* row_at(const uint8_t* base, uint32_t row, uint32_t stride) {
  return base + static_cast<size_t>(row) * stride;
}

void zero_padding(uint8_t* row, size_t used, uint32_t stride) {
  if (used < stride) std::memset(row + used, 0, stride - used);
}

// Square tiles of the source, so the rows a tile reads stay in the cache
// while its columns are written out.
constexpr uint32_t kTile = 64;

// Source pixel (x, y) goes to output row w - 1 - x, column y. With w = 3 and h = 2, pixel (0, 0)
// lands in row 2, column 0, and (2, 1) in row 0, column 1. As rows run from the bottom up, this
// turns the picture clockwise.
template <uint32_t BPP>
void rotate_columns(const uint8_t* src, uint32_t w, uint32_t h, uint32_t src_stride, uint8_t* dst,
                    uint32_t dst_stride, uint32_t x_first, uint32_t x_last) {
  for (uint32_t x0 = x_first; x0 < x_last; x0 += kTile) {
    const uint32_t x1 = std::min(x0 + kTile, x_last);
    for (uint32_t y0 = 0; y0 < h; y0 += kTile) {
      const uint32_t y1 = std::min(y0 + kTile, h);
      for (uint32_t x = x0; x < x1; ++x) {
        uint8_t* out = row_at(dst, w - 1 - x, dst_stride) + size_t{y0} * BPP;
        const uint8_t* in = src + size_t{x} * BPP + static_cast<size_t>(y0) * src_stride;
        for (uint32_t y = y0; y < y1; ++y, in += src_stride, out += BPP) std::memcpy(out, in, BPP);
      }
    }
    // Done after the y tiles, when the output rows of this x tile are complete.
    for (uint32_t x = x0; x < x1; ++x)
      zero_padding(row_at(dst, w - 1 - x, dst_stride), size_t{h} * BPP, dst_stride);
  }
}

template <uint32_t BPP>
void mirror_rows(uint8_t* pixels, uint32_t w, uint32_t stride, uint32_t first, uint32_t last) {
  for (uint32_t r = first; r < last; ++r) {
    uint8_t* lo = row_at(pixels, r, stride);
    uint8_t* hi = lo + size_t{w - 1} * BPP;
    // Swaps pairs from both ends inward: w = 5 swaps 0 with 4 and 1 with 3, and pixel 2 stays.
    for (uint32_t j = 0; j < w / 2; ++j, lo += BPP, hi -= BPP) {
      uint8_t t[BPP];
      std::memcpy(t, lo, BPP);
      std::memcpy(lo, hi, BPP);
      std::memcpy(hi, t, BPP);
    }
  }
}

template <uint32_t BPP>
void resample_row(const uint8_t* in, uint8_t* out, uint32_t new_w, const uint32_t* columns, size_t in_bytes) {
  uint32_t k = 0;
  if constexpr (BPP == 3) {
    // Four bytes at a time, the fourth overwritten by the next pixel: while
    // both the source pixel and the next output pixel lie inside their rows.
    const uint64_t safe_in = in_bytes >= 4 ? in_bytes - 4 : 0;
    // in_bytes is the full stride, so padding may be read. With a stride of 12, safe_in is 8:
    // columns 0 to 2 start at byte 6 or before and qualify, column 3 starts at 9 and does not. The
    // last output pixel is left out because its fourth byte would fall past the pixels.
    for (; k + 1 < new_w && size_t{columns[k]} * 3 <= safe_in; ++k, out += 3) {
      uint32_t v;
      std::memcpy(&v, in + size_t{columns[k]} * 3, 4);
      std::memcpy(out, &v, 4);
    }
  }
  // Finishes what the fast loop left, and does the whole row for 1-byte pixels.
  for (; k < new_w; ++k, out += BPP) std::memcpy(out, in + size_t{columns[k]} * BPP, BPP);
}

// The product is 64-bit so it cannot wrap. For j < new_h the result stays below h: h = 100, new_h
// = 250, j = 7 gives 700 / 250 = 2.
uint32_t source_row(uint32_t j, uint32_t h, uint32_t new_h) {
  return static_cast<uint32_t>(uint64_t{j} * h / new_h);
}

}  // namespace

void rotate_pixels(const uint8_t* src, uint32_t w, uint32_t h, uint32_t src_stride, uint32_t bpp, uint8_t* dst,
                   uint32_t dst_stride) {
  const uint64_t bytes = uint64_t{w} * h * bpp;
  // Splits by source columns, since one column fills one output row and threads then write
  // separate rows.
  split_rows(w, bytes, [=](uint32_t first, uint32_t last) {
    if (bpp == 3) rotate_columns<3>(src, w, h, src_stride, dst, dst_stride, first, last);
    else rotate_columns<1>(src, w, h, src_stride, dst, dst_stride, first, last);
  });
}

void flip_pixels_horizontal(uint8_t* pixels, uint32_t w, uint32_t h, uint32_t stride, uint32_t bpp) {
  // Nothing to swap, and with w = 0 the w - 1 in mirror_rows would wrap.
  if (w < 2) return;
  split_rows(h, uint64_t{w} * h * bpp, [=](uint32_t first, uint32_t last) {
    if (bpp == 3) mirror_rows<3>(pixels, w, stride, first, last);
    else mirror_rows<1>(pixels, w, stride, first, last);
  });
}

void flip_pixels_vertical(uint8_t* pixels, uint32_t w, uint32_t h, uint32_t stride, uint32_t bpp) {
  const size_t row_bytes = size_t{w} * bpp;
  // Half the rows are enough, as j is exchanged with h - 1 - j; the middle row of an odd height
  // stays. Padding is not swapped.
  split_rows(h / 2, uint64_t{row_bytes} * h, [=](uint32_t first, uint32_t last) {
    for (uint32_t j = first; j < last; ++j) {
      uint8_t* a = row_at(pixels, j, stride);
      std::swap_ranges(a, a + row_bytes, row_at(pixels, h - 1 - j, stride));
    }
  });
}

void fill_column_table(uint32_t* columns, uint32_t w, uint32_t new_w) {
  // k * w / new_w as a running sum, so no product can overflow.
  uint64_t sum = 0;
  // For w = 5 and new_w = 3 the sums 0, 5, 10 give columns 0, 1, 3. Entries never decrease and
  // stay below w.
  for (uint32_t k = 0; k < new_w; ++k, sum += w) columns[k] = static_cast<uint32_t>(sum / new_w);
}

void resize_pixels(const uint8_t* src, uint32_t h, uint32_t src_stride, uint32_t bpp, uint8_t* dst, uint32_t new_w,
                   uint32_t new_h, uint32_t dst_stride, const uint32_t* columns) {
  const size_t row_bytes = size_t{new_w} * bpp;
  split_rows(new_h, uint64_t{row_bytes} * new_h, [=](uint32_t first, uint32_t last) {
    for (uint32_t j = first; j < last; ++j) {
      uint8_t* out = row_at(dst, j, dst_stride);
      const uint32_t from = source_row(j, h, new_h);
      // The first row of a range is resampled even if it repeats, because the row before it
      // belongs to another range and may not be written yet. For h = 2 and new_h = 4 the source
      // rows are 0, 0, 1, 1. The copy takes the whole stride, zeroed padding included.
      if (j > first && source_row(j - 1, h, new_h) == from) {
        // An enlarged row repeats the one before it.
        std::memcpy(out, out - dst_stride, dst_stride);
        continue;
      }
      const uint8_t* in = row_at(src, from, src_stride);
      if (bpp == 3) resample_row<3>(in, out, new_w, columns, src_stride);
      else resample_row<1>(in, out, new_w, columns, src_stride);
      zero_padding(out, row_bytes, dst_stride);
    }
  });
}

// bottom and left count from the first row and column in memory; the caller keeps the box inside
// the source and dst separate from it.
void crop_pixels(const uint8_t* src, uint32_t src_stride, uint32_t bpp, uint32_t left, uint32_t bottom, uint32_t w,
                 uint32_t h, uint8_t* dst, uint32_t dst_stride) {
  const size_t row_bytes = size_t{w} * bpp;
  for (uint32_t i = 0; i < h; ++i) {
    uint8_t* out = row_at(dst, i, dst_stride);
    std::memcpy(out, row_at(src, bottom + i, src_stride) + size_t{left} * bpp, row_bytes);
    zero_padding(out, row_bytes, dst_stride);
  }
}

void grayscale_pixels(uint8_t* pixels, uint32_t w, uint32_t h, uint32_t stride) {
  split_rows(h, uint64_t{w} * h * 3, [=](uint32_t first, uint32_t last) {
    for (uint32_t r = first; r < last; ++r) {
      uint8_t* p = row_at(pixels, r, stride);
      // Bytes lie blue, green, red, hence the reversed arguments; luminance is computed before any
      // of the three is overwritten.
      for (uint32_t x = 0; x < w; ++x, p += 3) p[0] = p[1] = p[2] = luminance(p[2], p[1], p[0]);
    }
  });
}
