// WebP reader: libwebp decodes the file held in memory, a still image step
// by step (progress and cancel between steps, a short file keeping the rows
// it had) and an animation's first frame on its canvas; rows go into the
// Picture through the truecolour sink, alpha composed over black. Also the
// reader as a row module for batch compression.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>

#include "codec/services.h"
#include "formats/pipeline.h"
#include "formats/reader.h"
#include "formats/truecolor.h"
#include "formats/webp/webp.h"
#include "picture/picture.h"
#include "picture/size_policy.h"

namespace {

constexpr const char* MSG_WEBP_EOF = "Premature end of WebP file";
constexpr const char* MSG_WEBP_DAMAGED = "Damaged WebP file";
constexpr const char* MSG_WEBP_UNSUPPORTED = "Unsupported WebP file";
constexpr const char* MSG_WEBP_READ_ERROR = "Error reading WebP file";

// Bytes handed to the decoder per step, a progress report and a cancel
// check each: about a hundred steps a file, from 1 KiB to 64 KiB.
size_t step_bytes(size_t file_size) { return std::clamp<size_t>(file_size / 128, 1024, size_t{64} * 1024); }

const char* status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return MSG_LOAD_NO_MEMORY;
    case VP8_STATUS_UNSUPPORTED_FEATURE: return MSG_WEBP_UNSUPPORTED;
    case VP8_STATUS_NOT_ENOUGH_DATA: return MSG_WEBP_EOF;
    default: return MSG_WEBP_DAMAGED;
  }
}

// What the headers say.
struct WebpInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  bool alpha = false;
  bool animated = false;
  bool lossless = false;
};

// The features of a whole file; null, or the failure's text.
const char* read_features(std::span<const uint8_t> data, WebpInfo& info) {
  WebPBitstreamFeatures f;
  const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &f);
  if (status != VP8_STATUS_OK) return status_text(status);
  if (f.width <= 0 || f.height <= 0) return MSG_WEBP_DAMAGED;
  info.width = static_cast<uint32_t>(f.width);
  info.height = static_cast<uint32_t>(f.height);
  info.alpha = f.has_alpha != 0;
  info.animated = f.has_animation != 0;
  info.lossless = f.format == 2;
  return nullptr;
}

// Whole-image buffers libwebp holds while it decodes: a lossless image's
// pixels, a lossy one's alpha plane, an animation's two canvases.
uint64_t library_copy_bytes(const WebpInfo& info) {
  const uint64_t pixels = uint64_t{info.width} * info.height;
  if (info.animated) return 8 * pixels + 4 * pixels;
  return (info.lossless ? 4 * pixels : 0) + (info.alpha ? pixels : 0);
}

// Ends a decoder however the frame that made it is left.
struct AnimGuard {
  WebPAnimDecoder* decoder = nullptr;
  ~AnimGuard() {
    if (decoder) WebPAnimDecoderDelete(decoder);
  }
};

// The first frame of an animation on its canvas, blue, green, red and
// alpha, valid while the guard's decoder lives; null, or the failure's text.
const char* first_frame(std::span<const uint8_t> data, const WebpInfo& info, WEBP_CSP_MODE mode, AnimGuard& guard,
                        const uint8_t** canvas) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return MSG_WEBP_UNSUPPORTED;
  options.color_mode = mode;
  options.use_threads = 0;
  const WebPData whole = {data.data(), data.size()};
  guard.decoder = WebPAnimDecoderNew(&whole, &options);
  if (!guard.decoder) return MSG_WEBP_DAMAGED;
  WebPAnimInfo anim;
  if (!WebPAnimDecoderGetInfo(guard.decoder, &anim) || anim.canvas_width != info.width ||
      anim.canvas_height != info.height)
    return MSG_WEBP_DAMAGED;
  uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(guard.decoder, &frame, &timestamp) || !frame) return MSG_WEBP_DAMAGED;
  *canvas = frame;
  return nullptr;
}

// ---------------------------------------------------------------- load_webp

struct WebpLoad {
  std::span<const uint8_t> data;  // the whole file
  CheckedBuffer file_bytes;       // a file's bytes (a memory source is read in place)
  WebpInfo info;
  TruecolorSink sink;
  CheckedBuffer decoded;  // the decoder's rows when they do not go to the sink
  WebPIDecoder* decoder = nullptr;
};

WebpLoad& webp_load(ReaderJob& job) { return *static_cast<WebpLoad*>(job.state); }

void webp_parse(ReaderJob& job) {
  WebpLoad& d = webp_load(job);
  ByteSource& src = job.source;
  if (src.in_memory()) {
    d.data = src.memory();
  } else {
    // libwebp decodes from memory: the file is read whole, within the cap
    // on working buffers.
    const uint64_t size = src.size();
    if (size > load_max_working_bytes) reader_fail(MSG_PICTURE_TOO_LARGE);
    d.file_bytes = checked_buffer(static_cast<size_t>(std::max<uint64_t>(size, 1)));
    if (!d.file_bytes) reader_fail(MSG_LOAD_NO_MEMORY);
    const size_t got = src.read(d.file_bytes.get(), static_cast<size_t>(size));
    if (src.failed()) reader_fail(MSG_WEBP_READ_ERROR);
    d.data = {d.file_bytes.get(), got};
  }
  if (const char* failure = read_features(d.data, d.info)) reader_fail(failure);
}

