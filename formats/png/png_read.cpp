// PNG reader: the file's bytes are pushed into libpng a window at a time and
// its rows come back through callbacks, so a file that ends early still
// gives every row it holds; Adam7 passes are combined into kept rows. The
// rows go into the Picture through the truecolour sink (palette files with
// their own palette), or out of the row module of batch compression.
#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "codec/services.h"
#include "formats/pipeline.h"
#include "formats/png/png.h"
#include "formats/png/png_glue.h"
#include "formats/reader.h"
#include "formats/truecolor.h"
#include "picture/picture.h"
#include "picture/size_policy.h"

namespace {


// Bytes pushed into libpng at a time (a memory source too, so that libpng
// never keeps a copy of much of it).
constexpr size_t PUSH_BYTES = size_t{64} * 1024;
constexpr size_t HEADER_PUSH_BYTES = 1024;

// What the header says, and the rows libpng makes of it.
struct PngLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  int bit_depth = 0;
  bool interlaced = false;
  bool palette = false;  // colour indexes
  bool gray = false;     // gray samples only
  bool alpha = false;    // an alpha channel, or a tRNS colour that becomes one
  bool trns = false;
  // The file's palette, composed over black by its tRNS alpha.
  int palette_size = 0;
  uint8_t colors[3][256] = {};  // red, green, blue
  // How the rows come out: the indexes kept (else palettes become colour),
  // gray samples kept (else gray becomes colour), blue first (else red).
  bool keep_indexes = false;
  bool keep_gray = false;
  bool bgr = false;
  uint32_t channels = 0;  // bytes per pixel of libpng's rows
  int passes = 1;
};

// One decode: libpng's structures, the layout, and the owner's hooks,
// which run inside libpng's callbacks. What they throw is carried past
// libpng's frames and thrown again once it has returned.
struct PngPush {
  PngGlue glue;
  PngLayout layout;
  void* owner = nullptr;
  // The header is read: choose the rows' form and call apply_transforms,
  // then check the size and make room for the rows.
  void (*on_info)(PngPush& p) = nullptr;
  // Row y of pass `pass` (from 0); new_row is null for a row of an
  // interlaced file that this pass leaves as it was.
  void (*on_row)(PngPush& p, png_bytep new_row, uint32_t y, int pass) = nullptr;
  std::exception_ptr failure;
  // Whose rules a refusal follows: the module's (a codec error on this
  // context) or, when null, the reader driver's.
  CodecContext* module_context = nullptr;
  bool have_info = false;
  bool complete = false;
  // Where the data reached: the pass and the row after the last delivered.
  int pass = 0;
  uint32_t next_row = 0;
};

PngPush& push_of(png_structp png) { return *static_cast<PngPush*>(png_get_progressive_ptr(png)); }

// Runs a hook; what it throws waits in p.failure and libpng is left by its
// error jump.
template <typename F>
void guarded(png_structp png, PngPush& p, F f) {
  try {
    f();
    return;
  } catch (...) {
    p.failure = std::current_exception();
  }
  png_error(png, "stopped");
}

void info_callback(png_structp png, png_infop info) {
  PngPush& p = push_of(png);
  PngLayout& l = p.layout;
  png_uint_32 width = 0, height = 0;
  int depth = 0, type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
  l.width = width;
  l.height = height;
  l.bit_depth = depth;
  l.interlaced = interlace != PNG_INTERLACE_NONE;
  l.palette = type == PNG_COLOR_TYPE_PALETTE;
  l.gray = (type & PNG_COLOR_MASK_COLOR) == 0;
  l.alpha = (type & PNG_COLOR_MASK_ALPHA) != 0;
  png_bytep trans_alpha = nullptr;
  int trans_count = 0;
  png_color_16p trans_color = nullptr;
  l.trns = png_get_tRNS(png, info, &trans_alpha, &trans_count, &trans_color) != 0;
  if (l.palette) {
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &entries, &count) == 0) count = 0;
    l.palette_size = std::clamp(count, 0, 256);
    for (int i = 0; i < l.palette_size; ++i) {
      const uint32_t a = l.trns && trans_alpha && i < trans_count ? trans_alpha[i] : 255;
      l.colors[0][i] = over_black(entries[i].red, a);
      l.colors[1][i] = over_black(entries[i].green, a);
      l.colors[2][i] = over_black(entries[i].blue, a);
    }
  }
  p.have_info = true;
  guarded(png, p, [&] { p.on_info(p); });
}

