// What the editing files share: installing a new pixel buffer in the
// picture, showing a picture whose size changed, and the error box.
#pragma once

#include <cstdint>

#include "platform/core/pm.h"

// Makes `pixels` (height rows of stride bytes) the picture's own buffer,
// releasing the old one, and writes cx, cy and cbImage; cBitCount stays.
void install_picture_pixels(uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride);
// Releases a buffer that was the picture's, unless a slideshow entry owns it.
void release_picture_buffer(uint8_t* pixels);
// After a change of size: the display bitmap built again, the title, the
// frame fitted to the picture, the client repainted.
void show_resized_picture(HWND client);
// The display bitmap built again from the picture, the client repainted.
void show_changed_picture(HWND client);
// "LUMIVU" error box (OK, error icon, moveable).
void edit_error_box(HWND owner, const char* text);
