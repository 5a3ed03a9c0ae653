// Rotate, the flips and Resize on the picture, with their commands, and the
// steps every edit shares: installing a new buffer and showing the result.
#include <cstdlib>

#include "edit/edit.h"
#include "edit/edit_internal.h"
#include "edit/pixels.h"
#include "picture/memory.h"
#include "picture/picture.h"
#include "picture/size_policy.h"
#include "platform/core/gpi.h"
#include "shell/display.h"
#include "shell/main_window.h"
#include "work/worker.h"

namespace {

// Carries out the geometric edits on the global picture and keeps its buffer, sizes and header in
// step. Rotate and Resize compute into a fresh buffer from new_pixels, so a failed allocation
// leaves the picture as it was. The result goes through install_picture_pixels, which depends on
// release_picture_buffer for the ownership rule. Flips work in place and keep the buffer. The
// commands then clear the selection, whose coordinates belong to the old picture, and refresh the
// display bitmap before repainting.
uint32_t picture_bits() { return picture.info ? picture.info->hdr.cBitCount : 0; }

// A buffer for `height` rows of `stride` bytes of a picture the size policy
// admits, or null.
uint8_t* new_pixels(uint32_t width, uint32_t height, uint32_t stride, uint32_t bits) {
  // A zero stride is refused before the size policy is asked; if checked_size yields no byte
  // count, nothing is allocated.
  if (stride == 0 || check_picture_size(width, height, bits) == SIZE_TOO_LARGE) return nullptr;
  auto bytes = checked_size(stride, height);
  return bytes ? static_cast<uint8_t*>(checked_alloc(*bytes)) : nullptr;
}

}  // namespace

void edit_error_box(HWND owner, const char* text) {
  WinMessageBox(HWND_DESKTOP, owner, text, PROGRAM_TITLE, 0, MB_OK | MB_ICONHAND | MB_MOVEABLE);
}

void release_picture_buffer(uint8_t* pixels) {
  // A buffer other than picture.pixels is freed regardless of the flag, because pixels_owned
  // speaks for the current buffer alone.
  if (pixels && (pixels != picture.pixels || picture.pixels_owned)) std::free(pixels);
}

void install_picture_pixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) {
  // Has to run before the assignments below, while pixels_owned still describes the old buffer.
  // The new buffer must therefore not be the current one.
  release_picture_buffer(picture.pixels);
  picture.pixels = pixels;
  picture.pixels_owned = true;
  picture.width = width;
  picture.height = height;
  picture.stride = stride;
  BITMAPINFOHEADER2& h = picture.info->hdr;
  h.cx = width;
  h.cy = height;
  // The size policy keeps every picture far below 4 GiB.
  h.cbImage = static_cast<ULONG>(uint64_t{height} * stride);
}

void show_changed_picture(HWND client) {
  release_display_bitmap(window_hab, client, display_bitmap);
  build_display_bitmap(window_hab, client, display_bitmap);
  WinInvalidateRect(client, nullptr, FALSE);
}

void show_resized_picture(HWND client) {
  release_display_bitmap(window_hab, client, display_bitmap);
  build_display_bitmap(window_hab, client, display_bitmap);
  update_title(frame_window);
  fit_window(client);
  WinInvalidateRect(client, nullptr, FALSE);
}

// Works on the caller's variables and leaves the fields of picture alone, so on success the caller
// still has to install the result.
int rotate_picture(uint8_t*& pixels, uint32_t& width, uint32_t& height, uint32_t& stride, uint32_t bit_count) {
  const uint32_t bpp = pixel_bytes(bit_count);
  // The old height becomes the new row length: a 300 x 200 picture gets rows of 200 pixels, 300 of
  // them.
  const uint32_t new_stride = picture_stride(height, bit_count);
  uint8_t* rotated = bpp ? new_pixels(height, width, new_stride, bit_count) : nullptr;
  if (!rotated) {
    edit_error_box(client_window, "Not enough memory to rotate!");
    return 0;
  }
  rotate_pixels(pixels, width, height, stride, bpp, rotated, new_stride);
  // The source must stay alive until rotate_pixels is done. If it is picture.pixels, that field
  // dangles from here until the caller replaces it.
  release_picture_buffer(pixels);
  pixels = rotated;
  std::swap(width, height);
  stride = new_stride;
  return 1;
}

