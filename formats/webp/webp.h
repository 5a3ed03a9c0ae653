// WebP reader and writer on libwebp: load_webp into the Picture, the reader
// as a row module for batch compression, and save_webp of the Picture.
#pragma once

#include <cstdint>

#include "codec/request.h"

struct InputModule;

// Lossy and lossless files, and the first frame of an animated one, into
// the Picture: 24-bit, or 8-bit through the one- or two-pass quantiser when
// req.eight_bit is set; alpha composed over black. A file that ends early
// keeps the rows it had (the rest black). 1, or 0 with load_failed set.
int load_webp(const JobRequest& req);

// The reader as an InputModule: red, green and blue rows, top row first.
void select_webp_input(InputModule* m);

// Writes the Picture lossy at req.quality, or lossless with req.lossless.
// 1 when the file was written completely, 0 after a message.
int save_webp(const JobRequest& req);

// The largest width and height a WebP file can hold.
constexpr uint32_t WEBP_MAX_SIDE = 16383;
