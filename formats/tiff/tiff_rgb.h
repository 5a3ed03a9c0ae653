// Swapping the first and third byte of every 3-byte pixel (RGB file rows to
// the picture's BGR and back), and interleaving separate planes into BGR.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <tmmintrin.h>

// Four pixels per byte shuffle: 16 bytes are loaded and stored at every 12,
// the last four of a store being rewritten by the next one. Stops while six
// pixels are left, so no load or store passes the end; returns the pixels done.
__attribute__((target("ssse3"))) inline uint32_t swap_rgb_row_ssse3(const uint8_t* src, uint32_t count,
                                                                    uint8_t* dst) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
  uint32_t i = 0;
  for (; i + 6 <= count; i += 4, src += 12, dst += 12) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(v, order));
  }
  return i;
}

// Byte j of the k-th 16 bytes of interleaved blue, green, red comes from
// byte (16k + j) / 3 of the plane (16k + j) % 3 names; -128 (0x80) zeroes it.
struct PlaneOrder {
  int8_t v[3][3][16];  // [output block][plane: blue, green, red][byte]
};
constexpr PlaneOrder make_plane_order() {
  PlaneOrder o{};
  for (int k = 0; k < 3; ++k)
    for (int plane = 0; plane < 3; ++plane)
      for (int j = 0; j < 16; ++j) {
        const int at = 16 * k + j;
        o.v[k][plane][j] = static_cast<int8_t>(at % 3 == plane ? at / 3 : -128);
      }
  return o;
}
constexpr PlaneOrder plane_order = make_plane_order();

// Sixteen pixels from three planes per step while sixteen are left; returns
// the pixels done.
__attribute__((target("ssse3"))) inline uint32_t interleave_bgr_ssse3(const uint8_t* r, const uint8_t* g,
                                                                      const uint8_t* b, uint32_t count,
                                                                      uint8_t* dst) {
  __m128i order[3][3];
  for (int k = 0; k < 3; ++k)
    for (int plane = 0; plane < 3; ++plane)
      order[k][plane] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane_order.v[k][plane]));
  uint32_t i = 0;
  for (; i + 16 <= count; i += 16, dst += 48) {
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i vg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
    const __m128i vr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
    for (int k = 0; k < 3; ++k) {
      const __m128i out =
          _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(vb, order[k][0]), _mm_shuffle_epi8(vg, order[k][1])),
                       _mm_shuffle_epi8(vr, order[k][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * k), out);
    }
  }
  return i;
}

inline bool cpu_has_ssse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

// count pixels of separate red, green and blue planes to blue, green, red.
inline void interleave_bgr(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint32_t count, uint8_t* dst) {
  uint32_t i = 0;
#if defined(__x86_64__)
  if (cpu_has_ssse3()) i = interleave_bgr_ssse3(r, g, b, count, dst);
#endif
  for (dst += 3 * static_cast<size_t>(i); i < count; ++i, dst += 3) {
    dst[0] = b[i];
    dst[1] = g[i];
    dst[2] = r[i];
  }
}

// count pixels from src to dst (distinct buffers of 3 * count bytes). With
// SSSE3 most of the row goes four pixels at a time; otherwise all but the last
// pixel move as one 4-byte load, byte swap and 4-byte store (its fourth byte
// is overwritten by the next pixel); the last goes byte by byte so neither
// buffer is touched past its end.
inline void swap_rgb_row(const uint8_t* src, uint32_t count, uint8_t* dst) {
  if (count == 0) return;
  uint32_t i = 0;
#if defined(__x86_64__)
  if (cpu_has_ssse3()) {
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
