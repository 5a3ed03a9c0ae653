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
// A string's first bytes are kept in its table entry, so most strings go out
// as one 8-byte store; longer strings walk their prefixes for the rest.
constexpr int LZW_INLINE_BYTES = 7;
// No string is longer than the table has entries (each entry adds one byte
// to a shorter one), plus the byte of a code that names itself.
constexpr int LZW_MAX_STRING = LZW_TABLE_SIZE + 1;

struct LzwDecoder {
  GifSource* source = nullptr;
  bool warn_out_of_bits = false;  // "Ran out of GIF bits" when the data ends early
  // The current data sub-block, with room for whole-word reads past its end.
  uint8_t block[256 + 8] = {};
  uint32_t block_pos = 0;
  uint32_t block_len = 0;
  // Bits taken from the sub-blocks and not used yet, least significant first.
  uint64_t bits = 0;
  int bit_count = 0;
  bool end_of_data = false;  // a zero-length sub-block has been read
  int input_code_size = 0;   // the file's minimum code size
  int code_size = 0;
  int clear_code = 0;
  int end_code = 0;
  int next_free = 0;
  int limit = 0;
  int previous_code = 0;
  uint8_t last_first = 0;  // first byte of the string given out last
  bool first_call = true;
  // Bytes of the last string that did not fit in the row they started in.
  uint32_t pending_pos = 0;
  uint32_t pending_len = 0;
  // Per entry: bytes 0-6 hold the string's first bytes, byte 7 its length
  // when it is at most 7, else 0 (then length[] holds it). One spare slot
  // past the end takes the entries a full table does not keep.
  uint64_t strings[LZW_TABLE_SIZE + 1] = {};
  uint16_t prefix[LZW_TABLE_SIZE + 1] = {};  // long strings: the string one shorter
  uint8_t suffix[LZW_TABLE_SIZE + 1] = {};   // long strings: their last byte
  uint16_t length[LZW_TABLE_SIZE + 1] = {};  // long strings: their length
  uint8_t pending[LZW_MAX_STRING + 8] = {};
};

// Sets the decoder up for minimum code size m (2..11) reading from source.
void lzw_decoder_init(LzwDecoder& d, GifSource* source, int m);
// The next code of the stream (the end code once the data is used up).
int lzw_read_code(LzwDecoder& d);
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
  int waiting = -1;      // the code of the string seen so far, -1 when none
  bool use_last = true;  // consult the last-extension table
  uint32_t accumulator = 0;
  int bit_count = 0;
  uint8_t packet[258] = {};  // count byte, up to 255 data bytes, 2 spare
  int packet_count = 0;
};

// Starts the encoder (8-bit indexes, minimum code size 8) on an open file;
// hash is LZW_ENCODER_SLOTS slots. Emits the clear code.
void lzw_encoder_start(LzwEncoder& e, FILE* destination, CodecContext* context, LzwHashSlot* hash);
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
