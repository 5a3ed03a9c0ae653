// Truecolour rows into the Picture, and alpha composed over black.
#include "formats/truecolor.h"

#include <algorithm>
#include <cstring>

#include "formats/reader.h"
#include "picture/picture.h"

namespace {


// The caller must set s.path first: the 8-bit flag and the colour space handed to the picture sink
// are derived from it here, before the sink is selected.
void plan_sink(TruecolorSink& s, CodecContext& ctx, const JobRequest& req, uint32_t width, uint32_t height) {
  s.context = &ctx;
  s.width = width;
  s.height = height;
  OutputModule& out = s.out;
  out.context = &ctx;
  out.eight_bit = s.path != TRUECOLOR_24;
  out.header_only = req.header_only;
  out.dither = req.dither;
  out.color_space = s.path == TRUECOLOR_GRAY ? COLOR_GRAYSCALE : COLOR_RGB;
  out.report_progress = output_decode_progress;
  out.image_width = static_cast<int32_t>(width);
  out.image_height = static_cast<int32_t>(height);
  select_picture_sink(&out);
  // Indexes and gray levels go into the picture as they are.
  if (s.path == TRUECOLOR_INDEXES) out.quantize = false;
}

}  // namespace

// A 24-bit request wins over gray, so a gray file then takes TRUECOLOR_24 and its decoder must
// deliver three bytes per pixel, as truecolor_pixel_bytes reports.
void truecolor_plan(TruecolorSink& s, CodecContext& ctx, const JobRequest& req, uint32_t width, uint32_t height,
                    bool gray) {
  if (!req.eight_bit) s.path = TRUECOLOR_24;
  else if (gray) s.path = TRUECOLOR_GRAY;
  else if (req.two_pass) s.path = TRUECOLOR_TWO_PASS;
  else s.path = TRUECOLOR_CUBE;
  plan_sink(s, ctx, req, width, height);
}

void truecolor_plan_indexes(TruecolorSink& s, CodecContext& ctx, const JobRequest& req, uint32_t width,
                            uint32_t height) {
  s.path = TRUECOLOR_INDEXES;
  plan_sink(s, ctx, req, width, height);
}

uint64_t truecolor_copy_bytes(const TruecolorSink& s) {
  // Widened before multiplying: 40000 x 40000 pixels need 4,800,000,000 bytes, more than 32 bits
  // hold.
  return s.path == TRUECOLOR_TWO_PASS ? 3 * uint64_t{s.width} * s.height : 0;
}

uint64_t truecolor_working_bytes(const TruecolorSink& s) {
  switch (s.path) {
    case TRUECOLOR_CUBE: return 8 * uint64_t{s.width} + sizeof(OnePassQuantizer);
    case TRUECOLOR_TWO_PASS: return 12 * (uint64_t{s.width} + 2) + 4 * uint64_t{TWO_PASS_CELLS};
    default: return 0;
  }
}

// Call after a plan function and before asking for rows. A header-only load returns before the row
// buffers are made, so truecolor_row has nothing to point at for the cube and two-pass paths.
void truecolor_begin(TruecolorSink& s) {
  OutputModule& out = s.out;
  // Must be set before begin_output. With rows in order, clearing is left to truecolor_mark
  // (padding) and truecolor_end (missing rows).
  out.clear_pixels = !s.rows_in_order;
  out.begin_output(&out);
  if (out.header_only) return;
  if (s.path == TRUECOLOR_CUBE) {
    if (!quantizer_start(s.cube, s.width, 3, 256, out.dither)) codec_error_exit(*s.context, "Bogus input image");
    out.put_colormap(&out, s.cube.color_count, s.cube.colormap_rows);
    s.row.assign(3 * static_cast<size_t>(s.width), 0);
    s.planes = alloc_sample_rows(*s.context, s.width, 3);
  } else if (s.path == TRUECOLOR_TWO_PASS) {
    const auto bytes = checked_size(3, s.width, s.height);
    // A size that fails the check leaves the image empty, so the one test below covers both
    // failures. The code after it relies on codec_error_exit not returning.
    if (bytes) s.image = checked_buffer(*bytes);
    if (!s.image) codec_error_exit(*s.context, MSG_LOAD_NO_MEMORY);
    // Rows the decoder never delivers are then counted and mapped as black.
    std::memset(s.image.get(), 0, *bytes);
    two_pass_start(s.two_pass, s.width, out.dither);
  }
}

uint8_t* truecolor_row(TruecolorSink& s, uint32_t y) {
  switch (s.path) {
    // The same buffer serves every y, so each row must be finished with truecolor_row_done before
    // the next is written.
    case TRUECOLOR_CUBE: return s.row.data();
    case TRUECOLOR_TWO_PASS: return s.image.get() + 3 * size_t{s.width} * y;
    default: return picture_row(y);
  }
}

void truecolor_mark(TruecolorSink& s, uint32_t y) {
  if (!s.rows_in_order || s.out.header_only || y >= s.height) return;
  if (y + 1 > s.rows_done) s.rows_done = y + 1;
  // Two-pass rows count one byte per pixel here, because this is the 8-bit picture's row and not
  // the kept image. A 24-bit row 5 pixels wide uses 15 bytes; with a stride of 16, one byte is
  // cleared.
  const size_t used = size_t{s.width} * (s.path == TRUECOLOR_24 ? 3 : 1);
  std::memset(picture_row(y) + used, 0, picture.stride - used);
}

void truecolor_row_done(TruecolorSink& s, uint32_t y) {
  // truecolor_put_row marks the row itself.
  if (s.path == TRUECOLOR_CUBE) truecolor_put_row(s, y, s.row.data());
  else truecolor_mark(s, y);
}

