// The picture size policy.
#include "picture/size_policy.h"

#include "platform/core/pm.h"

#ifdef LUMIVU_FUZZ_LIMITS
uint64_t picture_max_pixels = uint64_t{1} << 12;
#else
uint64_t picture_max_pixels = uint64_t{1} << 28;
#endif

uint64_t load_max_working_bytes = uint64_t{1} << 28;

SizeVerdict check_picture_size(uint64_t width, uint64_t height, uint32_t bit_count, uint64_t working_bytes,
                               uint64_t copy_bytes) {
  uint64_t pixels;
  if (width == 0 || height == 0) return SIZE_OK;  // the reader refuses these with its own text
  if (__builtin_mul_overflow(width, height, &pixels) || pixels > picture_max_pixels) return SIZE_TOO_LARGE;
  if (working_bytes > load_max_working_bytes) return SIZE_TOO_LARGE;
  const uint64_t bytes_per_pixel = bit_count > 8 ? 3 : 1;
  // Rows are padded to 4 bytes; a width within the cap keeps this in range.
  uint64_t stride = (width * bytes_per_pixel + 3) / 4 * 4;
  uint64_t total = stride * height;
  if (__builtin_add_overflow(total, working_bytes, &total) || __builtin_add_overflow(total, copy_bytes, &total))
    return SIZE_TOO_LARGE;
  if (total > query_available_memory()) return SIZE_NO_MEMORY;
  return SIZE_OK;
}
