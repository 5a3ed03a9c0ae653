// Targa reader: header and colour map, raw and run-length pixel streams, the
// InputModule with its bottom-up preload, the type probe, the palette load of
// mapped and grayscale files and the direct 24-bit load.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "codec/byteio.h"
#include "codec/codec.h"
#include "codec/services.h"
#include "formats/pipeline.h"
#include "formats/reader.h"
#include "formats/targa/targa.h"
#include "picture/picture.h"
#include "picture/size_policy.h"

namespace {

constexpr const char* MSG_SHORT_HEADER = "Unexpected end of file";
constexpr const char* MSG_BAD_FILE = "Invalid or unsupported Targa file";
constexpr const char* MSG_MAP_TOO_LARGE = "Colormap too large";
constexpr const char* MSG_BAD_MAP = "Unsupported Targa colormap format";
constexpr const char* MSG_PREMATURE_EOF = "Premature EOF in Targa file";
constexpr const char* MSG_PROBE_SHORT = "Unexpected end of file!";

constexpr size_t TARGA_HEADER_SIZE = 18;
// Largest band of raw rows the direct 24-bit load reads at once.
constexpr size_t BAND_BYTES = 1 << 20;

// 5-bit fields of 16-bit pixels to 8 bits: i * 255 / 31.
constexpr std::array<uint8_t, 32> make_scale_5_to_8() {
  std::array<uint8_t, 32> s{};
  for (size_t i = 0; i < 32; ++i) s[i] = static_cast<uint8_t>(i * 255 / 31);
  return s;
}
constexpr std::array<uint8_t, 32> SCALE_5_TO_8 = make_scale_5_to_8();

enum TargaBaseType { TGA_MAPPED = 1, TGA_TRUECOLOR = 2, TGA_GRAY = 3 };

// How one stored row becomes samples.
enum RowFormat { ROW_INDEX, ROW_MAPPED, ROW_GRAY, ROW_16, ROW_24, ROW_32 };

// One file being read: header fields, colour map, run-length counters and
// the source. Allocated through the context (no destructor).
struct TargaReader {
  ByteSource* source;
  CodecContext* ctx;
  uint32_t width, height;
  int base_type;
  int pixel_size;  // bytes per stored pixel, 1 to 4
  bool rle;
  bool top_down;
  int components;  // of the samples delivered: 1 gray or index, 3 RGB
  RowFormat format;
  uint32_t id_length;
  uint32_t map_first, map_length, map_entry_bits;
  // Entries past the map's length stay 0: such indexes give black.
  uint8_t map_red[256], map_green[256], map_blue[256];
  uint32_t repeat_left;   // pixels still to repeat from `pixel`
  uint32_t literal_left;  // literal pixels still to read
  uint8_t pixel[4];
  uint8_t* raw_row;        // width * pixel_size bytes: one row as stored
  uint64_t missing_bytes;  // pixel bytes the file did not hold
};

// The next byte, or -1 at the end of the stream.
inline int next_byte(TargaReader& t) { return t.source->next(); }

// n bytes of pixel data; bytes past the end of the file read as 255, as
// the format's readers have always treated a short file.
void read_bytes(TargaReader& t, uint8_t* dst, size_t n) {
  const size_t missing = t.source->read_padded(dst, n, 0xFF);
  if (missing == 0) return;
  // Uncompressed data lies row after row: the bytes missing so far are the
  // last rows'.
  t.missing_bytes += missing;
  const uint64_t row_bytes = uint64_t{t.width} * static_cast<uint64_t>(t.pixel_size);
  if (!t.rle && row_bytes > 0) note_missing_rows((t.missing_bytes + row_bytes - 1) / row_bytes, t.height);
}

// count copies of one pixel of PS bytes.
template <size_t PS>
void fill_pixels(uint8_t* dst, const uint8_t* pixel, size_t count) {
  if constexpr (PS == 1) {
    std::memset(dst, pixel[0], count);
  } else {
    uint8_t p[PS];
    std::memcpy(p, pixel, PS);
    for (size_t i = 0; i < count; ++i, dst += PS) std::memcpy(dst, p, PS);
  }
}

// Run-length packets into width pixels of PS bytes. Packets run across row
// ends, so the counters carry over to the next call.
template <size_t PS>
void expand_packets(TargaReader& t, uint8_t* out, size_t width) {
  while (width > 0) {
    if (t.repeat_left > 0) {
      const size_t n = std::min<size_t>(t.repeat_left, width);
      fill_pixels<PS>(out, t.pixel, n);
      t.repeat_left -= static_cast<uint32_t>(n);
      out += n * PS;
      width -= n;
    } else if (t.literal_left > 0) {
      const size_t n = std::min<size_t>(t.literal_left, width);
      const size_t bytes = n * PS;
      read_bytes(t, out, bytes);
      t.literal_left -= static_cast<uint32_t>(n);
      out += bytes;
      width -= n;
    } else {
      const int h = next_byte(t);
      if (h < 0) codec_error_exit(*t.ctx, MSG_PREMATURE_EOF);
      if (h & 0x80) {
        read_bytes(t, t.pixel, PS);
        t.repeat_left = static_cast<uint32_t>(h & 0x7F) + 1;
      } else {
        t.literal_left = static_cast<uint32_t>(h & 0x7F) + 1;
      }
    }
  }
}

// The next row of stored pixels (width * pixel_size bytes) into out.
void fetch_row(TargaReader& t, uint8_t* out) {
  const size_t width = t.width;
  if (!t.rle) {
    read_bytes(t, out, width * static_cast<size_t>(t.pixel_size));
    return;
  }
  switch (t.pixel_size) {
    case 1: expand_packets<1>(t, out, width); break;
    case 2: expand_packets<2>(t, out, width); break;
    case 3: expand_packets<3>(t, out, width); break;
    default: expand_packets<4>(t, out, width); break;
  }
}

void start_reading(TargaReader& t, ByteSource& source, CodecContext& ctx) {
  t.source = &source;
  t.ctx = &ctx;
}

// Reads and checks the 18 header bytes. With indexes set the pixels are to
// be delivered as their stored byte (mapped and grayscale files only).
void parse_header(TargaReader& t, bool indexes) {
  CodecContext& ctx = *t.ctx;
  ByteSource& r = *t.source;
  t.id_length = r.u8();
  const int map_type = r.u8();
  const int type = r.u8();
  t.map_first = r.le16();
  t.map_length = r.le16();
  t.map_entry_bits = r.u8();
  r.skip(4);  // the picture's origin
  t.width = r.le16();
  t.height = r.le16();
  int depth = r.u8();
  if (depth == 15) depth = 16;  // 5-5-5 pixels are stored in two bytes
  const int descriptor = r.u8();
  if (r.eof) codec_error_exit(ctx, MSG_SHORT_HEADER);
  t.pixel_size = depth >> 3;
  if (map_type > 1 || t.pixel_size < 1 || t.pixel_size > 4 || (depth & 7) != 0 || (descriptor & 0xC0) != 0)
    codec_error_exit(ctx, MSG_BAD_FILE);
  t.rle = type > 8;
  t.base_type = t.rle ? type - 8 : type;
  t.repeat_left = t.literal_left = 0;
  t.components = 3;
  switch (t.base_type) {
    case TGA_MAPPED:
      if (t.pixel_size != 1 || map_type != 1) codec_error_exit(ctx, MSG_BAD_FILE);
      t.format = ROW_MAPPED;
      break;
    case TGA_TRUECOLOR:
      // Index rows exist only for mapped and grayscale files.
      if (t.pixel_size == 1 || indexes) codec_error_exit(ctx, MSG_BAD_FILE);
      t.format = t.pixel_size == 2 ? ROW_16 : t.pixel_size == 3 ? ROW_24 : ROW_32;
      break;
    case TGA_GRAY:
      if (t.pixel_size != 1) codec_error_exit(ctx, MSG_BAD_FILE);
      t.format = ROW_GRAY;
      t.components = 1;
      break;
    default: codec_error_exit(ctx, MSG_BAD_FILE);
  }
  if (indexes) {
    t.format = ROW_INDEX;
    t.components = 1;
  }
  // A picture needs at least one pixel.
  if (t.width == 0 || t.height == 0) codec_error_exit(ctx, MSG_BAD_FILE);
  t.top_down = (descriptor & 0x20) != 0;
  if (t.map_length == 0 && map_type == 1) codec_error_exit(ctx, MSG_BAD_FILE);
}

// Refuses a picture the size policy does not allow, then allocates the row
// buffer. working_bytes: what the caller holds beside the picture.
void check_size(TargaReader& t, uint32_t bit_count, uint64_t working_bytes) {
  const uint64_t raw_bytes = static_cast<uint64_t>(t.width) * static_cast<uint64_t>(t.pixel_size);
  SizeVerdict v = check_picture_size(t.width, t.height, bit_count, working_bytes + raw_bytes);
  if (v != SIZE_OK) codec_error_exit(*t.ctx, picture_size_message(v, MSG_LOAD_NO_MEMORY));
  t.raw_row = static_cast<uint8_t*>(codec_alloc_small(*t.ctx, static_cast<size_t>(raw_bytes)));
}

// Skips the ID field and reads the colour map (blue, green, red entries).
void read_id_and_map(TargaReader& t) {
  CodecContext& ctx = *t.ctx;
  for (uint32_t i = 0; i < t.id_length; ++i)
    if (next_byte(t) < 0) codec_error_exit(ctx, MSG_PREMATURE_EOF);
  if (t.map_length == 0) return;
  if (t.map_length > 256 || t.map_first != 0) codec_error_exit(ctx, MSG_MAP_TOO_LARGE);
  if (t.map_entry_bits != 24) codec_error_exit(ctx, MSG_BAD_MAP);
  for (uint32_t i = 0; i < t.map_length; ++i) {
    int b = next_byte(t), g = next_byte(t), r = next_byte(t);
    if (r < 0) codec_error_exit(ctx, MSG_PREMATURE_EOF);
    t.map_blue[i] = static_cast<uint8_t>(b);
    t.map_green[i] = static_cast<uint8_t>(g);
    t.map_red[i] = static_cast<uint8_t>(r);
  }
}

// ---- stored rows to samples

// Per component (red, green, blue arrays, or the one gray/index array).
void row_to_planes(const TargaReader& t, SampleArray rows) {
  const uint8_t* p = t.raw_row;
  const size_t width = t.width;
  switch (t.format) {
    case ROW_INDEX:
    case ROW_GRAY: std::memcpy(rows[0], p, width); return;
    case ROW_MAPPED:
      for (size_t x = 0; x < width; ++x) {
        rows[0][x] = t.map_red[p[x]];
        rows[1][x] = t.map_green[p[x]];
        rows[2][x] = t.map_blue[p[x]];
      }
      return;
    case ROW_16:
      for (size_t x = 0; x < width; ++x, p += 2) {
        const unsigned v = p[0] | (p[1] << 8);  // bit 15 is not colour
        rows[0][x] = SCALE_5_TO_8[(v >> 10) & 31];
        rows[1][x] = SCALE_5_TO_8[(v >> 5) & 31];
        rows[2][x] = SCALE_5_TO_8[v & 31];
      }
      return;
    case ROW_24:
    case ROW_32: {
      const size_t step = static_cast<size_t>(t.pixel_size);  // a fourth byte is not colour
      uint8_t* r = rows[0];
      uint8_t* g = rows[1];
      uint8_t* b = rows[2];
      for (size_t x = 0; x < width; ++x, p += step) {
        r[x] = p[2];
        g[x] = p[1];
        b[x] = p[0];
      }
      return;
    }
  }
}

// Interleaved blue, green, red, as a 24-bit picture stores them.
void row_to_bgr(const TargaReader& t, const uint8_t* p, uint8_t* dst) {
  const size_t width = t.width;
  switch (t.format) {
    case ROW_INDEX:
    case ROW_GRAY:
      for (size_t x = 0; x < width; ++x, dst += 3) dst[0] = dst[1] = dst[2] = p[x];
      return;
    case ROW_MAPPED:
      for (size_t x = 0; x < width; ++x, dst += 3) {
        dst[0] = t.map_blue[p[x]];
        dst[1] = t.map_green[p[x]];
        dst[2] = t.map_red[p[x]];
      }
      return;
    case ROW_16:
      for (size_t x = 0; x < width; ++x, p += 2, dst += 3) {
        const unsigned v = p[0] | (p[1] << 8);
        dst[0] = SCALE_5_TO_8[v & 31];
        dst[1] = SCALE_5_TO_8[(v >> 5) & 31];
        dst[2] = SCALE_5_TO_8[(v >> 10) & 31];
      }
      return;
    case ROW_24: std::memcpy(dst, p, width * 3); return;
    case ROW_32:
      for (size_t x = 0; x < width; ++x, p += 4, dst += 3) {
        dst[0] = p[0];
        dst[1] = p[1];
        dst[2] = p[2];
      }
      return;
  }
}

// ---- the InputModule

struct TargaInput {
  TargaReader reader;
  ImageArray* image;     // bottom-up files: every row, stored by the preload
  uint32_t stored_rows;  // rows handed out from the image array
};

TargaInput* targa_state(InputModule* m) { return static_cast<TargaInput*>(m->module_state); }

// Top-down files: each call reads the next row of the file.
void read_file_row(InputModule* m, SampleArray rows) {
  TargaReader& t = targa_state(m)->reader;
  fetch_row(t, t.raw_row);
  row_to_planes(t, rows);
}

// Bottom-up files after the preload: the last stored row comes first.
void read_stored_row(InputModule* m, SampleArray rows) {
  TargaInput* s = targa_state(m);
  const uint32_t height = static_cast<uint32_t>(m->image_height);
  const uint32_t components = static_cast<uint32_t>(m->components);
  if (s->stored_rows >= height) codec_error_exit(*m->context, "Bogus row request");
  SampleArray strip = access_image_rows(*m->context, s->image, (height - 1 - s->stored_rows) * components, false);
  ++s->stored_rows;
  for (uint32_t c = 0; c < components; ++c) std::memcpy(rows[c], strip[c], static_cast<size_t>(m->image_width));
}

// Bottom-up files, first call: the whole file into the image array, bottom
// row at array row 0.
void preload_rows(InputModule* m, SampleArray rows) {
  TargaInput* s = targa_state(m);
  CodecContext& ctx = *m->context;
  const uint32_t height = static_cast<uint32_t>(m->image_height);
  const uint32_t components = static_cast<uint32_t>(m->components);
  for (uint32_t i = 0; i < height; ++i) {
    m->report_progress(m, i, height);
    SampleArray strip = access_image_rows(ctx, s->image, i * components, true);
    fetch_row(s->reader, s->reader.raw_row);
    row_to_planes(s->reader, strip);
  }
  m->completed_passes++;
  m->read_row = read_stored_row;
  read_stored_row(m, rows);
}

void begin_targa(InputModule* m, bool indexes) {
  CodecContext& ctx = *m->context;
  auto* s = codec_new<TargaInput>(ctx);
  m->module_state = s;
  TargaReader& t = s->reader;
  if (!m->source) codec_error_exit(ctx, MSG_SHORT_HEADER);
  start_reading(t, *m->source, ctx);
  parse_header(t, indexes);
  m->total_passes = 1;
  const uint32_t components = static_cast<uint32_t>(t.components);
  const uint64_t array_bytes = t.top_down ? 0 : static_cast<uint64_t>(t.width) * t.height * components;
  check_size(t, 8, array_bytes);
  if (t.top_down) {
    m->read_row = read_file_row;
  } else {
    s->image = request_image_array(ctx, t.width, t.height * components, components);
    s->stored_rows = 0;
    m->read_row = preload_rows;
    m->total_passes++;
  }
  read_id_and_map(t);
  m->components = static_cast<int16_t>(components);
  m->color_space = components == 1 ? COLOR_GRAYSCALE : COLOR_RGB;
  m->image_width = static_cast<int32_t>(t.width);
  m->image_height = static_cast<int32_t>(t.height);
  m->precision = 8;
}

void targa_begin_input(InputModule* m) { begin_targa(m, false); }
void targa_begin_index_input(InputModule* m) { begin_targa(m, true); }
void targa_end_input(InputModule*) {}

}  // namespace

