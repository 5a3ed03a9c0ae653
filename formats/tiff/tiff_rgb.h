// Swapping the first and third byte of every 3-byte pixel: RGB file rows to
// the picture's BGR and back.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <tmmintrin.h>

// Four pixels per byte shuffle: 16 bytes are loaded and stored at every 12,
// the last four of a store being rewritten by the next one. Stops while six
// pixels are left, so no load or store passes the end; returns the pixels done.
__attribute__((target("ssse3"))) inline uint32_t swap_rgb_row_ssse3(const uint8_t* src,
                                                                    uint32_t count, uint8_t* dst) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
  uint32_t i = 0;
  for (; i + 6 <= count; i += 4, src += 12, dst += 12) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(v, order));
  }
  return i;
}
#endif

// count pixels from src to dst (distinct buffers of 3 * count bytes). With
// SSSE3 most of the row goes four pixels at a time; otherwise all but the last
// pixel move as one 4-byte load, byte swap and 4-byte store (its fourth byte
// is overwritten by the next pixel); the last goes byte by byte so neither
// buffer is touched past its end.
inline void swap_rgb_row(const uint8_t* src, uint32_t count, uint8_t* dst) {
  if (count == 0) return;
  uint32_t i = 0;
#if defined(__x86_64__)
  static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
  if (has_ssse3) {
    i = swap_rgb_row_ssse3(src, count, dst);
    src += 3 * static_cast<size_t>(i);
    dst += 3 * static_cast<size_t>(i);
  }
#endif
  for (; i + 1 < count; ++i, src += 3, dst += 3) {
    uint32_t v;
    std::memcpy(&v, src, 4);
    v = __builtin_bswap32(v) >> 8;  // little-endian: bytes s2 s1 s0 0
    std::memcpy(dst, &v, 4);
  }
  dst[0] = src[2];
  dst[1] = src[1];
  dst[2] = src[0];
}

