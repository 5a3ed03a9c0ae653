// Truecolour files into the Picture: rows of blue, green and red (or gray)
// samples as a decoder makes them, into a 24-bit picture, or into an 8-bit
// one through the one-pass cube or the two-pass quantiser as the request
// says; and alpha composed over black, the window's background.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/codec.h"
#include "codec/quantize.h"
#include "codec/request.h"
#include "formats/pipeline.h"
#include "picture/memory.h"

enum TruecolorPath {
  TRUECOLOR_24,        // straight into the 24-bit picture's rows
  TRUECOLOR_GRAY,      // gray samples are the 8-bit picture's indexes
  TRUECOLOR_CUBE,      // each row through the one-pass cube
  TRUECOLOR_TWO_PASS,  // the whole image kept and counted, then mapped
  TRUECOLOR_INDEXES,   // the file's own colour indexes into an 8-bit picture
};

struct TruecolorSink {
  CodecContext* context = nullptr;
  TruecolorPath path = TRUECOLOR_24;
  uint32_t width = 0;
  uint32_t height = 0;
  OutputModule out;  // the picture sink
  OnePassQuantizer cube;
  TwoPassQuantizer two_pass;
  CheckedBuffer image;           // two-pass: the whole image, top row first
  std::vector<uint8_t> row;      // cube: the row being quantised
  SampleArray planes = nullptr;  // cube: its red, green and blue
  SampleArray index_row = nullptr;
  // Set by a reader that delivers rows in order, top first, before
  // truecolor_begin: the picture is not cleared first, and the rows after
  // the last delivered are cleared at the end instead.
  bool rows_in_order = false;
  uint32_t rows_done = 0;  // rows delivered so far, in order
};

// Chooses the path for a picture of width x height; gray: the file holds
// gray samples only.
void truecolor_plan(TruecolorSink& s, CodecContext& ctx, const JobRequest& req, uint32_t width, uint32_t height,
                    bool gray);
// The same for a file of colour indexes, whose palette the reader gives the
// picture sink (s.out) after truecolor_begin.
void truecolor_plan_indexes(TruecolorSink& s, CodecContext& ctx, const JobRequest& req, uint32_t width,
                            uint32_t height);
// Bytes per pixel of the rows the decoder makes: 1 for gray or indexes, else 3.
inline uint32_t truecolor_pixel_bytes(const TruecolorSink& s) {
  return s.path == TRUECOLOR_GRAY || s.path == TRUECOLOR_INDEXES ? 1 : 3;
}
// The bits of the picture made.
inline uint32_t truecolor_bit_count(const TruecolorSink& s) { return s.path == TRUECOLOR_24 ? 24 : 8; }
// Bytes of whole-image copies the path holds beside the picture, and of
// its row buffers.
uint64_t truecolor_copy_bytes(const TruecolorSink& s);
uint64_t truecolor_working_bytes(const TruecolorSink& s);
// Every path but the cube's leaves a row where the decoder wrote it until
// truecolor_end, so a decoder may fill rows in several visits.
inline bool truecolor_rows_kept(const TruecolorSink& s) { return s.path != TRUECOLOR_CUBE; }

// The picture (for a header-only load its header alone) and its palette.
void truecolor_begin(TruecolorSink& s);
// Where row y (from the top) goes: the decoder writes it there and then
// calls truecolor_row_done.
uint8_t* truecolor_row(TruecolorSink& s, uint32_t y);
void truecolor_row_done(TruecolorSink& s, uint32_t y);
// Row y made elsewhere: taken as truecolor_row's would be.
void truecolor_put_row(TruecolorSink& s, uint32_t y, const uint8_t* samples);
// Marks row y done for a reader that delivers in order (truecolor_row_done
// and truecolor_put_row do it): the picture row's padding is cleared.
void truecolor_mark(TruecolorSink& s, uint32_t y);
// Per-row progress of the decoder (done of total steps); a cancel ends the
// load. The two-pass mapping takes the second half.
void truecolor_progress(const TruecolorSink& s, uint64_t done, uint64_t total);
// After the last row: the two-pass palette and mapping.
void truecolor_end(TruecolorSink& s);

// Alpha over black: blue, green, red, alpha to blue, green, red; gray and
// alpha to gray. The output may be the input's own buffer.
void compose_bgra_over_black(const uint8_t* bgra, uint8_t* bgr, uint32_t width);
void compose_ga_over_black(const uint8_t* ga, uint8_t* gray, uint32_t width);
// Blue, green, red and an unused byte to blue, green, red.
void drop_fourth_bytes(const uint8_t* bgrx, uint8_t* bgr, uint32_t width);
// c * alpha / 255, rounded (the product is never half-way), without a
// division.
inline uint8_t over_black(uint32_t c, uint32_t alpha) {
  const uint32_t t = c * alpha + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}