void row_callback(png_structp png, png_bytep new_row, png_uint_32 y, int pass) {
  PngPush& p = push_of(png);
  if (y >= p.layout.height) return;
  p.pass = pass;
  p.next_row = y + 1;
  guarded(png, p, [&] { p.on_row(p, new_row, y, pass); });
}

void end_callback(png_structp png, png_infop) { push_of(png).complete = true; }

// The rows' transformations, as the layout's choices say; libpng's row
// layout follows. Called from on_info.
void apply_transforms(PngPush& p) {
  png_structp png = p.glue.png;
  PngLayout& l = p.layout;
  if (l.bit_depth == 16) png_set_scale_16(png);
  if (l.palette && l.keep_indexes) {
    png_set_packing(png);  // 1, 2 and 4-bit indexes one byte each
  } else {
    png_set_expand(png);  // palette to colour, gray to 8 bits, tRNS to alpha
    if (l.gray && !l.keep_gray) png_set_gray_to_rgb(png);
    if (l.bgr) png_set_bgr(png);
    l.alpha = l.alpha || l.trns;
  }
  l.passes = l.interlaced ? png_set_interlace_handling(png) : 1;
  png_read_update_info(png, p.glue.info);
  l.channels = png_get_channels(png, p.glue.info);
  const uint32_t colors = l.palette && l.keep_indexes ? 1 : (l.gray && l.keep_gray ? 1 : 3);
  if (l.channels != colors + (l.alpha ? 1 : 0) ||
      png_get_rowbytes(png, p.glue.info) != size_t{l.width} * l.channels)
    png_error(png, "unexpected row layout");
}

// Pushes n bytes; false after libpng's error or a hook's failure (in
// p.failure). The frame holds nothing with a destructor.
bool push(PngPush& p, const uint8_t* data, size_t n) {
  if (setjmp(png_jmpbuf(p.glue.png))) return false;
  png_process_data(p.glue.png, p.glue.info, const_cast<png_bytep>(data), n);
  return true;
}

// Ends the decode with a message.
[[noreturn]] void refuse(const PngPush& p, const std::string& text) {
  if (p.module_context) codec_error_exit(*p.module_context, text.c_str());
  reader_fail(text);
}

// What ends a decode that failed: a hook's exception again, or libpng's
// reason.
[[noreturn]] void fail(PngPush& p) {
  if (p.failure) std::rethrow_exception(p.failure);
  // libpng names the chunk, sometimes twice ("IDAT: IDAT: ...").
  std::string reason = p.glue.message;
  if (reason.size() > 12 && reason.compare(0, 6, reason, 6, 6) == 0 && reason.compare(4, 2, ": ") == 0)
    reason.erase(0, 6);
  refuse(p, std::string(MSG_PNG_DAMAGED) + " (" + reason + ")");
}

enum PushEnd { PUSH_COMPLETE, PUSH_HEADER_READ, PUSH_SHORT };

// Pushes the source's bytes until the image is complete (or, with
// until_info, its header is read) or the source ends.
PushEnd push_source(PngPush& p, ByteSource& source, bool until_info) {
  while (!p.complete && !(until_info && p.have_info)) {
    std::span<const uint8_t> w = source.window();
    if (w.empty()) {
      if (source.failed()) refuse(p, MSG_PNG_READ_ERROR);
      if (!p.have_info) refuse(p, MSG_PNG_EOF);
      return PUSH_SHORT;
    }
    // Before the header a little at a time, so that a load of the header
    // alone pushes little more.
    const size_t n = std::min(w.size(), p.have_info ? PUSH_BYTES : HEADER_PUSH_BYTES);
    source.advance(n);
    if (!push(p, w.data(), n)) fail(p);
  }
  return p.complete ? PUSH_COMPLETE : PUSH_HEADER_READ;
}

bool start_push(PngPush& p) {
  if (!png_glue_create_read(p.glue)) return false;
  png_set_progressive_read_fn(p.glue.png, &p, info_callback, row_callback, end_callback);
  return true;
}