void flip_picture(uint8_t* pixels, const BITMAPINFOHEADER2& header, uint32_t width, uint32_t height,
                  uint32_t stride, bool vertical) {
  const uint32_t bpp = pixel_bytes(header.cBitCount);
  if (!pixels || !bpp) return;
  if (vertical) flip_pixels_vertical(pixels, width, height, stride, bpp);
  else flip_pixels_horizontal(pixels, width, height, stride, bpp);
}

// Leaves the display bitmap and title to the caller.
int resize_picture(HWND owner, uint32_t width, uint32_t height) {
  const uint32_t bits = picture_bits(), bpp = pixel_bytes(bits);
  const uint32_t stride = picture_stride(width, bits);
  uint8_t* resized = bpp && width && height ? new_pixels(width, height, stride, bits) : nullptr;
  // One source column index per output column, shared by all rows, so the division is done once
  // per column.
  auto* columns = resized ? static_cast<uint32_t*>(checked_alloc(size_t{width} * sizeof(uint32_t))) : nullptr;
  if (!resized || !columns) {
    edit_error_box(owner, "Insufficient Memory To Resize Image");
    // resized may be valid here when just the column table failed; free accepts null in the other
    // case.
    std::free(resized);
    return 0;
  }
  WinSetPointer(HWND_DESKTOP, wait_pointer);
  fill_column_table(columns, picture.width, width);
  resize_pixels(picture.pixels, picture.height, picture.stride, bpp, resized, width, height, stride, columns);
  std::free(columns);
  // Comes after resampling because it releases the source buffer and overwrites the old width and
  // height read above.
  install_picture_pixels(resized, width, height, stride);
  reset_scroll_positions();
  WinSetPointer(HWND_DESKTOP, arrow_pointer);
  return 1;
}

void rotate_command(HWND client) {
  WinSetPointer(HWND_DESKTOP, wait_pointer);
  uint8_t* pixels = picture.pixels;
  uint32_t width = picture.width, height = picture.height, stride = picture.stride;
  if (pixels && rotate_picture(pixels, width, height, stride, picture_bits())) {
    clear_selection();
    // The old buffer is gone: the new one is the picture's from here on.
    picture.pixels = nullptr;
    install_picture_pixels(pixels, width, height, stride);
    show_resized_picture(client);
  }
  WinSetPointer(HWND_DESKTOP, arrow_pointer);
}

void flip_command(HWND client, bool vertical) {
  WinSetPointer(HWND_DESKTOP, wait_pointer);
  flip_picture(picture.pixels, picture.info->hdr, picture.width, picture.height, picture.stride, vertical);
  clear_selection();
  // A flip keeps the size, so the existing bitmap can take the new bits. Without a memory PS or
  // bitmap it is built from scratch.
  if (display_bitmap.memory_ps && display_bitmap.bitmap) {
    GpiSetBitmapBits(display_bitmap.memory_ps, 0, static_cast<LONG>(picture.height), picture.pixels, picture.info);
  } else {
    release_display_bitmap(window_hab, client, display_bitmap);
    build_display_bitmap(window_hab, client, display_bitmap);
  }
  WinSetPointer(HWND_DESKTOP, arrow_pointer);
  WinInvalidateRect(client, nullptr, FALSE);
}

void crop_command(HWND client) {
  // On 0 the user has already been told, and the selection stays for another try.
  if (!crop_picture()) return;
  // Cleared after the crop, since crop_picture reads crop_rect.
  clear_selection();
  show_resized_picture(client);
}
