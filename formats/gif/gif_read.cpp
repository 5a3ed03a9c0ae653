// GIF reader: header and block scan, colour tables, the LZW decoder, the
// index and RGB InputModules (interlaced images through a whole-image array)
// and load_gif, which drives them into the PictureSink.
#include <algorithm>
#include <cstring>

#include "codec/services.h"
#include "formats/gif/gif.h"
#include "formats/pipeline.h"
#include "formats/reader.h"
#include "picture/size_policy.h"

namespace {

constexpr const char* MSG_NOT_GIF = "Not a GIF file";
constexpr const char* MSG_EOF = "Premature EOF in GIF file";
constexpr const char* MSG_TOO_FEW = "Too few images in GIF file";
constexpr const char* MSG_CODESIZE = "Bogus codesize %d";
constexpr const char* MSG_CORRUPT = "Corrupt data in GIF file";
constexpr const char* MSG_IMAGE_END = "Premature end of GIF image";
constexpr const char* MSG_OUT_OF_BITS = "Ran out of GIF bits";
constexpr const char* MSG_NO_MEMORY = "Insufficient memory to load this image.";
constexpr const char* MSG_EMPTY = "The GIF image has no pixels";

void warn(CodecContext& ctx, const char* text) { codec_emit_message(ctx, -1, text); }

// End of file: a warning (the missing bytes read as 0) or fatal.
void end_of_file(GifSource& s) {
  if (s.eof_fatal) codec_error_exit(*s.context, MSG_EOF);
  warn(*s.context, MSG_EOF);
}

int read_byte(GifSource& s) {
  const int c = s.source->next();
  if (c < 0) {
    end_of_file(s);
    return 0;
  }
  return c;
}

// n bytes; those the file does not hold read as 0 (after the warning).
void read_bytes(GifSource& s, uint8_t* out, size_t n) {
  if (s.source->read_padded(out, n, 0) > 0) end_of_file(s);
}

// One data sub-block into buf (at least 255 bytes); its count, 0 at the
// terminator. A sub-block cut short by the end of file counts as empty.
int read_data_block(GifSource& s, uint8_t* buf) {
  const int count = read_byte(s);
  if (count > 0 && s.source->read(buf, static_cast<size_t>(count)) < static_cast<size_t>(count)) {
    end_of_file(s);
    return 0;
  }
  return count;
}

void skip_data_blocks(GifSource& s) {
  uint8_t buf[256];
  while (read_data_block(s, buf) > 0) {
  }
}

// Clear code seen: the table starts over; the code after the clear codes is
// the first pixel.
int restart_after_clear(LzwDecoder& d) {
  d.code_size = d.input_code_size + 1;
  d.limit = d.clear_code * 2;
  d.next_free = d.clear_code + 2;
  d.stack_size = 0;
  int code;
  do {
    code = lzw_read_code(d);
  } while (code == d.clear_code);
  if (code > d.clear_code) {
    warn(*d.source->context, MSG_CORRUPT);
    code = 0;
  }
  d.first_code = d.previous_code = code;
  return code;
}

// True when every further pixel is the end of the data: no pending output
// and no bits left to read.
bool decoder_exhausted(const LzwDecoder& d) {
  return !d.first_call && d.stack_size == 0 && d.end_of_data &&
         d.current_bit + d.code_size > d.last_bit;
}

}  // namespace

// ---------------------------------------------------------------- decoder

void lzw_decoder_init(LzwDecoder& d, GifSource* source, int m) {
  d.source = source;
  d.last_byte = 2;
  d.last_bit = 0;
  d.current_bit = 0;
  d.end_of_data = false;
  d.input_code_size = m;
  d.clear_code = 1 << m;
  d.end_code = d.clear_code + 1;
  d.first_call = true;
  d.code_size = m + 1;
  d.limit = d.clear_code * 2;
  d.next_free = d.clear_code + 2;
  d.stack_size = 0;
  d.first_code = d.previous_code = 0;
  std::memset(d.code_buffer, 0, sizeof d.code_buffer);
  // The table is not cleared: its entries from the clear code up are made
  // as the data arrives, and the walks only reach entries made since the
  // last clear.
}