// Adam7: the first column and row of each pass and their steps.
constexpr uint32_t ADAM7[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                  {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};

// Rows not complete when an interlaced file ended before row `row` of pass
// `pass`: those that a pass from there on still had pixels for.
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

// ---------------------------------------------------------------- load_png

struct PngLoad {
  PngPush push;
  TruecolorSink sink;
  const JobRequest* request = nullptr;
  CodecContext* context = nullptr;
  CheckedBuffer rows;  // libpng's rows when they do not go to the sink
  uint64_t steps = 0;  // rows of every pass
  uint64_t done = 0;
};

PngLoad& png_load(ReaderJob& job) { return *static_cast<PngLoad*>(job.state); }
PngLoad& load_of(PngPush& p) { return *static_cast<PngLoad*>(p.owner); }

// libpng writes where the sink keeps the row: no alpha to compose, and rows
// that stay where they are written (an interlaced file visits each often).
bool rows_in_place(const PngLoad& d) { return !d.push.layout.alpha && truecolor_rows_kept(d.sink); }

// libpng's row y, when interlaced rows are combined in place.
uint8_t* combined_row(PngLoad& d, uint32_t y) {
  if (rows_in_place(d)) return truecolor_row(d.sink, y);
  return d.rows.get() + size_t{d.push.layout.width} * d.push.layout.channels * y;
}

void load_info(PngPush& p) {
  PngLoad& d = load_of(p);
  PngLayout& l = p.layout;
  TruecolorSink& s = d.sink;
  if (l.palette) truecolor_plan_indexes(s, *d.context, *d.request, l.width, l.height);
  else truecolor_plan(s, *d.context, *d.request, l.width, l.height, l.gray);
  l.keep_indexes = true;
  l.keep_gray = s.path == TRUECOLOR_GRAY;
  l.bgr = true;
  // Before libpng sizes its own row buffers.
  const uint64_t max_row = 4 * uint64_t{l.width};
  const bool kept_alpha = l.alpha || (!l.palette && l.trns);
  const uint64_t own = l.interlaced && (kept_alpha || !truecolor_rows_kept(s)) ? max_row * l.height : 0;
  const SizeVerdict v =
      check_picture_size(l.width, l.height, truecolor_bit_count(s), 3 * max_row + truecolor_working_bytes(s),
                         truecolor_copy_bytes(s) + own);
  if (v != SIZE_OK) reader_fail(picture_size_message(v, MSG_LOAD_NO_MEMORY));
  apply_transforms(p);
  // Rows of an interlaced file are visited in every pass; the others come
  // once each, in order.
  s.rows_in_order = !l.interlaced;
  truecolor_begin(s);
  if (l.palette) {
    SampleRow map[3] = {l.colors[0], l.colors[1], l.colors[2]};
    s.out.put_colormap(&s.out, l.palette_size, map);
    picture.color_count = 1u << l.bit_depth;
  }
  if (d.request->header_only) {
    png_process_data_pause(p.glue.png, 0);  // no row is wanted
    return;
  }
  d.steps = uint64_t{l.height} * static_cast<uint64_t>(l.passes);
  if (l.interlaced && !rows_in_place(d)) {
    const auto bytes = checked_size(size_t{l.width} * l.channels, l.height);
    if (bytes) d.rows = checked_buffer(*bytes);
    if (!d.rows) reader_fail(MSG_LOAD_NO_MEMORY);
    std::memset(d.rows.get(), 0, *bytes);
  }
}

// Row y of libpng's rows into the sink.
void deliver(PngLoad& d, uint32_t y, const uint8_t* row) {
  TruecolorSink& s = d.sink;
  const PngLayout& l = d.push.layout;
  if (!l.alpha) {
    truecolor_put_row(s, y, row);
    return;
  }
  uint8_t* to = truecolor_row(s, y);
  if (l.channels == 2) compose_ga_over_black(row, to, l.width);
  else compose_bgra_over_black(row, to, l.width);
  truecolor_row_done(s, y);
}

void load_row(PngPush& p, png_bytep new_row, uint32_t y, int) {
  PngLoad& d = load_of(p);
  if (d.request->header_only) return;
  if (p.layout.interlaced) png_progressive_combine_row(p.glue.png, combined_row(d, y), new_row);
  else if (new_row) deliver(d, y, new_row);
  truecolor_progress(d.sink, ++d.done, d.steps);
}

void png_parse(ReaderJob& job) {
  PngLoad& d = png_load(job);
  d.request = &job.request;
  d.context = &job.context;
  d.push.owner = &d;
  d.push.on_info = load_info;
  d.push.on_row = load_row;
  if (!start_push(d.push)) reader_fail(MSG_LOAD_NO_MEMORY);
  push_source(d.push, job.source, true);
}

// The header's hooks made the picture; a header-only load ends here.
void png_plan(ReaderJob& job) {
  if (job.request.header_only) job.done = true;
}

void png_rows(ReaderJob& job) {
  PngLoad& d = png_load(job);
  const PngLayout& l = d.push.layout;
  if (push_source(d.push, job.source, false) == PUSH_SHORT) {
    // A short file: the rows it had, the rest black (or, interlaced, as
    // coarse as the passes it had).
    const uint64_t missing = l.interlaced
                                 ? interlaced_rows_missing(l.width, l.height, d.push.pass, d.push.next_row)
                                 : l.height - std::min(d.push.next_row, l.height);
    note_missing_rows(missing, l.height);
  }
  if (l.interlaced) {
    for (uint32_t y = 0; y < l.height; ++y) {
      if (rows_in_place(d)) truecolor_row_done(d.sink, y);
      else deliver(d, y, combined_row(d, y));
    }
  }
  truecolor_end(d.sink);
}

void png_finish(ReaderJob& job) { png_glue_destroy(png_load(job).push.glue); }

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

// The module's choice of rows: colour (or gray) samples, red first.
void module_choose(PngPush& p) {
  p.layout.keep_indexes = false;
  p.layout.keep_gray = p.layout.gray;
  p.layout.bgr = false;
}

// Pushes the module's source from its start through the hooks; fatal
// failures as the module gives them. Ends libpng's structures.
void push_module_source(InputModule* m, PngPush& p, bool until_info) {
  p.module_context = m->context;
  if (!m->source || !m->source->seek(0)) codec_error_exit(*m->context, MSG_PNG_EOF);
  if (!start_push(p)) codec_error_exit(*m->context, MSG_LOAD_NO_MEMORY);
  struct Guard {
    PngGlue& glue;
    ~Guard() { png_glue_destroy(glue); }
  } guard{p.glue};
  if (push_source(p, *m->source, until_info) == PUSH_SHORT) codec_error_exit(*m->context, MSG_PNG_EOF);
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

struct ModulePreload {
  InputModule* module;
  long steps;
  long done = 0;
};

void preload_info(PngPush& p) {
  auto& pre = *static_cast<ModulePreload*>(p.owner);
  PngInput* s = png_state(pre.module);
  module_choose(p);
  apply_transforms(p);
  if (p.layout.width != s->layout.width || p.layout.height != s->layout.height ||
      p.layout.channels != s->layout.channels)
    codec_error_exit(*pre.module->context, "Bogus input image");
  pre.steps = static_cast<long>(p.layout.height) * p.layout.passes;
}

void preload_row(PngPush& p, png_bytep new_row, uint32_t y, int) {
  auto& pre = *static_cast<ModulePreload*>(p.owner);
  InputModule* m = pre.module;
  if (pre.done++ % 8 == 0) m->report_progress(m, pre.done - 1, pre.steps);
  uint8_t* row = access_image_rows(*m->context, png_state(m)->image, y, true)[0];
  if (p.layout.interlaced) png_progressive_combine_row(p.glue.png, row, new_row);
  else if (new_row) std::memcpy(row, new_row, size_t{p.layout.width} * p.layout.channels);
}

void png_preload(InputModule* m, SampleArray rows) {
  ModulePreload pre{m, 1};
  PngPush p;
  p.owner = &pre;
  p.on_info = preload_info;
  p.on_row = preload_row;
  push_module_source(m, p, false);
  m->completed_passes++;
  m->read_row = png_read_stored_row;
  png_read_stored_row(m, rows);
}

void header_info(PngPush& p) {
  module_choose(p);
  apply_transforms(p);
}

void png_begin_input(InputModule* m) {
  CodecContext& ctx = *m->context;
  auto* s = codec_new<PngInput>(ctx);
  m->module_state = s;
  PngPush p;
  p.on_info = header_info;
  p.on_row = [](PngPush&, png_bytep, uint32_t, int) {};
  push_module_source(m, p, true);
  const PngLayout& l = s->layout = p.layout;
  const uint64_t row_bytes = uint64_t{l.width} * l.channels;
  const SizeVerdict v = check_picture_size(l.width, l.height, 24, 4 * row_bytes, row_bytes * l.height);
  if (v != SIZE_OK) codec_error_exit(ctx, picture_size_message(v, MSG_LOAD_NO_MEMORY));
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
