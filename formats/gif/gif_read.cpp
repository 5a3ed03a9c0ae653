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

constexpr uint64_t LZW_BYTES_MASK = (uint64_t{1} << (8 * LZW_INLINE_BYTES)) - 1;
constexpr int LZW_LENGTH_SHIFT = 8 * LZW_INLINE_BYTES;

// Tops the bit buffer up to at least need bits from the current sub-block,
// reading the next sub-block only when this one is used up, as the data
// demands it. False when the data has ended (the bits left stay).
bool refill_bits(LzwDecoder& d, int need) {
  while (d.bit_count < need) {
    if (d.block_pos < d.block_len) {
      d.bits |= static_cast<uint64_t>(d.block[d.block_pos++]) << d.bit_count;
      d.bit_count += 8;
      continue;
    }
    if (d.end_of_data) return false;
    const int count = read_data_block(*d.source, d.block);
    if (count == 0) {
      d.end_of_data = true;
      return false;
    }
    d.block_pos = 0;
    d.block_len = static_cast<uint32_t>(count);
  }
  return true;
}

// Clear code seen: the table starts over; the code after the clear codes is
// the first pixel.
int restart_after_clear(LzwDecoder& d) {
  d.code_size = d.input_code_size + 1;
  d.limit = d.clear_code * 2;
  d.next_free = d.clear_code + 2;
  d.pending_len = 0;
  int code;
  do {
    code = lzw_read_code(d);
  } while (code == d.clear_code);
  if (code > d.clear_code) {
    warn(*d.source->context, MSG_CORRUPT);
    code = 0;
  }
  d.previous_code = code;
  d.last_first = static_cast<uint8_t>(code);
  return code;
}

// The entry for the previous string and one more byte, while the table has
// room; the code size grows when the codes reach its limit.
inline void add_table_entry(LzwDecoder& d, uint8_t first) {
  if (d.next_free >= LZW_TABLE_SIZE) return;
  const uint64_t word = d.strings[d.previous_code];
  const int length = static_cast<int>(word >> LZW_LENGTH_SHIFT);
  if (length != 0 && length < LZW_INLINE_BYTES) {
    d.strings[d.next_free] =
        word + (uint64_t{1} << LZW_LENGTH_SHIFT) + (static_cast<uint64_t>(first) << (8 * length));
  } else {
    d.strings[d.next_free] = word & LZW_BYTES_MASK;
    d.prefix[d.next_free] = static_cast<uint16_t>(d.previous_code);
    d.suffix[d.next_free] = first;
    d.length[d.next_free] = static_cast<uint16_t>(length != 0 ? length + 1 : d.length[d.previous_code] + 1);
  }
  d.next_free++;
  if (d.next_free >= d.limit && d.code_size < LZW_MAX_CODE_SIZE) {
    d.code_size++;
    d.limit <<= 1;
  }
}

// The string of a code in the table into out (room for its length and 8
// bytes more); returns its length.
size_t expand_string(const LzwDecoder& d, int code, uint8_t* out) {
  const uint64_t word = d.strings[code];
  std::memcpy(out, &word, sizeof word);
  const size_t length = static_cast<size_t>(word >> LZW_LENGTH_SHIFT);
  if (length != 0) return length;
  // A long string: its first bytes are in the word, the rest are the
  // suffixes of its prefixes down to the one that fits in a word.
  const size_t long_length = d.length[code];
  int c = code;
  for (size_t k = long_length - 1; k >= LZW_INLINE_BYTES; --k) {
    out[k] = d.suffix[c];
    c = d.prefix[c];
  }
  return long_length;
}

