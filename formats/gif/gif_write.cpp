// GIF writer: the LZW encoder with its hash table and 255-byte sub-blocks,
// save_gif for 8-bit pictures and the GifOutput module for quantized rows.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "codec/services.h"
#include "codec/source.h"
#include "formats/gif/gif.h"
#include "formats/pipeline.h"
#include "picture/picture.h"

namespace {

constexpr int CLEAR_CODE = 256;
constexpr int END_CODE = 257;
constexpr int FIRST_FREE = 258;
constexpr size_t FILE_BUFFER_BYTES = 256 * 1024;

void flush_packet(LzwEncoder& e) {
  if (e.packet_count == 0) return;
  e.packet[0] = static_cast<uint8_t>(e.packet_count);
  const size_t n = static_cast<size_t>(e.packet_count) + 1;
  if (std::fwrite(e.packet, 1, n, e.destination) != n)
    codec_error_exit(*e.context, with_reason(MSG_OUTPUT_WRITE_ERROR, errno).c_str());
  e.packet_count = 0;
}

inline void put_byte(LzwEncoder& e, uint8_t b) {
  e.packet[++e.packet_count] = b;
  if (e.packet_count == 255) flush_packet(e);
}

inline void emit(LzwEncoder& e, int code) {
  e.accumulator |= static_cast<uint32_t>(code) << e.bit_count;
  e.bit_count += e.code_width;
  while (e.bit_count >= 8) {
    put_byte(e, static_cast<uint8_t>(e.accumulator));
    e.accumulator >>= 8;
    e.bit_count -= 8;
  }
  if (e.next_free > e.largest_code) {
    e.code_width++;
    // At 12 bits the table fills before the width would need to grow again.
    e.largest_code = e.code_width == LZW_MAX_CODE_SIZE ? LZW_TABLE_SIZE : (1 << e.code_width) - 1;
  }
}

void clear_hash(LzwEncoder& e) { std::memset(e.hash, 0, sizeof(LzwHashSlot) * LZW_ENCODER_SLOTS); }

// Header through the minimum code size: screen and image both the picture's
// size, 256 colours (missing map entries are black).
void write_header(FILE* f, CodecContext& ctx, uint32_t width, uint32_t height, int count, const SampleArray map) {
  uint8_t h[13 + 768 + 11] = {'G', 'I', 'F', '8', '7', 'a'};
  h[6] = static_cast<uint8_t>(width);
  h[7] = static_cast<uint8_t>(width >> 8);
  h[8] = static_cast<uint8_t>(height);
  h[9] = static_cast<uint8_t>(height >> 8);
  h[10] = 0xF7;  // global table, 8-bit colour resolution, 256 entries
  h[11] = 0;
  h[12] = 0;
  for (int i = 0; i < 256 && i < count; ++i) {
    h[13 + 3 * i] = map[0][i];
    h[14 + 3 * i] = map[1][i];
    h[15 + 3 * i] = map[2][i];
  }
  uint8_t* d = h + 13 + 768;
  d[0] = 0x2C;
  d[1] = d[2] = d[3] = d[4] = 0;  // left, top
  d[5] = h[6];
  d[6] = h[7];
  d[7] = h[8];
  d[8] = h[9];
  d[9] = 0x00;  // no local table, not interlaced
  d[10] = 8;    // minimum code size
  if (std::fwrite(h, 1, sizeof h, f) != sizeof h)
    codec_error_exit(ctx, with_reason(MSG_OUTPUT_WRITE_ERROR, errno).c_str());
}

void write_trailer(FILE* f, CodecContext& ctx) {
  static const uint8_t tail[2] = {0x00, 0x3B};
  if (std::fwrite(tail, 1, 2, f) != 2 || std::fflush(f) != 0 || std::ferror(f))
    codec_error_exit(ctx, with_reason(MSG_OUTPUT_WRITE_ERROR, errno).c_str());
}

LzwHashSlot* alloc_hash(CodecContext& ctx) {
  return static_cast<LzwHashSlot*>(codec_alloc_small(ctx, sizeof(LzwHashSlot) * LZW_ENCODER_SLOTS));
}

}  // namespace

