// Swapping the first and third byte of every 3-byte pixel: RGB file rows to
// the picture's BGR and back.
#pragma once

#include <cstdint>
#include <cstring>

// count pixels from src to dst (distinct buffers of 3 * count bytes). All
// but the last pixel move as one 4-byte load, byte swap and 4-byte store
// (its fourth byte is overwritten by the next pixel); the last goes byte by
// byte so neither buffer is touched past its end.
inline void swap_rgb_row(const uint8_t* src, uint32_t count, uint8_t* dst) {
  if (count == 0) return;
  uint32_t i = 0;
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

// The same within one buffer.
inline void swap_rgb_in_place(uint8_t* p, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i, p += 3) {
    const uint8_t first = p[0];
    p[0] = p[2];
    p[2] = first;
  }
}