// The next code's whole string into out (room for LZW_MAX_STRING + 8 bytes),
// with the decoder's rules for clear and end codes and codes not yet in the
// table; returns its length.
size_t next_string(LzwDecoder& d, uint8_t* out) {
  if (d.first_call) {
    d.first_call = false;
    out[0] = static_cast<uint8_t>(restart_after_clear(d));
    return 1;
  }
  int code = lzw_read_code(d);
  if (code == d.clear_code) {
    out[0] = static_cast<uint8_t>(restart_after_clear(d));
    return 1;
  }
  if (code == d.end_code) {
    if (!d.end_of_data) {
      skip_data_blocks(*d.source);
      d.end_of_data = true;
    }
    warn(*d.source->context, MSG_IMAGE_END);
    out[0] = 0;
    return 1;
  }
  int incoming = code;
  size_t length;
  if (code >= d.next_free) {
    // The string being defined right now: the previous string and the
    // first byte of the string given out last.
    if (code > d.next_free) {
      warn(*d.source->context, MSG_CORRUPT);
      incoming = 0;
    }
    length = expand_string(d, d.previous_code, out);
    out[length++] = d.last_first;
  } else {
    length = expand_string(d, code, out);
  }
  d.last_first = out[0];
  add_table_entry(d, out[0]);
  d.previous_code = incoming;
  return length;
}

// True when every further pixel is the end of the data: no pending output
// and no bits left to read.
bool decoder_exhausted(const LzwDecoder& d) {
  return !d.first_call && d.pending_len == 0 && d.end_of_data &&
         d.bit_count + 8 * static_cast<int>(d.block_len - d.block_pos) < d.code_size;
}

}  // namespace

// ---------------------------------------------------------------- decoder

void lzw_decoder_init(LzwDecoder& d, GifSource* source, int m) {
  d.source = source;
  d.block_pos = d.block_len = 0;
  d.bits = 0;
  d.bit_count = 0;
  d.end_of_data = false;
  d.input_code_size = m;
  d.clear_code = 1 << m;
  d.end_code = d.clear_code + 1;
  d.first_call = true;
  d.code_size = m + 1;
  d.limit = d.clear_code * 2;
  d.next_free = d.clear_code + 2;
  d.pending_pos = d.pending_len = 0;
  d.previous_code = 0;
  d.last_first = 0;
  // The literal codes are strings of one byte (codes above 255 give their
  // low byte). The entries from the clear code up are made as the data
  // arrives, and only entries made since the last clear are ever reached.
  for (int c = 0; c < d.clear_code; ++c)
    d.strings[c] = (uint64_t{1} << LZW_LENGTH_SHIFT) | static_cast<uint8_t>(c);
  // The clear and end codes read as long strings, so the fast path leaves
  // them to the general one.
  d.strings[d.clear_code] = d.strings[d.end_code] = 0;
}

int lzw_read_code(LzwDecoder& d) {
  if (d.bit_count < d.code_size && !refill_bits(d, d.code_size)) {
    if (d.warn_out_of_bits) warn(*d.source->context, MSG_OUT_OF_BITS);
    return d.end_code;
  }
  const int code = static_cast<int>(d.bits & ((uint64_t{1} << d.code_size) - 1));
  d.bits >>= d.code_size;
  d.bit_count -= d.code_size;
  return code;
}

