// PNG reader: libpng decodes the rows, Adam7 files de-interlaced in place
// over the passes, into the Picture through the truecolour sink (palette
// files with their own palette), and as a row module for batch compression.
#include <algorithm>
#include <cstring>

#include "codec/services.h"
#include "formats/pipeline.h"
#include "formats/png/png.h"
#include "formats/png/png_glue.h"
#include "formats/reader.h"
#include "formats/truecolor.h"
#include "picture/picture.h"
#include "picture/size_policy.h"

namespace {

constexpr const char* MSG_NO_MEMORY = "Insufficient memory to load this image.";

// What the header says, and the rows libpng makes of it.
struct PngLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  int bit_depth = 0;
  int color_type = 0;
  bool interlaced = false;
  bool palette = false;  // colour indexes
  bool gray = false;     // gray samples only
  bool alpha = false;    // an alpha channel, or a tRNS colour that becomes one
  // The file's palette, composed over black by its tRNS alpha.
  int palette_size = 0;
  uint8_t colors[3][256] = {};  // red, green, blue
  // How the rows come out: keep the indexes, keep gray samples (else gray
  // becomes colour), blue first (else red first).
  bool keep_indexes = false;
  bool keep_gray = false;
  bool bgr = false;
  uint32_t channels = 0;  // bytes per pixel of libpng's rows
  int passes = 1;
};

uint32_t row_channels(const PngLayout& l) {
  if (l.palette && l.keep_indexes) return 1;
  const uint32_t color = l.gray && l.keep_gray ? 1 : 3;
  return color + (l.alpha ? 1 : 0);
}

// ---- the library calls; their frames hold nothing with a destructor

