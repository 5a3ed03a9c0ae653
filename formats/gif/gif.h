// GIF reader (87a/89a, first image, into an 8-bit picture or as RGB rows) and
// writer (GIF87a, 256 colours), with their LZW decoder and encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "codec/byteio.h"
#include "codec/codec.h"
#include "codec/request.h"

struct InputModule;
struct OutputModule;

// ---------------------------------------------------------------- reading

// Where the decoder's bytes come from, and what an end of file means: a
// warning and zero bytes (the viewer), or a fatal error (batch compression).
struct GifSource {
  ByteSource* source = nullptr;
  CodecContext* context = nullptr;
  bool eof_fatal = false;
};

constexpr int LZW_TABLE_SIZE = 4096;
constexpr int LZW_MAX_CODE_SIZE = 12;

struct LzwDecoder {
  GifSource* source = nullptr;
  bool warn_out_of_bits = false;  // "Ran out of GIF bits" when the data ends early
  // Two bytes carried over from the previous sub-block, then the current one.
  uint8_t code_buffer[256 + 4] = {};
  int32_t current_bit = 0;
  int32_t last_bit = 0;
  int32_t last_byte = 2;
  bool end_of_data = false;  // a zero-length sub-block has been read
  int input_code_size = 0;   // the file's minimum code size
  int code_size = 0;
  int clear_code = 0;
  int end_code = 0;
  int next_free = 0;
  int limit = 0;
  int first_code = 0;
  int previous_code = 0;
  bool first_call = true;
  int stack_size = 0;
  uint16_t prefix[LZW_TABLE_SIZE] = {};
  uint8_t suffix[LZW_TABLE_SIZE] = {};
  uint8_t stack[LZW_TABLE_SIZE] = {};
  uint16_t length[LZW_TABLE_SIZE] = {};  // bytes in the string of each entry
};

// Sets the decoder up for minimum code size m (2..11) reading from source.
void lzw_decoder_init(LzwDecoder& d, GifSource* source, int m);
// The next code of the stream (the end code once the data is used up).
int lzw_read_code(LzwDecoder& d);
// The next colour index.
int lzw_decode_pixel(LzwDecoder& d);
// The next n colour indexes.
void lzw_decode_row(LzwDecoder& d, uint8_t* out, size_t n);

// The file's first image into the Picture as an 8-bit palette picture,
// whatever req.eight_bit says: 1, or 0 with load_failed set after a failure,
// a cancel or a declined question.
int load_gif(const JobRequest& req);

// The reader as an InputModule: rows of colour indexes (GifInput) or of
// red, green and blue (GifRgbInput, for batch compression).
void select_gif_input(InputModule* m);
void select_gif_rgb_input(InputModule* m);
// The merged colour map of a GifInput after begin_input: red, green and
// blue arrays of 256 entries.
SampleArray gif_colormap(InputModule* m);

// ---------------------------------------------------------------- writing

// 32768 slots for at most 3838 strings: about one lookup in ten probes a
// second slot, and the table (128 KiB) stays in the second-level cache.
constexpr int LZW_HASH_BITS = 15;
constexpr int LZW_HASH_SIZE = 1 << LZW_HASH_BITS;

// One slot of the encoder's hash table: the string's code in the top 12 bits
// (0 = empty slot; codes are below 4096), its prefix code and suffix byte as
// prefix << 8 | suffix in the low 20, so a probe is one load and compare.
using LzwHashSlot = uint32_t;
constexpr uint32_t LZW_SLOT_KEY_MASK = 0xFFFFF;
constexpr int LZW_SLOT_CODE_SHIFT = 20;

// The encoder's tables in one block: the hash table, then for every code the
// extension by one byte found or made last (code << 8 | byte, 0 = none). The
// hash table is the dictionary; the second table only spares the probes of
// a string that keeps growing by the same byte (long runs, repeated
// patterns), so the codes written are the same either way. Entries are
// never wrong between two clears (strings keep their codes), so rows
// compressed without consulting it may leave it behind.
constexpr int LZW_ENCODER_SLOTS = LZW_HASH_SIZE + LZW_TABLE_SIZE;

struct LzwEncoder {
  FILE* destination = nullptr;
  CodecContext* context = nullptr;
  LzwHashSlot* hash = nullptr;  // LZW_ENCODER_SLOTS slots: hash table, last extensions
  int code_width = 9;
  int largest_code = 511;
  int next_free = 258;
  int waiting = -1;  // the code of the string seen so far, -1 when none
  bool use_last = true;  // consult the last-extension table
  uint32_t accumulator = 0;
  int bit_count = 0;
  uint8_t packet[258] = {};  // count byte, up to 255 data bytes, 2 spare
  int packet_count = 0;
};

// Starts the encoder (8-bit indexes, minimum code size 8) on an open file;
// hash is LZW_ENCODER_SLOTS slots. Emits the clear code.
void lzw_encoder_start(LzwEncoder& e, FILE* destination, CodecContext* context,
                       LzwHashSlot* hash);
void lzw_compress(LzwEncoder& e, const uint8_t* indexes, size_t n);
// Emits the last codes and flushes the last data sub-block.
void lzw_encoder_finish(LzwEncoder& e);

// GIF's size fields are 16 bits: a larger picture cannot be written.
constexpr uint32_t GIF_MAX_DIMENSION = 65535;
constexpr const char* MSG_GIF_TOO_LARGE =
    "The picture is too large for a GIF file (at most 65535 x 65535 pixels).";
inline bool gif_size_fits(uint64_t width, uint64_t height) {
  return width <= GIF_MAX_DIMENSION && height <= GIF_MAX_DIMENSION;
}

// Writes the 8-bit Picture with its palette; 1 when the file was written
// completely, 0 after a message.
int save_gif(const JobRequest& req);
// The saver's entry: an 8-bit picture through save_gif, a 24-bit one
// quantised to the colour cube on the way out (the picture stays 24-bit).
int save_gif_file(const JobRequest& req);

// The writer as an OutputModule for quantized rows (the 24-bit path).
void select_gif_output(OutputModule* m);