// ---------------------------------------------------------------- encoder

void lzw_encoder_start(LzwEncoder& e, FILE* destination, CodecContext* context, LzwHashSlot* hash) {
  e.destination = destination;
  e.context = context;
  e.hash = hash;
  e.code_width = 9;
  e.largest_code = 511;
  e.next_free = FIRST_FREE;
  e.waiting = -1;
  e.use_last = true;
  e.accumulator = 0;
  e.bit_count = 0;
  e.packet_count = 0;
  clear_hash(e);
  emit(e, CLEAR_CODE);
}

namespace {

// The first slot of a string: the byte in the top bits, the prefix code
// spread over the rest (codes are handed out in sequence, so neighbours
// must not share slots). Cheap, as it lies on every lookup's path.
inline uint32_t slot_index(uint32_t prefix, uint32_t byte) {
  return ((prefix * 5) ^ (byte << (LZW_HASH_BITS - 8))) & (LZW_HASH_SIZE - 1);
}

// The compression loop; with_last consults and keeps the last-extension
// table. Returns the number of codes emitted.
template <bool with_last>
size_t compress_indexes(LzwEncoder& e, const uint8_t* indexes, size_t k, size_t n) {
  // The loop works on local copies of the encoder's state: byte stores into
  // the packet would otherwise make the compiler reload every field.
  int waiting = e.waiting;
  int next_free = e.next_free;
  int code_width = e.code_width;
  int largest_code = e.largest_code;
  uint32_t accumulator = e.accumulator;
  int bit_count = e.bit_count;
  int packet_count = e.packet_count;
  uint8_t* const packet = e.packet;
  LzwHashSlot* const hash = e.hash;

  auto emit_local = [&](int code) {
    // Two bytes go into the packet every time and the count moves by the
    // whole bytes finished (1 or 2): no branch that the code widths make
    // unpredictable. The packet has room for the spare byte.
    accumulator |= static_cast<uint32_t>(code) << bit_count;
    bit_count += code_width;
    packet[packet_count + 1] = static_cast<uint8_t>(accumulator);
    packet[packet_count + 2] = static_cast<uint8_t>(accumulator >> 8);
    const int whole = bit_count >> 3;
    packet_count += whole;
    accumulator >>= 8 * whole;
    bit_count &= 7;
    if (packet_count >= 255) {
      const int spill = packet_count - 255;
      e.packet_count = 255;
      flush_packet(e);
      if (spill) packet[1] = packet[256];
      packet_count = spill;
    }
    if (next_free > largest_code) {
      code_width++;
      largest_code = code_width == LZW_MAX_CODE_SIZE ? LZW_TABLE_SIZE : (1 << code_width) - 1;
    }
  };

  uint32_t* const last = hash + LZW_HASH_SIZE;

  size_t emitted = 0;
  for (; k < n; ++k) {
    const int c = indexes[k];
    if (with_last) {
      const uint32_t seen = last[waiting];
      if (seen != 0 && (seen & 0xFF) == static_cast<uint32_t>(c)) {
        waiting = static_cast<int>(seen >> 8);
        continue;
      }
    }
    const uint32_t key = static_cast<uint32_t>(waiting) << 8 | static_cast<uint32_t>(c);
    uint32_t i = slot_index(static_cast<uint32_t>(waiting), static_cast<uint32_t>(c));
    uint32_t slot = hash[i];
    if (slot != 0) {
      if ((slot & LZW_SLOT_KEY_MASK) != key) {
        // Occupied by another string: the next slots in turn.
        for (;;) {
          i = (i + 1) & (LZW_HASH_SIZE - 1);
          slot = hash[i];
          if (slot == 0 || (slot & LZW_SLOT_KEY_MASK) == key) break;
        }
      }
      if (slot != 0) {
        const int code = static_cast<int>(slot >> LZW_SLOT_CODE_SHIFT);
        if (with_last) last[waiting] = static_cast<uint32_t>(code) << 8 | static_cast<uint32_t>(c);
        waiting = code;
        continue;
      }
    }
    emit_local(waiting);
    ++emitted;
    if (next_free < LZW_TABLE_SIZE) {
      hash[i] = static_cast<uint32_t>(next_free) << LZW_SLOT_CODE_SHIFT | key;
      if (with_last) last[waiting] = static_cast<uint32_t>(next_free) << 8 | static_cast<uint32_t>(c);
      next_free++;
    } else {
      // Table full: start over, telling the decoder with a clear code.
      std::memset(hash, 0, sizeof(LzwHashSlot) * LZW_ENCODER_SLOTS);
      next_free = FIRST_FREE;
      emit_local(CLEAR_CODE);
      code_width = 9;
      largest_code = 511;
    }
    waiting = c;
  }
  e.waiting = waiting;
  e.next_free = next_free;
  e.code_width = code_width;
  e.largest_code = largest_code;
  e.accumulator = accumulator;
  e.bit_count = bit_count;
  e.packet_count = packet_count;
  return emitted;
}

}  // namespace