int lzw_read_code(LzwDecoder& d) {
  // A code may span more than one short sub-block, so refill until it fits;
  // the two carried bytes always hold the bits not yet used.
  while (d.current_bit + d.code_size > d.last_bit) {
    if (d.end_of_data) {
      if (d.warn_out_of_bits) warn(*d.source->context, MSG_OUT_OF_BITS);
      return d.end_code;
    }
    d.code_buffer[0] = d.code_buffer[d.last_byte - 2];
    d.code_buffer[1] = d.code_buffer[d.last_byte - 1];
    int count = read_data_block(*d.source, d.code_buffer + 2);
    if (count == 0) {
      d.end_of_data = true;
      if (d.warn_out_of_bits) warn(*d.source->context, MSG_OUT_OF_BITS);
      return d.end_code;
    }
    d.current_bit = d.current_bit - d.last_bit + 16;
    d.last_byte = 2 + count;
    d.last_bit = d.last_byte * 8;
  }
  const int at = d.current_bit >> 3;
  const uint32_t bits = d.code_buffer[at] | (static_cast<uint32_t>(d.code_buffer[at + 1]) << 8) |
                        (static_cast<uint32_t>(d.code_buffer[at + 2]) << 16);
  const int code = static_cast<int>((bits >> (d.current_bit & 7)) & ((1u << d.code_size) - 1));
  d.current_bit += d.code_size;
  return code;
}

namespace {

// Adds the entry previous string + first byte while the table has room.
inline void add_table_entry(LzwDecoder& d) {
  if (d.next_free < LZW_TABLE_SIZE) {
    d.prefix[d.next_free] = static_cast<uint16_t>(d.previous_code);
    d.suffix[d.next_free] = static_cast<uint8_t>(d.first_code);
    const int prefix_length = d.previous_code < d.clear_code ? 1 : d.length[d.previous_code];
    d.length[d.next_free] = static_cast<uint16_t>(prefix_length + 1);
    d.next_free++;
    if (d.next_free >= d.limit && d.code_size < LZW_MAX_CODE_SIZE) {
      d.code_size++;
      d.limit <<= 1;
    }
  }
}

// One code just read: its string goes on the stack (all but the first byte,
// which is returned).
int handle_code(LzwDecoder& d, int code) {
  if (code == d.clear_code) return restart_after_clear(d);
  if (code == d.end_code) {
    if (!d.end_of_data) {
      skip_data_blocks(*d.source);
      d.end_of_data = true;
    }
    warn(*d.source->context, MSG_IMAGE_END);
    return 0;
  }
  int incoming = code;
  if (code >= d.next_free) {
    // The string being defined right now: previous string plus its own
    // first byte.
    if (code > d.next_free) {
      warn(*d.source->context, MSG_CORRUPT);
      incoming = 0;
    }
    d.stack[d.stack_size++] = static_cast<uint8_t>(d.first_code);
    code = d.previous_code;
  }
  // Every entry's prefix is a smaller code, so the walk ends; the bound
  // keeps the stack safe whatever the table holds.
  while (code >= d.clear_code && d.stack_size < LZW_TABLE_SIZE - 1) {
    d.stack[d.stack_size++] = d.suffix[code];
    code = d.prefix[code];
  }
  d.first_code = code;
  add_table_entry(d);
  d.previous_code = incoming;
  return d.first_code;
}

}  // namespace

int lzw_decode_pixel(LzwDecoder& d) {
  if (d.first_call) {
    d.first_call = false;
    return restart_after_clear(d);
  }
  if (d.stack_size > 0) return d.stack[--d.stack_size];
  return handle_code(d, lzw_read_code(d));
}

// Nearly all of a GIF load's time is this loop: aligned to a cache line, its
// speed does not depend on where the code around it moves it.
__attribute__((aligned(64))) void lzw_decode_row(LzwDecoder& d, uint8_t* out, size_t n) {
  size_t i = 0;
  while (i < n) {
    if (d.stack_size > 0 && !d.first_call) {
      // Pending bytes of the last string go out in one run.
      size_t k = std::min(static_cast<size_t>(d.stack_size), n - i);
      for (size_t j = 0; j < k; ++j) out[i++] = d.stack[--d.stack_size];
      continue;
    }
    if (d.first_call || d.current_bit + d.code_size > d.last_bit) {
      if (decoder_exhausted(d)) {
        // The data ended: each pixel left would be the same warning and 0.
        out[i++] = static_cast<uint8_t>(lzw_decode_pixel(d));
        std::memset(out + i, 0, n - i);
        return;
      }
      out[i++] = static_cast<uint8_t>(lzw_decode_pixel(d));
      continue;
    }
    // The common case inline: a code whose bits are in the buffer and whose
    // string is in the table goes straight into the row, written from its
    // last byte back, when the row has room for all of it.
    const int at = d.current_bit >> 3;
    const uint32_t bits = d.code_buffer[at] |
                          (static_cast<uint32_t>(d.code_buffer[at + 1]) << 8) |
                          (static_cast<uint32_t>(d.code_buffer[at + 2]) << 16);
    int code = static_cast<int>((bits >> (d.current_bit & 7)) & ((1u << d.code_size) - 1));
    d.current_bit += d.code_size;
    if (code < d.clear_code) {
      d.first_code = code;
      add_table_entry(d);
      d.previous_code = code;
      out[i++] = static_cast<uint8_t>(code);
      continue;
    }
    const size_t len = d.length[code];
    if (code <= d.end_code || code >= d.next_free || len == 0 || len > n - i) {
      out[i++] = static_cast<uint8_t>(handle_code(d, code));
      continue;
    }
    uint8_t* p = out + i + len - 1;
    int c = code;
    for (size_t k = len - 1; k > 0; --k) {
      *p-- = d.suffix[c];
      c = d.prefix[c];
    }
    *p = static_cast<uint8_t>(c);
    i += len;
    d.first_code = c;
    add_table_entry(d);
    d.previous_code = code;
  }
}