void select_targa_input(InputModule* m) {
  m->begin_input = targa_begin_input;
  m->end_input = targa_end_input;
}

// ---- the loader's entry points

// Its boxes belong to the main window, not to the Progress dialog.
int probe_targa_type(const JobRequest& req) {
  ByteSource source;
  if (!source.open(req)) {
    main_window_message_box(MSG_COULD_NOT_OPEN, WORKER_ERROR_STYLE);
    return 0;
  }
  uint8_t h[TARGA_HEADER_SIZE];
  if (source.read(h, sizeof h) != sizeof h) {
    main_window_message_box(MSG_PROBE_SHORT, WORKER_ERROR_STYLE);
    return 0;
  }
  return h[2];
}

int load_targa_file(const JobRequest& req) {
  const int type = probe_targa_type(req);
  if (type == 0) {
    worker_message_box("Unrecognized file format", WORKER_ERROR_STYLE);
    load_failed = true;
    return 0;
  }
  if (type == 1 || type == 3) {
    // Uncompressed mapped and grayscale files keep their own palette.
    JobRequest eight = req;
    eight.eight_bit = true;
    return load_targa_palette(eight);
  }
  return load_targa(req);
}

namespace {

// ---- the palette load: the file's own indexes and map

SinkLoad& palette_load(ReaderJob& job) { return *static_cast<SinkLoad*>(job.state); }

void select_targa_index_input(InputModule* m) {
  m->begin_input = targa_begin_index_input;
  m->end_input = targa_end_input;
}

void palette_parse(ReaderJob& job) {
  SinkLoad& l = palette_load(job);
  sink_load_setup(job, l, select_targa_index_input, true);
  l.in.begin_input(&l.in);
}

void palette_plan(ReaderJob& job) {
  SinkLoad& l = palette_load(job);
  sink_load_start(l);
  const TargaReader& t = targa_state(&l.in)->reader;
  if (t.base_type == TGA_MAPPED) {
    // Entries past the map stay as the load sequence cleared them.
    for (uint32_t i = 0; i < t.map_length; ++i) {
      RGB2& e = picture.info->argbColor[i];
      e.bRed = t.map_red[i];
      e.bGreen = t.map_green[i];
      e.bBlue = t.map_blue[i];
      e.fcOptions = 0;
    }
  } else {
    for (int i = 0; i < 256; ++i) {
      RGB2& e = picture.info->argbColor[i];
      e.bRed = e.bGreen = e.bBlue = static_cast<BYTE>(i);
      e.fcOptions = 0;
    }
  }
}

void palette_rows(ReaderJob& job) { sink_load_rows(job, palette_load(job)); }

constexpr ReaderStages PALETTE_STAGES = {MSG_COULD_NOT_OPEN, WORKER_ERROR_STYLE, palette_parse,
                                         palette_plan,       palette_rows,       nullptr};

// ---- the direct 24-bit load

struct TargaDirectLoad {
  TargaReader* t = nullptr;
  uint32_t band_rows = 1;
};

TargaDirectLoad& direct_load(ReaderJob& job) { return *static_cast<TargaDirectLoad*>(job.state); }

void direct_parse(ReaderJob& job) {
  TargaDirectLoad& l = direct_load(job);
  l.t = codec_new<TargaReader>(job.context);
  start_reading(*l.t, job.source, job.context);
  parse_header(*l.t, false);
}

void direct_plan(ReaderJob& job) {
  TargaDirectLoad& l = direct_load(job);
  TargaReader& t = *l.t;
  // Raw files are read in bands of about 1 % of the rows (fewer, larger
  // reads); run-length files a row at a time.
  const size_t raw_bytes = static_cast<size_t>(t.width) * static_cast<size_t>(t.pixel_size);
  l.band_rows = t.rle ? 1
                      : std::max<uint32_t>(
                            1, std::min<uint32_t>(t.height / 100, static_cast<uint32_t>(BAND_BYTES / raw_bytes)));
  check_size(t, 24, static_cast<uint64_t>(l.band_rows) * raw_bytes);
  read_id_and_map(t);
  free_picture_pixels();
  set_picture_geometry(t.width, t.height, 24);
}

// A 24-bit picture is the same whatever the file's row order, so the rows
// go straight into it (bottom-up files need no image array of their own).
void direct_rows(ReaderJob& job) {
  TargaDirectLoad& l = direct_load(job);
  TargaReader& t = *l.t;
  CodecContext& ctx = job.context;
  if (!allocate_picture_pixels()) codec_error_exit(ctx, MSG_LOAD_NO_MEMORY);
  const size_t raw_bytes = static_cast<size_t>(t.width) * static_cast<size_t>(t.pixel_size);
  const uint32_t height = t.height, band_rows = l.band_rows;
  const size_t stride = picture.stride;
  const size_t row_bytes = static_cast<size_t>(t.width) * 3;
  // Bottom-up 24-bit rows without padding lie in the file as in the picture.
  const bool contiguous = !t.rle && !t.top_down && t.format == ROW_24 && stride == row_bytes;
  uint8_t* band =
      band_rows == 1 ? t.raw_row : static_cast<uint8_t*>(codec_alloc_small(ctx, band_rows * raw_bytes));
  long last_percent = -1;
  for (uint32_t i = 0; i < height; i += band_rows) {
    const uint32_t n = std::min(band_rows, height - i);
    const long percent = static_cast<long>(static_cast<uint64_t>(i) * 100 / height);
    if (percent != last_percent) {
      decode_progress(ctx, i, height);
      last_percent = percent;
    }
    if (contiguous) {
      read_bytes(t, picture.pixels + static_cast<size_t>(i) * stride, n * stride);
      continue;
    }
    auto stored_row = [&](uint32_t k) {
      const uint32_t stored = t.top_down ? height - 1 - k : k;
      return picture.pixels + static_cast<size_t>(stored) * stride;
    };
    if (t.rle && t.format == ROW_24) {
      // Stored blue, green, red: the picture's own layout.
      uint8_t* dst = stored_row(i);
      fetch_row(t, dst);
      std::memset(dst + row_bytes, 0, stride - row_bytes);
      continue;
    }
    if (t.rle) fetch_row(t, band);
    else read_bytes(t, band, n * raw_bytes);
    for (uint32_t r = 0; r < n; ++r) {
      uint8_t* dst = stored_row(i + r);
      const uint8_t* src = band + r * raw_bytes;
      if (t.format == ROW_24) std::memcpy(dst, src, row_bytes);
      else row_to_bgr(t, src, dst);
      std::memset(dst + row_bytes, 0, stride - row_bytes);
    }
  }
}

constexpr ReaderStages DIRECT_STAGES = {MSG_COULD_NOT_OPEN, WORKER_ERROR_STYLE, direct_parse,
                                        direct_plan,        direct_rows,        nullptr};

}  // namespace

int load_targa_palette(const JobRequest& req) {
  SinkLoad load;
  return run_reader(req, PALETTE_STAGES, &load);
}

int load_targa(const JobRequest& req) {
  if (req.eight_bit) return convert_file(req, 't', CONVERT_LOAD, 1, req.dither);
  TargaDirectLoad load;
  return run_reader(req, DIRECT_STAGES, &load);
}