// The decoder writes the sink's rows itself: no alpha to compose, and rows
// that stay where they are written.
bool rows_in_place(const WebpLoad& d) { return !d.info.alpha && !d.info.animated && truecolor_rows_kept(d.sink); }
uint32_t decoded_pixel_bytes(const WebpLoad& d) { return d.info.alpha || d.info.animated ? 4 : 3; }

void webp_plan(ReaderJob& job) {
  WebpLoad& d = webp_load(job);
  const WebpInfo& info = d.info;
  TruecolorSink& s = d.sink;
  truecolor_plan(s, job.context, job.request, info.width, info.height, false);
  const uint64_t own =
      rows_in_place(d) || info.animated ? 0 : uint64_t{decoded_pixel_bytes(d)} * info.width * info.height;
  const SizeVerdict v = check_picture_size(info.width, info.height, truecolor_bit_count(s),
                                           (d.file_bytes ? d.data.size() : 0) + truecolor_working_bytes(s),
                                           truecolor_copy_bytes(s) + own + library_copy_bytes(info));
  if (v != SIZE_OK) reader_fail(picture_size_message(v, MSG_LOAD_NO_MEMORY));
  s.rows_in_order = true;
  truecolor_begin(s);
  if (job.request.header_only) job.done = true;
}

// Rows from..to of the decoder's rows into the sink.
void deliver(WebpLoad& d, uint32_t from, uint32_t to) {
  TruecolorSink& s = d.sink;
  const uint32_t width = d.info.width;
  for (uint32_t y = from; y < to; ++y) {
    if (rows_in_place(d)) {
      truecolor_row_done(s, y);
      continue;
    }
    const uint8_t* row = d.decoded.get() + size_t{decoded_pixel_bytes(d)} * width * y;
    if (d.info.alpha) {
      compose_bgra_over_black(row, truecolor_row(s, y), width);
      truecolor_row_done(s, y);
    } else {
      truecolor_put_row(s, y, row);
    }
  }
}

void animated_rows(WebpLoad& d) {
  AnimGuard guard;
  const uint8_t* canvas = nullptr;
  if (const char* failure = first_frame(d.data, d.info, MODE_BGRA, guard, &canvas)) reader_fail(failure);
  const uint32_t width = d.info.width;
  for (uint32_t y = 0; y < d.info.height; ++y) {
    compose_bgra_over_black(canvas + size_t{4} * width * y, truecolor_row(d.sink, y), width);
    truecolor_row_done(d.sink, y);
    truecolor_progress(d.sink, uint64_t{y} + 1, d.info.height);
  }
}

void webp_rows(ReaderJob& job) {
  WebpLoad& d = webp_load(job);
  TruecolorSink& s = d.sink;
  const WebpInfo& info = d.info;
  if (info.animated) {
    animated_rows(d);
    truecolor_end(s);
    return;
  }
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) reader_fail(MSG_WEBP_UNSUPPORTED);
  WebPRGBABuffer& out = config.output.u.RGBA;
  config.output.colorspace = info.alpha ? MODE_BGRA : MODE_BGR;
  config.output.is_external_memory = 1;
  if (rows_in_place(d)) {
    // The sink's rows: the 24-bit picture's, stored bottom-up (the decoder
    // flips its output), or the two-pass image's, top row first.
    const bool picture_rows = s.path == TRUECOLOR_24;
    out.rgba = picture_rows ? picture.pixels : truecolor_row(s, 0);
    out.stride = static_cast<int>(picture_rows ? picture.stride : 3 * info.width);
    out.size = size_t{static_cast<uint32_t>(out.stride)} * info.height;
    config.options.flip = picture_rows ? 1 : 0;
  } else {
    const uint32_t bytes = decoded_pixel_bytes(d);
    const auto size = checked_size(bytes, info.width, info.height);
    if (size) d.decoded = checked_buffer(*size);
    if (!d.decoded) reader_fail(MSG_LOAD_NO_MEMORY);
    std::memset(d.decoded.get(), 0, *size);
    out.rgba = d.decoded.get();
    out.stride = static_cast<int>(bytes * info.width);
    out.size = *size;
  }
  d.decoder = WebPIDecode(nullptr, 0, &config);
  if (!d.decoder) reader_fail(MSG_LOAD_NO_MEMORY);
  uint32_t delivered = 0;
  size_t given = 0;
  const size_t step = step_bytes(d.data.size());
  for (;;) {
    given = std::min(d.data.size(), given + step);
    const VP8StatusCode status = WebPIUpdate(d.decoder, d.data.data(), given);
    int last_y = 0;
    if (WebPIDecGetRGB(d.decoder, &last_y, nullptr, nullptr, nullptr)) {
      const uint32_t ready = std::min(static_cast<uint32_t>(std::max(last_y, 0)), info.height);
      if (ready > delivered) {
        deliver(d, delivered, ready);
        delivered = ready;
      }
    }
    if (status == VP8_STATUS_OK) break;
    if (status != VP8_STATUS_SUSPENDED) reader_fail(status_text(status));
    if (given == d.data.size()) {
      // A short file: the rows it had, the rest black.
      note_missing_rows(info.height - delivered, info.height);
      break;
    }
    truecolor_progress(s, delivered, info.height);
  }
  // Rows the decoder did not finish are cleared by the sink.
  truecolor_end(s);
}

