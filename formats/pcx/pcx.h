// PCX reader (1 to 8 bits per pixel in one or more planes into an 8-bit
// picture; 24-bit files through the module pipeline) and version 5 writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "codec/byteio.h"
#include "codec/request.h"

struct InputModule;

constexpr uint8_t PCX_MANUFACTURER = 0x0A;
constexpr size_t PCX_HEADER_SIZE = 128;
constexpr uint8_t PCX_PALETTE_MARKER = 0x0C;
constexpr size_t PCX_PALETTE_BLOCK = 769;      // the marker and 256 red, green, blue entries
constexpr uint32_t PCX_MAX_DIMENSION = 65535;  // what the 16-bit coordinates can describe

// The first 128 bytes of a file, as read (16-bit values little-endian).
struct PcxHeader {
  uint8_t manufacturer = 0;
  uint8_t version = 0;
  uint8_t encoding = 0;
  uint8_t bits_per_pixel = 0;  // per plane
  int16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  uint16_t hres = 0, vres = 0;
  uint8_t palette[48] = {};  // 16 entries of red, green, blue
  uint8_t reserved = 0;
  uint8_t planes = 0;
  uint16_t bytes_per_line = 0;  // of one plane line, pad bytes included
  uint16_t palette_info = 0;
};

// Width and height the header describes: xmax - xmin + 1 ..., the distance
// taken modulo 2^16, so 1 to 65536. Writers that store a width above 32768
// as xmax = width - 1 from xmin 0 give a maximum that reads negative as a
// signed value; the 16-bit distance is the width they meant.
inline uint32_t pcx_width(const PcxHeader& h) { return static_cast<uint16_t>(h.xmax - h.xmin) + 1u; }
inline uint32_t pcx_height(const PcxHeader& h) { return static_cast<uint16_t>(h.ymax - h.ymin) + 1u; }

// Parses 128 header bytes.
PcxHeader parse_pcx_header(const uint8_t* bytes);
// Lays a header out as its 128 bytes.
void format_pcx_header(const PcxHeader& h, uint8_t* bytes);

// The 16-colour palette (red, green, blue) used when a file supplies only
// black entries, and by the writer's header of 24-bit pictures.
extern const uint8_t pcx_default_palette[48];

// One unit of the run-length stream.
struct PcxUnit {
  uint32_t count;  // 0 to 63
  uint8_t value;
};
// Reads one unit; false at the end of the stream (a count byte without its
// value counts as the end).
inline bool read_pcx_unit(ByteSource& s, PcxUnit& unit) {
  int b = s.next();
  if (b < 0) return false;
  if ((b & 0xC0) == 0xC0) {
    int v = s.next();
    if (v < 0) return false;
    unit.count = static_cast<uint32_t>(b & 0x3F);
    unit.value = static_cast<uint8_t>(v);
  } else {
    unit.count = 1;
    unit.value = static_cast<uint8_t>(b);
  }
  return true;
}

// The part of a unit not yet placed; units are not bound to lines.
struct PcxRun {
  uint32_t left = 0;
  uint8_t value = 0;
};
// Decodes the next plane line of bytes_per_line bytes, keeping the first
// `samples` of them in dst (the rest are read and dropped). Units are
// walked in the source's window, the common case of files with few runs.
// False when the stream ended inside the line (the bytes decoded so far
// are in dst).
bool decode_pcx_line(ByteSource& s, PcxRun& run, uint8_t* dst, uint32_t samples, uint32_t bytes_per_line);

// Where decoded bytes go: the layout of the file and the cursor of the
// next byte (image row from the top, plane, byte column of the plane line).
// Packed: one plane of 2 or 4 bits a pixel, four or two pixels a byte, the
// leftmost in the most significant bits (CGA and EGA screen dumps).
enum PcxLayout { PCX_LAYOUT_MONO, PCX_LAYOUT_PLANAR, PCX_LAYOUT_PACKED, PCX_LAYOUT_BYTES };
struct PcxPlacement {
  PcxLayout layout = PCX_LAYOUT_BYTES;
  uint32_t bits_per_pixel = 8;  // packed layout: 2 or 4
  uint32_t width = 0, height = 0;
  uint32_t planes = 1, bytes_per_line = 1;
  uint8_t* pixels = nullptr;  // bottom-up rows of stride bytes
  uint32_t stride = 0;
  uint32_t row = 0, plane = 0, column = 0;
};
PcxLayout pcx_layout(uint32_t planes, uint32_t bits_per_pixel);

// Places count copies of value from the cursor on by the layout and moves
// the cursor; bytes of rows at or beyond the height are dropped. Returns
// false once the cursor has passed the last row.
bool store_pcx_byte(PcxPlacement& p, uint8_t value, uint32_t count = 1);

// Loads the request's file into the Picture; 1 on success (a truncated file
// included), 0 after a message, a refusal or a cancel.
int load_pcx(const JobRequest& req);

// The 24-bit reader (3 planes of 8 bits) as an InputModule.
void select_pcx_input(InputModule* m);

// Writes the Picture as a version 5 file; 1 on success, 0 after a message
// or a cancel.
int save_pcx(const JobRequest& req);

// Encodes one line; the bytes written, or 0 when a write failed.
size_t encode_pcx_line(const uint8_t* line, size_t length, FILE* f);
// Writes one piece of a run (length 1 to 63); 1 or 2 bytes, or 0 on failure.
size_t put_pcx_unit(uint8_t value, size_t length, FILE* f);
// The same encoding into memory: out must hold 2 * length bytes.
size_t encode_pcx_line_to(const uint8_t* line, size_t length, uint8_t* out);