void lzw_compress(LzwEncoder& e, const uint8_t* indexes, size_t n) {
  size_t k = 0;
  if (e.waiting < 0) {
    if (n == 0) return;
    e.waiting = indexes[k++];
  }
  // Where strings keep growing (few codes per pixel) the last-extension
  // table answers most lookups; where nearly every few pixels end a string
  // it only adds work. The last call's share of codes decides.
  const size_t emitted =
      e.use_last ? compress_indexes<true>(e, indexes, k, n) : compress_indexes<false>(e, indexes, k, n);
  e.use_last = emitted * 8 < n;
}

void lzw_encoder_finish(LzwEncoder& e) {
  if (e.waiting >= 0) emit(e, e.waiting);
  e.waiting = -1;
  emit(e, END_CODE);
  if (e.bit_count > 0) {
    put_byte(e, static_cast<uint8_t>(e.accumulator));
    e.accumulator = 0;
    e.bit_count = 0;
  }
  flush_packet(e);
}

// ---------------------------------------------------------------- save_gif

int save_gif(const JobRequest& req) {
  if (!picture.info || !picture.pixels || picture.width == 0 || picture.height == 0 ||
      picture.info->hdr.cBitCount != 8) {
    worker_message_box("No picture to save", WORKER_ERROR_STYLE);
    return 0;
  }
  // Refused before the file is created, so nothing is written.
  if (!gif_size_fits(picture.width, picture.height)) {
    worker_message_box(MSG_GIF_TOO_LARGE, WORKER_ERROR_STYLE);
    return 0;
  }
  CodecContext ctx;
  codec_context_init(ctx);
  ctx.memory.temp_dir = req.temp_dir;
  // The stream's buffer outlives the stream.
  std::unique_ptr<char[]> file_buffer;
  FileHandle file = open_destination(req);
  if (!file) {
    worker_error_box(MSG_COULD_NOT_OPEN, errno);
    return 0;
  }
  FILE* f = file.get();
  // A large stdio buffer: a few hundred writes for a big picture rather
  // than one per 4 KiB. A small picture's file fits in far less (codes are
  // at most 12 bits a pixel), and the buffer is left uninitialised: stdio
  // fills it before it writes it out.
  const uint64_t most_bytes = 4096 + static_cast<uint64_t>(picture.width) * picture.height * 2;
  const size_t buffer_bytes = static_cast<size_t>(std::min<uint64_t>(FILE_BUFFER_BYTES, most_bytes));
  file_buffer.reset(new char[buffer_bytes]);
  std::setvbuf(f, file_buffer.get(), _IOFBF, buffer_bytes);
  try {
    LzwHashSlot* hash = alloc_hash(ctx);
    SampleArray map = alloc_sample_rows(ctx, 256, 3);
    for (int i = 0; i < 256; ++i) {
      const RGB2& p = picture.info->argbColor[i];
      map[0][i] = p.bRed;
      map[1][i] = p.bGreen;
      map[2][i] = p.bBlue;
    }
    write_header(f, ctx, picture.width, picture.height, 256, map);
    LzwEncoder* e = codec_new<LzwEncoder>(ctx);
    lzw_encoder_start(*e, f, &ctx, hash);
    const uint32_t height = picture.height;
    for (uint32_t row = 0; row < height; ++row) {
      lzw_compress(*e, picture_row(row), picture.width);
      if (row % 8 == 0) report_percent(static_cast<int>((static_cast<uint64_t>(row) + 1) * 100 / height));
    }
    lzw_encoder_finish(*e);
    write_trailer(f, ctx);
  } catch (const CodecAbort&) {
    return 0;
  }
  if (std::fclose(file.release()) != 0) {
    worker_error_box(MSG_OUTPUT_WRITE_ERROR, errno, WORKER_WARNING_STYLE);
    return 0;
  }
  return 1;
}

