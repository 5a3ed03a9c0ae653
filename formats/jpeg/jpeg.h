// JPEG/JFIF reader and writer on libjpeg: load_jpeg into the Picture,
// save_jpeg of the Picture, and the encoder on any row reader (batch
// compression).
#pragma once

#include <cstdio>

#include "codec/request.h"

struct InputModule;

// Decodes the request's file (or memory) into the Picture: 8-bit when
// req.eight_bit (1-Pass cube or 2-Pass library quantiser by req.two_pass,
// dithered by req.dither), else 24-bit. 1 on success; 0 with load_failed set
// after a message, a declined question or a cancel.
int load_jpeg(const JobRequest& req);

// Writes the Picture to req.path with req.quality, req.smoothing and
// req.optimize. 1 when the file was written completely, 0 otherwise.
int save_jpeg(const JobRequest& req);

// Encodes every row of an input module (its begin_input already known to
// be callable) into out with the request's JPEG settings; out stays open.
// 1 on success, 0 after a message, a declined question or a cancel.
int compress_jpeg_rows(const JobRequest& req, InputModule* in, FILE* out);
// The same into the request's destination (the save path's file), closed
// at the end: 1 when the whole file was written.
int compress_jpeg_file(const JobRequest& req, InputModule* in);