void webp_finish(ReaderJob& job) {
  WebpLoad& d = webp_load(job);
  if (d.decoder) WebPIDelete(d.decoder);
  d.decoder = nullptr;
}

constexpr ReaderStages WEBP_STAGES = {MSG_COULD_NOT_OPEN, WORKER_ERROR_STYLE, webp_parse,
                                      webp_plan,          webp_rows,          webp_finish};

// ---------------------------------------------------------------- module

// Red, green and blue rows, alpha composed over black. The first read
// decodes the whole image; later reads hand out its rows.
struct WebpInput {
  uint8_t* bytes = nullptr;  // the whole file
  size_t size = 0;
  WebpInfo info;
  uint8_t* image = nullptr;  // red, green, blue, alpha, top row first
  uint32_t next_row = 0;
};

WebpInput* webp_state(InputModule* m) { return static_cast<WebpInput*>(m->module_state); }

void webp_read_stored_row(InputModule* m, SampleArray rows) {
  WebpInput* s = webp_state(m);
  if (s->next_row >= s->info.height) codec_error_exit(*m->context, "Bogus row request");
  const uint8_t* p = s->image + size_t{4} * s->info.width * s->next_row++;
  for (uint32_t x = 0; x < s->info.width; ++x, p += 4)
    for (int c = 0; c < 3; ++c) rows[c][x] = over_black(p[c], p[3]);
}

void webp_preload(InputModule* m, SampleArray rows) {
  WebpInput* s = webp_state(m);
  CodecContext& ctx = *m->context;
  const WebpInfo& info = s->info;
  m->report_progress(m, 0, 1);
  const size_t row_bytes = size_t{4} * info.width;
  const size_t size = row_bytes * info.height;
  s->image = static_cast<uint8_t*>(codec_alloc_small(ctx, size));
  const std::span<const uint8_t> data(s->bytes, s->size);
  if (info.animated) {
    AnimGuard guard;
    const uint8_t* canvas = nullptr;
    if (const char* failure = first_frame(data, info, MODE_RGBA, guard, &canvas)) codec_error_exit(ctx, failure);
    std::memcpy(s->image, canvas, size);
  } else {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) codec_error_exit(ctx, MSG_WEBP_UNSUPPORTED);
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA = {s->image, static_cast<int>(row_bytes), size};
    const VP8StatusCode status = WebPDecode(data.data(), data.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) codec_error_exit(ctx, status_text(status));
  }
  m->completed_passes++;
  m->read_row = webp_read_stored_row;
  webp_read_stored_row(m, rows);
}

void webp_begin_input(InputModule* m) {
  CodecContext& ctx = *m->context;
  auto* s = codec_new<WebpInput>(ctx);
  m->module_state = s;
  ByteSource* src = m->source;
  if (!src || !src->seek(0)) codec_error_exit(ctx, MSG_WEBP_EOF);
  const uint64_t size = src->size();
  if (size > load_max_working_bytes) codec_error_exit(ctx, MSG_PICTURE_TOO_LARGE);
  s->bytes = static_cast<uint8_t*>(codec_alloc_small(ctx, static_cast<size_t>(std::max<uint64_t>(size, 1))));
  s->size = src->read(s->bytes, static_cast<size_t>(size));
  if (src->failed()) codec_error_exit(ctx, MSG_WEBP_READ_ERROR);
  if (const char* failure = read_features({s->bytes, s->size}, s->info)) codec_error_exit(ctx, failure);
  const WebpInfo& info = s->info;
  const SizeVerdict v = check_picture_size(info.width, info.height, 24, s->size,
                                           4 * uint64_t{info.width} * info.height + library_copy_bytes(info));
  if (v != SIZE_OK) codec_error_exit(ctx, picture_size_message(v, MSG_LOAD_NO_MEMORY));
  m->image_width = static_cast<int32_t>(info.width);
  m->image_height = static_cast<int32_t>(info.height);
  m->components = 3;
  m->color_space = COLOR_RGB;
  m->precision = 8;
  m->total_passes++;
  s->next_row = 0;
  m->read_row = webp_preload;
}

void webp_end_input(InputModule*) {}

}  // namespace

int load_webp(const JobRequest& req) {
  WebpLoad load;
  return run_reader(req, WEBP_STAGES, &load);
}

void select_webp_input(InputModule* m) {
  m->begin_input = webp_begin_input;
  m->read_row = webp_preload;
  m->end_input = webp_end_input;
}