// ---------------------------------------------------------------- modules

namespace {

struct GifInput {
  GifSource source;
  LzwDecoder decoder;
  SampleArray colormap = nullptr;  // red, green, blue; 256 entries each
  bool interlaced = false;
  bool rgb = false;
  ImageArray* image = nullptr;    // interlaced images, file row order
  bool image_loaded = false;
  uint32_t next_row = 0;          // display row of the next read_row
  SampleArray index_row = nullptr;  // RGB rows are looked up from it
};

GifInput* gif_state(InputModule* m) { return static_cast<GifInput*>(m->module_state); }

void read_color_table(GifSource& s, SampleArray map, int entries) {
  uint8_t table[3 * 256];
  read_bytes(s, table, 3 * static_cast<size_t>(entries));
  for (int i = 0; i < entries; ++i) {
    map[0][i] = table[3 * i];
    map[1][i] = table[3 * i + 1];
    map[2][i] = table[3 * i + 2];
  }
}

// Row of the whole-image array that holds display row r.
uint32_t interlaced_array_row(uint32_t r, uint32_t height) {
  const uint32_t p2 = (height + 7) / 8;
  const uint32_t p3 = p2 + (height + 3) / 8;
  const uint32_t p4 = p3 + (height + 1) / 4;
  switch (r % 8) {
    case 0: return r / 8;
    case 4: return r / 8 + p2;
    case 2:
    case 6: return r / 4 + p3;
    default: return r / 2 + p4;
  }
}

// The next display row's colour indexes into out.
void next_index_row(InputModule* m, uint8_t* out) {
  GifInput* s = gif_state(m);
  const uint32_t width = static_cast<uint32_t>(m->image_width);
  const uint32_t height = static_cast<uint32_t>(m->image_height);
  if (s->next_row >= height) codec_error_exit(*m->context, "Bogus row request");
  if (!s->interlaced) {
    lzw_decode_row(s->decoder, out, width);
  } else {
    if (!s->image_loaded) {
      // The file holds the rows in four passes: decode them all first.
      for (uint32_t i = 0; i < height; ++i) {
        SampleArray strip = access_image_rows(*m->context, s->image, i, true);
        lzw_decode_row(s->decoder, strip[0], width);
      }
      s->image_loaded = true;
    }
    SampleArray strip = access_image_rows(*m->context, s->image,
                                          interlaced_array_row(s->next_row, height), false);
    std::memcpy(out, strip[0], width);
  }
  s->next_row++;
}

void gif_read_index_row(InputModule* m, SampleArray rows) { next_index_row(m, rows[0]); }

void gif_read_rgb_row(InputModule* m, SampleArray rows) {
  GifInput* s = gif_state(m);
  uint8_t* idx = s->index_row[0];
  next_index_row(m, idx);
  const uint8_t* red = s->colormap[0];
  const uint8_t* green = s->colormap[1];
  const uint8_t* blue = s->colormap[2];
  const size_t width = static_cast<size_t>(m->image_width);
  for (size_t x = 0; x < width; ++x) {
    rows[0][x] = red[idx[x]];
    rows[1][x] = green[idx[x]];
    rows[2][x] = blue[idx[x]];
  }
}

void gif_begin_input(InputModule* m, bool rgb) {
  CodecContext& ctx = *m->context;
  auto* s = codec_new<GifInput>(ctx);
  m->module_state = s;
  s->rgb = rgb;
  s->source.source = m->source;
  s->source.context = &ctx;
  s->source.eof_fatal = rgb;
  GifSource& src = s->source;
  if (!src.source) codec_error_exit(ctx, MSG_NOT_GIF);
  ByteSource& bytes = *src.source;
  s->colormap = alloc_sample_rows(ctx, 256, 3);

  uint8_t header[6];  // "GIF" and the version, which is not checked
  if (bytes.read(header, sizeof header) < sizeof header || std::memcmp(header, "GIF", 3) != 0)
    codec_error_exit(ctx, MSG_NOT_GIF);
  // The screen descriptor: only its colour table is used.
  bytes.skip(4);
  const uint8_t screen_flags = bytes.u8();
  bytes.skip(2);
  if (bytes.eof) codec_error_exit(ctx, MSG_EOF);
  if (screen_flags & 0x80) read_color_table(src, s->colormap, 2 << (screen_flags & 7));

  // Blocks up to the first image descriptor; extensions are skipped.
  for (;;) {
    const int c = bytes.next();
    if (c < 0) codec_error_exit(ctx, MSG_EOF);
    if (c == 0x3B) codec_error_exit(ctx, MSG_TOO_FEW);
    if (c == 0x2C) break;
    if (c == 0x21) {
      read_byte(src);  // the label: every extension is skipped alike
      skip_data_blocks(src);
    }
  }
  bytes.skip(4);  // the image's place on the screen
  const uint32_t width = bytes.le16();
  const uint32_t height = bytes.le16();
  const uint8_t image_flags = bytes.u8();
  if (bytes.eof) codec_error_exit(ctx, MSG_EOF);
  s->interlaced = (image_flags & 0x40) != 0;
  if (image_flags & 0x80) read_color_table(src, s->colormap, 2 << (image_flags & 7));

  const int m_size = read_byte(src);
  if (m_size < 2 || m_size > 11) {
    ctx.message_parm[0] = m_size;
    codec_error_exit(ctx, MSG_CODESIZE);
  }
  if (width == 0 || height == 0) codec_error_exit(ctx, MSG_EMPTY);
  // Everything the load holds beside the picture: the row buffers and the
  // decoder, and the whole-image array of an interlaced image.
  const uint64_t working = 4 * static_cast<uint64_t>(width) + sizeof(GifInput);
  const uint64_t copies = s->interlaced ? static_cast<uint64_t>(width) * height : 0;
  SizeVerdict v = check_picture_size(width, height, rgb ? 24 : 8, working, copies);
  if (v != SIZE_OK) codec_error_exit(ctx, picture_size_message(v, MSG_NO_MEMORY));

  lzw_decoder_init(s->decoder, &s->source, m_size);
  s->decoder.warn_out_of_bits = rgb;
  m->image_width = static_cast<int32_t>(width);
  m->image_height = static_cast<int32_t>(height);
  m->precision = 8;
  if (rgb) {
    m->components = 3;
    m->color_space = COLOR_RGB;
    s->index_row = alloc_sample_rows(ctx, width, 1);
    m->read_row = gif_read_rgb_row;
  } else {
    m->components = 1;
    m->color_space = COLOR_UNKNOWN;  // colour indexes, not samples
    m->read_row = gif_read_index_row;
  }
  if (s->interlaced) s->image = request_image_array(ctx, width, height, 1);
  s->next_row = 0;
  s->image_loaded = false;
}

void gif_begin_index_input(InputModule* m) { gif_begin_input(m, false); }
void gif_begin_rgb_input(InputModule* m) { gif_begin_input(m, true); }
void gif_end_input(InputModule*) {}

}  // namespace

