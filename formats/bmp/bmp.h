// BMP reader (Windows 3.x with its V4 and V5 forms, OS/2 1.x and 2.0 headers,
// "BA" arrays; 1, 4, 8, 16, 24 and 32 bits, colour masks, top-down rows;
// RLE4, RLE8, RLE24) and writer (five variants).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/request.h"
#include "codec/byteio.h"

struct InputModule;

// Bit count (1, 4, 8, 16, 24, 32) of a BMP file, or 0 (cannot open, wrong
// magic, another bit count). Shows nothing.
int classify_bmp(const char* path);
int classify_bmp(const JobRequest& req);

// Loads the file (or the request's memory) into the Picture; 1 on success,
// 0 after a message or cancel. 16- and 32-bit files become 24-bit pictures,
// alpha composed over black: by an alpha mask, or, in a 32-bit file without
// masks, by the fourth bytes when any of them is not 0.
int load_bmp(const char* path);
int load_bmp(const JobRequest& req);

// The loader's entry: the bit count decides the way. A file of none of the
// six is refused ("Unrecognized BMP format"); a 16-, 24- or 32-bit file
// becomes an 8-bit picture through the quantising pipeline when
// req.eight_bit is set; everything else goes to load_bmp. 1, or 0 with
// load_failed set.
int load_bmp_file(const JobRequest& req);

// The 16-, 24- and 32-bit reader as an InputModule (the caller checked the
// bit count).
void select_bmp_input(InputModule* m);

// Whole-image RLE decoders into a one-byte-per-pixel buffer of rows of
// stride bytes, bottom row first. Writing starts while the position is below
// bound and never goes past the end of dst. They stop at end of bitmap or
// when the source runs out.
void decode_rle8(std::span<const uint8_t> src, std::span<uint8_t> dst, size_t bound, uint32_t stride);
void decode_rle4(std::span<const uint8_t> src, std::span<uint8_t> dst, size_t bound, uint32_t stride);

// 24-bit RLE, one stored row at a time.
struct Rle24State {
  uint32_t skip_rows = 0;     // rows still to leave black after a delta
  uint32_t start_column = 0;  // column where the target row of a delta starts
  bool ended = false;         // end of bitmap seen, or the data ran out
};
// Decodes the next row into row (3 * width bytes, already zeroed).
void decode_rle24_row(Rle24State& state, ByteSource& src, std::span<uint8_t> row, uint32_t width);

// Writes the Picture as the BMP save variant req.format names (its header
// and whether it is run-length encoded; any other code writes a Windows
// BMP). 1 on success, 0 after a message.
int save_bmp(const JobRequest& req);
int save_bmp(const char* path, uint16_t variant);

// Encoders; return the bytes produced. out must hold the worst case
// (2 * rows * row bytes + 2 * rows + 2); they never write past its end.
size_t encode_rle8(uint32_t rows, uint32_t width, const uint8_t* pixels, std::span<uint8_t> out);
size_t encode_rle24(uint32_t rows, uint32_t width, const uint8_t* pixels, std::span<uint8_t> out);
// Equal bytes (pixels) from pos, counting the first, looking at no more than
// limit bytes (limit / 3 pixels).
size_t count_equal_bytes(const uint8_t* pos, size_t limit);
size_t count_equal_pixels(const uint8_t* pos, size_t limit);
// Worst-case encoder output for a picture of rows x row_bytes.
size_t rle_buffer_size(uint32_t rows, size_t row_bytes);