namespace {

// The common case of lzw_decode_row, for as long as it lasts: codes whose
// bits are in the sub-block, whose strings are in the table and fit in a
// word, with a word of room left in the row. The state lives in locals so
// that the stores into the row do not make the compiler reload it. Returns
// how many bytes of out it filled.
__attribute__((aligned(64))) size_t decode_words(LzwDecoder& d, uint8_t* out, size_t n) {
  uint64_t bits = d.bits;
  int bit_count = d.bit_count;
  const uint8_t* in = d.block + d.block_pos;
  const uint8_t* const in_end = d.block + d.block_len;
  int code_size = d.code_size;
  int next_free = d.next_free;
  int limit = d.limit;
  int previous = d.previous_code;
  uint64_t previous_word = d.strings[previous];
  uint8_t* p = out;
  uint8_t* const end = out + n;
  while (end - p >= 8) {
    if (in_end - in >= 8) {
      // Whole words: the bits past bit_count are the bytes that follow, so
      // taking them again later changes nothing.
      uint64_t word;
      std::memcpy(&word, in, sizeof word);
      bits |= word << bit_count;
      in += (63 - bit_count) >> 3;
      bit_count |= 56;
    } else if (bit_count < code_size) {
      // The sub-block's last bytes; the next one is read on the general path.
      while (in < in_end && bit_count <= 56) {
        bits |= static_cast<uint64_t>(*in++) << bit_count;
        bit_count += 8;
      }
      if (bit_count < code_size) break;
    }
    const int code = static_cast<int>(bits & ((uint64_t{1} << code_size) - 1));
    // Codes not yet in the table, and (by their zero length) the clear and
    // end codes and long strings take the general path.
    if (code >= next_free) break;
    const uint64_t word = d.strings[code];
    const unsigned length = static_cast<unsigned>(word >> LZW_LENGTH_SHIFT);
    if (length == 0) break;
    bits >>= code_size;
    bit_count -= code_size;
    std::memcpy(p, &word, sizeof word);
    p += length;
    // The new entry: the previous string and this one's first byte. Once
    // the table is full it goes to the spare slot past the end.
    const unsigned previous_length = static_cast<unsigned>(previous_word >> LZW_LENGTH_SHIFT);
    if (previous_length - 1 < LZW_INLINE_BYTES - 1) {
      d.strings[next_free] =
          previous_word + (uint64_t{1} << LZW_LENGTH_SHIFT) + ((word & 0xFF) << (8 * previous_length));
    } else {
      d.strings[next_free] = previous_word & LZW_BYTES_MASK;
      d.prefix[next_free] = static_cast<uint16_t>(previous);
      d.suffix[next_free] = static_cast<uint8_t>(word);
      d.length[next_free] =
          static_cast<uint16_t>(previous_length != 0 ? previous_length + 1 : d.length[previous] + 1u);
    }
    next_free += next_free < LZW_TABLE_SIZE;
    if (next_free >= limit) {
      if (code_size < LZW_MAX_CODE_SIZE) {
        code_size++;
        limit <<= 1;
      } else {
        limit = LZW_TABLE_SIZE + 1;  // full: no more growth
      }
    }
    previous = code;
    previous_word = word;
  }
  d.bits = bits;
  d.bit_count = bit_count;
  d.block_pos = static_cast<uint32_t>(in - d.block);
  d.code_size = code_size;
  d.next_free = next_free;
  d.limit = limit;
  if (p != out) {
    d.previous_code = previous;
    d.last_first = static_cast<uint8_t>(previous_word);
  }
  return static_cast<size_t>(p - out);
}

}  // namespace

void lzw_decode_row(LzwDecoder& d, uint8_t* out, size_t n) {
  size_t i = 0;
  while (i < n) {
    if (d.pending_len > 0) {
      // The rest of a string that the last row ended inside.
      const size_t k = std::min(static_cast<size_t>(d.pending_len), n - i);
      std::memcpy(out + i, d.pending + d.pending_pos, k);
      d.pending_pos += static_cast<uint32_t>(k);
      d.pending_len -= static_cast<uint32_t>(k);
      i += k;
      continue;
    }
    if (!d.first_call) i += decode_words(d, out + i, n - i);
    if (i == n) break;
    if (decoder_exhausted(d)) {
      // The data ended: each pixel left would be the same warning and 0.
      next_string(d, d.pending);
      std::memset(out + i, 0, n - i);
      return;
    }
    const size_t length = next_string(d, d.pending);
    const size_t k = std::min(length, n - i);
    std::memcpy(out + i, d.pending, k);
    i += k;
    d.pending_pos = static_cast<uint32_t>(k);
    d.pending_len = static_cast<uint32_t>(length - k);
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
  ImageArray* image = nullptr;  // interlaced images, file row order
  bool image_loaded = false;
  uint32_t next_row = 0;            // display row of the next read_row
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
    SampleArray strip = access_image_rows(*m->context, s->image, interlaced_array_row(s->next_row, height), false);
    std::memcpy(out, strip[0], width);
  }
  s->next_row++;
}

void gif_read_index_row(InputModule* m, SampleArray rows) { next_index_row(m, rows[0]); }
void gif_read_map_indexes(InputModule* m, uint8_t* row) { next_index_row(m, row); }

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
  if (v != SIZE_OK) codec_error_exit(ctx, picture_size_message(v, MSG_LOAD_NO_MEMORY));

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
    m->read_index_row = gif_read_map_indexes;
    m->index_map = s->colormap;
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

constexpr ReaderStages GIF_STAGES = {
    MSG_CANT_OPEN_INPUT, WORKER_ERROR_STYLE, gif_parse, gif_plan, gif_rows, nullptr};

}  // namespace

int load_gif(const JobRequest& req) {
  SinkLoad load;
  return run_reader(req, GIF_STAGES, &load);
}
