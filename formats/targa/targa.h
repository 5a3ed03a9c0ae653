// Targa reader (image types 1, 2, 3 and their run-length forms 9, 10, 11;
// 8, 15, 16, 24 and 32 bits per pixel) and writer (types 1 and 2, top row first).
#pragma once

#include <cstdint>

#include "codec/request.h"

struct InputModule;

// The reader as an InputModule: begin_input reads the header and chooses
// the row operation (a preload for bottom-up files).
void select_targa_input(InputModule* m);

// The image-type byte of the file's header, or 0 when the file cannot be
// opened or holds fewer than 18 bytes (after telling the user).
int probe_targa_type(const JobRequest& req);

// Uncompressed colour-mapped (type 1) and grayscale (type 3) files as an
// 8-bit picture that keeps the file's own palette; 1 on success, 0 after a
// message or a cancel (load_failed set).
// Both loads stop after the picture's header (size, bits, palette) when
// req.header_only is set.
int load_targa_palette(const JobRequest& req);

// Every other type: quantized through the module pipeline when req.eight_bit
// is set, else decoded straight into a 24-bit picture (the same pixels the
// pipeline gives, without its copies). 1 on success, 0 after a message.
int load_targa(const JobRequest& req);

// The loader's entry: the header's image type picks the way (0 or a file
// too short for a header: "Unrecognized file format"; types 1 and 3 keep
// their palette in an 8-bit picture; the rest through load_targa). 1, or 0
// with load_failed set.
int load_targa_file(const JobRequest& req);

// Writes the Picture: 24-bit pictures as type 2, 8-bit ones as type 1 with a
// 256-entry map. 1 on success, 0 after a message.
int save_targa(const JobRequest& req);

// The largest width and height a Targa header can hold.
constexpr uint32_t TARGA_MAX_SIDE = 65535;
