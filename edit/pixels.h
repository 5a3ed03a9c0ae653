// The geometric edits as plain operations on buffers of bottom-up rows
// (8-bit indexes or 24-bit blue-green-red pixels, rows padded to 4 bytes):
// what the commands run on the picture and the benchmarks time.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of a pixel for a bit count the edits handle (8 or 24), 0 otherwise.
inline uint32_t pixel_bytes(uint32_t bit_count) { return bit_count == 24 ? 3 : bit_count == 8 ? 1 : 0; }

// 90 degrees clockwise as seen on the screen: source (x, y) goes to new row
// w-1-x, column y. dst holds w rows of dst_stride bytes; its row padding is
// zeroed.
void rotate_pixels(const uint8_t* src, uint32_t w, uint32_t h, uint32_t src_stride, uint32_t bpp, uint8_t* dst,
                   uint32_t dst_stride);

// In place: pixel j with w-1-j in every row; row j with h-1-j, the pixel
// bytes only (row padding stays as it is).
void flip_pixels_horizontal(uint8_t* pixels, uint32_t w, uint32_t h, uint32_t stride, uint32_t bpp);
void flip_pixels_vertical(uint8_t* pixels, uint32_t w, uint32_t h, uint32_t stride, uint32_t bpp);

// Nearest-neighbour: new (k, j) from source (columns[k], j*h/new_h), the
// column table holding k*w/new_w. dst's row padding is zeroed.
void fill_column_table(uint32_t* columns, uint32_t w, uint32_t new_w);
void resize_pixels(const uint8_t* src, uint32_t h, uint32_t src_stride, uint32_t bpp, uint8_t* dst, uint32_t new_w,
                   uint32_t new_h, uint32_t dst_stride, const uint32_t* columns);

// Columns left .. left+w-1 of rows bottom .. bottom+h-1 into dst (h rows of
// dst_stride bytes, padding zeroed).
void crop_pixels(const uint8_t* src, uint32_t src_stride, uint32_t bpp, uint32_t left, uint32_t bottom, uint32_t w,
                 uint32_t h, uint8_t* dst, uint32_t dst_stride);

// Luminance (19596 R + 38470 G + 7472 B) >> 16 into all three bytes of every
// 24-bit pixel.
void grayscale_pixels(uint8_t* pixels, uint32_t w, uint32_t h, uint32_t stride);
inline uint8_t luminance(uint32_t r, uint32_t g, uint32_t b) {
  // The weights add up to 65538, so white stays 255 and nothing exceeds it.
  return static_cast<uint8_t>((19596 * r + 38470 * g + 7472 * b) >> 16);
}