int save_gif_file(const JobRequest& req) {
  if (!picture.info || picture.info->hdr.cBitCount != 24) return save_gif(req);
  // Quantized to the colour cube on the way out; the picture stays 24-bit.
  if (!gif_size_fits(picture.width, picture.height)) {
    worker_message_box(MSG_GIF_TOO_LARGE, WORKER_ERROR_STYLE);
    return 0;
  }
  return convert_file(req, 'g', CONVERT_SAVE, 1, req.dither);
}

// ---------------------------------------------------------------- GifOutput

namespace {

struct GifOutput {
  LzwEncoder encoder;
  bool started = false;  // the header went out with the colour map
};

GifOutput* output_state(OutputModule* m) { return static_cast<GifOutput*>(m->module_state); }

void gif_begin_output(OutputModule* m) {
  CodecContext& ctx = *m->context;
  if (!gif_size_fits(static_cast<uint32_t>(m->image_width), static_cast<uint32_t>(m->image_height)))
    codec_error_exit(ctx, MSG_GIF_TOO_LARGE);
  auto* s = codec_new<GifOutput>(ctx);
  m->module_state = s;
  s->encoder.hash = alloc_hash(ctx);
  s->started = false;
}

void gif_put_colormap(OutputModule* m, int count, SampleArray map) {
  GifOutput* s = output_state(m);
  write_header(m->destination, *m->context, static_cast<uint32_t>(m->image_width),
               static_cast<uint32_t>(m->image_height), count, map);
  lzw_encoder_start(s->encoder, m->destination, m->context, s->encoder.hash);
  s->started = true;
}

void gif_put_rows(OutputModule* m, int count, SampleArray rows) {
  GifOutput* s = output_state(m);
  if (!s->started) codec_error_exit(*m->context, "GIF rows must be colour indexes");
  for (int i = 0; i < count; ++i) lzw_compress(s->encoder, rows[i], static_cast<size_t>(m->image_width));
}

void gif_end_output(OutputModule* m) {
  GifOutput* s = output_state(m);
  if (!s->started) codec_error_exit(*m->context, "GIF rows must be colour indexes");
  lzw_encoder_finish(s->encoder);
  write_trailer(m->destination, *m->context);
}

}  // namespace

void select_gif_output(OutputModule* m) {
  m->begin_output = gif_begin_output;
  m->put_colormap = gif_put_colormap;
  m->put_rows = gif_put_rows;
  m->end_output = gif_end_output;
  m->quantize = true;
  if (m->desired_colors > 256 || m->desired_colors <= 0) m->desired_colors = 256;
}