bool read_header(PngGlue& g, PngLayout& l) {
  if (setjmp(png_jmpbuf(g.png))) return false;
  png_read_info(g.png, g.info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, type = 0, interlace = 0;
  png_get_IHDR(g.png, g.info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
  l.width = width;
  l.height = height;
  l.bit_depth = depth;
  l.color_type = type;
  l.interlaced = interlace != PNG_INTERLACE_NONE;
  l.palette = type == PNG_COLOR_TYPE_PALETTE;
  l.gray = (type & PNG_COLOR_MASK_COLOR) == 0;
  l.alpha = (type & PNG_COLOR_MASK_ALPHA) != 0;
  png_bytep trans_alpha = nullptr;
  int trans_count = 0;
  png_color_16p trans_color = nullptr;
  const bool trns = png_get_tRNS(g.png, g.info, &trans_alpha, &trans_count, &trans_color) != 0;
  if (l.palette) {
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(g.png, g.info, &entries, &count) == 0) count = 0;
    l.palette_size = std::clamp(count, 0, 256);
    for (int i = 0; i < l.palette_size; ++i) {
      const uint32_t a = trns && trans_alpha && i < trans_count ? trans_alpha[i] : 255;
      l.colors[0][i] = over_black(entries[i].red, a);
      l.colors[1][i] = over_black(entries[i].green, a);
      l.colors[2][i] = over_black(entries[i].blue, a);
    }
  } else if (trns) {
    l.alpha = true;  // the one transparent colour
  }
  return true;
}

bool start_rows(PngGlue& g, PngLayout& l) {
  if (setjmp(png_jmpbuf(g.png))) return false;
  png_structp p = g.png;
  if (l.bit_depth == 16) png_set_scale_16(p);
  if (l.palette && l.keep_indexes) {
    png_set_packing(p);  // 1, 2 and 4-bit indexes one byte each
  } else {
    png_set_expand(p);  // palette to colour, gray to 8 bits, tRNS to alpha
    if (l.gray && !l.keep_gray) png_set_gray_to_rgb(p);
    if (l.bgr) png_set_bgr(p);
  }
  l.passes = l.interlaced ? png_set_interlace_handling(p) : 1;
  png_read_update_info(p, g.info);
  l.channels = png_get_channels(p, g.info);
  return png_get_rowbytes(p, g.info) == size_t{l.width} * l.channels;
}

bool read_row(PngGlue& g, uint8_t* row) {
  if (setjmp(png_jmpbuf(g.png))) return false;
  png_read_row(g.png, row, nullptr);
  return true;
}

// ---- failures

// The message for a library call that failed.
std::string failure_text(const PngGlue& g) {
  if (g.end_of_file) return MSG_PNG_EOF;
  if (g.read_failed) return MSG_PNG_READ_ERROR;
  return std::string(MSG_PNG_DAMAGED) + " (" + g.message + ")";
}

// Adam7: the first column and row of each pass and their steps.
constexpr uint32_t ADAM7[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                  {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};

// Rows not complete when an interlaced file ended at row `row` of pass
// `pass` (not read): those that a pass from there on still had pixels for.
uint64_t interlaced_rows_missing(uint32_t width, uint32_t height, int pass, uint32_t row) {
  uint64_t missing = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (int q = pass; q < 7; ++q) {
      const uint32_t* a = ADAM7[q];
      if (width <= a[0] || y < a[2] || (y - a[2]) % a[3] != 0) continue;
      if (q > pass || y >= row) {
        ++missing;
        break;
      }
    }
  }
  return missing;
}

// Ends libpng's structures when the frame that made them is left.
struct GlueGuard {
  PngGlue& glue;
  ~GlueGuard() { png_glue_destroy(glue); }
};

// ---------------------------------------------------------------- load_png

struct PngLoad {
  PngGlue glue;
  PngLayout layout;
  TruecolorSink sink;
  CheckedBuffer rows;  // libpng's rows when they do not go to the sink
};

PngLoad& png_load(ReaderJob& job) { return *static_cast<PngLoad*>(job.state); }

void png_parse(ReaderJob& job) {
  PngLoad& d = png_load(job);
  if (!png_glue_create_read(d.glue, job.source)) reader_fail(MSG_NO_MEMORY);
  if (!read_header(d.glue, d.layout)) reader_fail(failure_text(d.glue));
}

// libpng writes the sink's rows itself: no alpha to compose, and rows that
// stay where they are written (an interlaced file visits each several times).
bool rows_in_place(const PngLoad& d) { return !d.layout.alpha && truecolor_rows_kept(d.sink); }

void png_plan(ReaderJob& job) {
  PngLoad& d = png_load(job);
  PngLayout& l = d.layout;
  TruecolorSink& s = d.sink;
  if (l.palette) truecolor_plan_indexes(s, job.context, job.request, l.width, l.height);
  else truecolor_plan(s, job.context, job.request, l.width, l.height, l.gray);
  l.keep_indexes = true;
  l.keep_gray = s.path == TRUECOLOR_GRAY;
  l.bgr = true;
  const uint64_t row_bytes = uint64_t{l.width} * row_channels(l);
  const uint64_t own_rows = rows_in_place(d) ? 0 : (l.interlaced ? l.height : 1);
  const SizeVerdict v =
      check_picture_size(l.width, l.height, truecolor_bit_count(s),
                         2 * row_bytes + truecolor_working_bytes(s),
                         truecolor_copy_bytes(s) + (own_rows > 1 ? row_bytes * own_rows : 0));
  if (v != SIZE_OK) reader_fail(picture_size_message(v, MSG_NO_MEMORY));
  if (!start_rows(d.glue, l)) reader_fail(failure_text(d.glue));
  if (l.channels != row_channels(l)) reader_fail(std::string(MSG_PNG_DAMAGED) + " (row layout)");
  truecolor_begin(s);
  if (l.palette) {
    SampleRow map[3] = {l.colors[0], l.colors[1], l.colors[2]};
    s.out.put_colormap(&s.out, l.palette_size, map);
    picture.color_count = 1u << l.bit_depth;
  }
  if (job.request.header_only) job.done = true;
}

// Row y of libpng's rows into the sink.
void deliver(PngLoad& d, uint32_t y, uint8_t* row) {
  TruecolorSink& s = d.sink;
  if (rows_in_place(d)) {
    truecolor_row_done(s, y);
    return;
  }
  if (!d.layout.alpha) {
    truecolor_put_row(s, y, row);
    return;
  }
  uint8_t* to = truecolor_row(s, y);
  if (d.layout.channels == 2) compose_ga_over_black(row, to, d.layout.width);
  else compose_bgra_over_black(row, to, d.layout.width);
  truecolor_row_done(s, y);
}

void png_rows(ReaderJob& job) {
  PngLoad& d = png_load(job);
  const PngLayout& l = d.layout;
  TruecolorSink& s = d.sink;
  const size_t row_bytes = size_t{l.width} * l.channels;
  const bool in_place = rows_in_place(d);
  if (!in_place) {
    const auto bytes = checked_size(row_bytes, l.interlaced ? l.height : 1);
    if (bytes) d.rows = checked_buffer(*bytes);
    if (!d.rows) reader_fail(MSG_NO_MEMORY);
    std::memset(d.rows.get(), 0, *bytes);
  }
  auto libpng_row = [&](uint32_t y) {
    if (in_place) return truecolor_row(s, y);
    return d.rows.get() + (l.interlaced ? row_bytes * y : 0);
  };
  const uint64_t steps = uint64_t{l.height} * static_cast<uint64_t>(l.passes);
  uint64_t done = 0;
  bool ended = false;
  for (int pass = 0; pass < l.passes && !ended; ++pass) {
    for (uint32_t y = 0; y < l.height; ++y) {
      if (!read_row(d.glue, libpng_row(y))) {
        if (!d.glue.end_of_file) reader_fail(failure_text(d.glue));
        // A short file: the rows it had, the rest black.
        note_missing_rows(l.interlaced ? interlaced_rows_missing(l.width, l.height, pass, y)
                                       : l.height - y,
                          l.height);
        ended = true;
        break;
      }
      if (!l.interlaced) deliver(d, y, libpng_row(y));
      truecolor_progress(s, ++done, steps);
    }
  }
  if (l.interlaced)
    for (uint32_t y = 0; y < l.height; ++y) deliver(d, y, libpng_row(y));
  truecolor_end(s);
}

void png_finish(ReaderJob& job) { png_glue_destroy(png_load(job).glue); }

constexpr ReaderStages PNG_STAGES = {MSG_COULD_NOT_OPEN, WORKER_ERROR_STYLE, png_parse,
                                     png_plan,           png_rows,           png_finish};

// ---------------------------------------------------------------- module

// Red, green and blue rows (gray rows for a gray file), alpha composed
// over black. The first read decodes the whole image into a whole-image
// array of libpng's rows; later reads hand them out.
struct PngInput {
  PngLayout layout;
  ImageArray* image = nullptr;
  uint32_t next_row = 0;
};

PngInput* png_state(InputModule* m) { return static_cast<PngInput*>(m->module_state); }

// Creates the library's structures on the module's source from its start
// and reads the header; failures are fatal with their message.
void open_module(InputModule* m, PngGlue& g, PngLayout& l) {
  CodecContext& ctx = *m->context;
  if (!m->source || !m->source->seek(0)) codec_error_exit(ctx, MSG_PNG_EOF);
  if (!png_glue_create_read(g, *m->source)) codec_error_exit(ctx, MSG_NO_MEMORY);
  if (!read_header(g, l)) codec_error_exit(ctx, failure_text(g).c_str());
  l.keep_indexes = false;
  l.keep_gray = l.gray;
  l.bgr = false;
}

void png_read_stored_row(InputModule* m, SampleArray rows) {
  PngInput* s = png_state(m);
  const PngLayout& l = s->layout;
  if (s->next_row >= l.height) codec_error_exit(*m->context, "Bogus row request");
  const uint8_t* p = access_image_rows(*m->context, s->image, s->next_row++, false)[0];
  const uint32_t colors = l.gray ? 1 : 3;
  for (uint32_t x = 0; x < l.width; ++x, p += l.channels) {
    const uint32_t a = l.alpha ? p[colors] : 255;
    for (uint32_t c = 0; c < colors; ++c) rows[c][x] = over_black(p[c], a);
  }
}

void png_preload(InputModule* m, SampleArray rows) {
  PngInput* s = png_state(m);
  CodecContext& ctx = *m->context;
  PngGlue glue;
  GlueGuard guard{glue};
  PngLayout l;
  open_module(m, glue, l);
  if (l.width != s->layout.width || l.height != s->layout.height || !start_rows(glue, l) ||
      l.channels != s->layout.channels)
    codec_error_exit(ctx, failure_text(glue).c_str());
  const long steps = static_cast<long>(l.height) * l.passes;
  long done = 0;
  for (int pass = 0; pass < l.passes; ++pass)
    for (uint32_t y = 0; y < l.height; ++y) {
      if (done % 8 == 0) m->report_progress(m, done, steps);
      ++done;
      if (!read_row(glue, access_image_rows(ctx, s->image, y, true)[0]))
        codec_error_exit(ctx, failure_text(glue).c_str());
    }
  m->completed_passes++;
  m->read_row = png_read_stored_row;
  png_read_stored_row(m, rows);
}

void png_begin_input(InputModule* m) {
  CodecContext& ctx = *m->context;
  auto* s = codec_new<PngInput>(ctx);
  m->module_state = s;
  PngLayout& l = s->layout;
  {
    PngGlue glue;
    GlueGuard guard{glue};
    open_module(m, glue, l);
  }
  l.channels = row_channels(l);
  const uint64_t row_bytes = uint64_t{l.width} * l.channels;
  const SizeVerdict v = check_picture_size(l.width, l.height, 24, 4 * row_bytes,
                                           row_bytes * l.height);
  if (v != SIZE_OK) codec_error_exit(ctx, picture_size_message(v, MSG_NO_MEMORY));
  m->image_width = static_cast<int32_t>(l.width);
  m->image_height = static_cast<int32_t>(l.height);
  m->components = l.gray ? 1 : 3;
  m->color_space = l.gray ? COLOR_GRAYSCALE : COLOR_RGB;
  m->precision = 8;
  m->total_passes++;
  s->image = request_image_array(ctx, static_cast<uint32_t>(row_bytes), l.height, 1);
  s->next_row = 0;
  m->read_row = png_preload;
}

void png_end_input(InputModule*) {}

}  // namespace

int load_png(const JobRequest& req) {
  PngLoad load;
  return run_reader(req, PNG_STAGES, &load);
}

void select_png_input(InputModule* m) {
  m->begin_input = png_begin_input;
  m->read_row = png_preload;
  m->end_input = png_end_input;
}
