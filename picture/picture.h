// The one in-memory picture: an OS/2 bitmap information block plus a buffer
// of bottom-up rows padded to 4 bytes, 8 bits (palette indexes) or 24 (BGR).
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/pm.h"

constexpr uint32_t COLORS_24_BIT = 16777216u;

struct Picture {
  BITMAPINFO2* info = nullptr;  // header + 256 palette entries; allocated at start-up
  uint8_t* pixels = nullptr;    // stride * height bytes, owned while pixels_owned
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;
  uint32_t color_count = 0;
  std::string display_name;
  bool picture_shown = false;
  bool is_grayscale = false;
  bool pixels_owned = true;
};

extern Picture picture;

// Bytes per stored row for a width and bit count; 0 when it would overflow.
uint32_t picture_stride(uint32_t width, uint32_t bit_count);

// Header set-up every producer of a new picture does before allocating pixels.
void set_picture_geometry(uint32_t width, uint32_t height, uint32_t bit_count);

// Allocates the pixel buffer for the current geometry (stride * height bytes).
// Fails (returns false, pixels stays null) when the size overflows or exceeds
// the memory the system has available, so a small file claiming a huge size
// cannot exhaust memory.
bool allocate_picture_pixels();

// Frees the pixel buffer if the picture owns it; pixels becomes null.
void free_picture_pixels();

// No picture: the pixels freed as free_picture_pixels does, the information
// block (header and palette) zero, no geometry, not grayscale. The name and
// whether a picture is shown are the caller's.
void clear_picture();

// Start of image row r counted from the top.
inline uint8_t* picture_row(uint32_t r) {
  return picture.pixels + static_cast<size_t>(picture.height - 1 - r) * picture.stride;
}