void truecolor_put_row(TruecolorSink& s, uint32_t y, const uint8_t* samples) {
  const size_t width = s.width;
  truecolor_mark(s, y);
  if (s.path == TRUECOLOR_CUBE) {
    uint8_t* r = s.planes[0];
    uint8_t* g = s.planes[1];
    uint8_t* b = s.planes[2];
    for (size_t x = 0; x < width; ++x, samples += 3) {
      // Samples arrive blue first, while the planes are ordered red, green, blue.
      b[x] = samples[0];
      g[x] = samples[1];
      r[x] = samples[2];
    }
    quantizer_row(s.cube, s.planes, picture_row(y));
    return;
  }
  uint8_t* to = truecolor_row(s, y);
  // Samples already written in place through truecolor_row are left alone; memcpy must not be
  // given overlapping buffers.
  if (to != samples) std::memcpy(to, samples, width * truecolor_pixel_bytes(s));
}

void truecolor_progress(const TruecolorSink& s, uint64_t done, uint64_t total) {
  // Doubling the total makes decoding end at the halfway point, where truecolor_end carries on:
  // with 100 rows, decoding reports up to 100 of 200 and mapping starts at 100.
  reader_progress(done, s.path == TRUECOLOR_TWO_PASS ? 2 * total : total);
}

void truecolor_end(TruecolorSink& s) {
  OutputModule& out = s.out;
  // If 30 of 100 rows were delivered, rows 30 to 99 are cleared here, padding included.
  if (s.rows_in_order && !out.header_only && picture.pixels)
    for (uint32_t y = s.rows_done; y < s.height; ++y) std::memset(picture_row(y), 0, picture.stride);
  if (s.path == TRUECOLOR_TWO_PASS && !out.header_only) {
    const size_t row_bytes = 3 * size_t{s.width};
    // Every row must be counted before the palette is chosen, and the palette must exist before
    // any row is mapped, hence two passes over the kept image.
    for (uint32_t y = 0; y < s.height; ++y) two_pass_count(s.two_pass, s.image.get() + row_bytes * y);
    two_pass_palette(s.two_pass);
    out.put_colormap(&out, s.two_pass.color_count, s.two_pass.colormap_rows);
    for (uint32_t y = 0; y < s.height; ++y) {
      if (y % 8 == 0) reader_progress(uint64_t{s.height} + y, 2 * uint64_t{s.height});
      two_pass_map_row(s.two_pass, s.image.get() + row_bytes * y, picture_row(y));
    }
    s.image.reset();
  }
  out.end_output(&out);
}

// Blocks of pixels: first each whole pixel composed in a 32-bit lane (a
// loop the compiler vectorises), then packed into three bytes. A block is
// read whole before it is written, and the output trails the input, so the
// output may be the input's own buffer.
// GCC gives the loop an AVX2 clone chosen at load time; clang 14's clones
// of a function declared without them leave its callers' symbol undefined.
#if defined(__GNUC__) && !defined(__clang__)
#define LUMIVU_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define LUMIVU_AVX2_CLONES
#endif

LUMIVU_AVX2_CLONES void compose_bgra_over_black(const uint8_t* bgra, uint8_t* bgr, uint32_t width) {
  constexpr uint32_t BLOCK = 64;
  uint32_t lanes[BLOCK];
  for (uint32_t x0 = 0; x0 < width; x0 += BLOCK) {
    const uint32_t n = std::min(BLOCK, width - x0);
    const uint8_t* in = bgra + size_t{4} * x0;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t v;
      std::memcpy(&v, in + size_t{4} * i, 4);
      // The little-endian load puts the fourth byte, alpha, in the top bits.
      const uint32_t a = v >> 24;
      const uint32_t b = (v & 255) * a + 128, g = (v >> 8 & 255) * a + 128, r = (v >> 16 & 255) * a + 128;
      // Same rounding as over_black: 200 at alpha 128 gives 25728, then (25728 + 100) >> 8 = 100.
      // The largest sum, 65153 + 254, stays below 65536, so each result fits its byte without a
      // mask.
      lanes[i] = ((b + (b >> 8)) >> 8) | ((g + (g >> 8)) >> 8) << 8 | ((r + (r >> 8)) >> 8) << 16;
    }
    // In place, the block at pixel 64 writes bytes 192 to 383, while the next unread input starts
    // at byte 512.
    uint8_t* out = bgr + size_t{3} * x0;
    for (uint32_t i = 0; i < n; ++i, out += 3) {
      out[0] = static_cast<uint8_t>(lanes[i]);
      out[1] = static_cast<uint8_t>(lanes[i] >> 8);
      out[2] = static_cast<uint8_t>(lanes[i] >> 16);
    }
  }
}

void drop_fourth_bytes(const uint8_t* bgrx, uint8_t* bgr, uint32_t width) {
  // Four bytes stored for each pixel but the last, whose fourth would land
  // past it.
  for (uint32_t x = 0; x + 1 < width; ++x, bgrx += 4, bgr += 3) std::memmove(bgr, bgrx, 4);
  // The source and destination may overlap, hence memmove; a width of zero writes nothing.
  if (width > 0) std::memmove(bgr, bgrx, 3);
}

void compose_ga_over_black(const uint8_t* ga, uint8_t* gray, uint32_t width) {
  // Safe in place, since byte x is written only after bytes 2x and 2x + 1 have been read.
  for (uint32_t x = 0; x < width; ++x, ga += 2) gray[x] = over_black(ga[0], ga[1]);
}