void select_gif_input(InputModule* m) {
  m->begin_input = gif_begin_index_input;
  m->read_row = gif_read_index_row;
  m->end_input = gif_end_input;
}

void select_gif_rgb_input(InputModule* m) {
  m->begin_input = gif_begin_rgb_input;
  m->read_row = gif_read_rgb_row;
  m->end_input = gif_end_input;
}

SampleArray gif_colormap(InputModule* m) {
  GifInput* s = gif_state(m);
  return s ? s->colormap : nullptr;
}

// ---------------------------------------------------------------- load_gif

namespace {

// One load_gif: the index module into the picture sink.
SinkLoad& gif_load(ReaderJob& job) { return *static_cast<SinkLoad*>(job.state); }

void gif_parse(ReaderJob& job) {
  SinkLoad& l = gif_load(job);
  sink_load_setup(job, l, select_gif_input, true);
  l.in.begin_input(&l.in);
}

// The screen descriptor and colour table are all --info needs.
void gif_plan(ReaderJob& job) {
  SinkLoad& l = gif_load(job);
  sink_load_start(l);
  l.out.put_colormap(&l.out, 256, gif_colormap(&l.in));
}

void gif_rows(ReaderJob& job) { sink_load_rows(job, gif_load(job)); }

constexpr ReaderStages GIF_STAGES = {MSG_CANT_OPEN_INPUT, WORKER_ERROR_STYLE, gif_parse,
                                     gif_plan,            gif_rows,           nullptr};

}  // namespace

int load_gif(const JobRequest& req) {
  SinkLoad load;
  return run_reader(req, GIF_STAGES, &load);
}
