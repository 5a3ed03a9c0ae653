// The current picture and the geometry set-up every producer performs.
#include "picture/picture.h"

#include <cstdlib>
#include <cstring>

#include "picture/memory.h"

// Holds the one global picture and takes it from empty to filled and back. A producer sets the
// geometry first, which needs picture.info allocated, then the pixels, sized from the stride and
// height stored there. Allocation overwrites the pixel pointer, so an owned buffer has to be freed
// before it.
Picture picture;

uint32_t picture_stride(uint32_t width, uint32_t bit_count) {
  uint64_t bits = static_cast<uint64_t>(bit_count) * width + 31;
  // Whole 32-bit words: width 5 at 24 bits gives 151 / 32 = 4 words, 16 bytes.
  uint64_t stride = bits / 32 * 4;
  return stride > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(stride);
}

void set_picture_geometry(uint32_t width, uint32_t height, uint32_t bit_count) {
  BITMAPINFOHEADER2& h = picture.info->hdr;
  std::memset(&h, 0, sizeof h);
  h.cbFix = sizeof(BITMAPINFOHEADER2);
  h.cx = width;
  h.cy = height;
  h.cBitCount = static_cast<USHORT>(bit_count);
  h.cPlanes = 1;
  h.ulCompression = 0;
  picture.stride = picture_stride(width, bit_count);
  auto image = checked_size(height, picture.stride);
  // An image size beyond 32 bits is stored as 0; allocation multiplies stride and height itself.
  h.cbImage = (image && *image <= 0xFFFFFFFFu) ? static_cast<ULONG>(*image) : 0;
  picture.width = width;
  picture.height = height;
  picture.color_count = bit_count >= 24 ? COLORS_24_BIT : (1u << bit_count);
}

bool allocate_picture_pixels() {
  picture.pixels = nullptr;
  if (picture.stride == 0 || picture.height == 0) return false;
  auto size = checked_size(picture.stride, picture.height);
  if (!size) return false;
  picture.pixels = static_cast<uint8_t*>(checked_alloc(*size));
  if (picture.pixels) picture.pixels_owned = true;
  return picture.pixels != nullptr;
}

void free_picture_pixels() {
  // A buffer the picture does not own is only forgotten.
  if (picture.pixels && picture.pixels_owned) std::free(picture.pixels);
  picture.pixels = nullptr;
}

void clear_picture() {
  free_picture_pixels();
  // The block is zeroed but stays allocated, ready for the next geometry.
  if (picture.info) std::memset(picture.info, 0, sizeof *picture.info);
  picture.width = picture.height = picture.stride = picture.color_count = 0;
  picture.is_grayscale = false;
}
