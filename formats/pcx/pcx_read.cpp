// PCX reader: the header, the run-length units, the placement of decoded
// bytes by layout, load_pcx on the reader driver (parse, plan, one decoder
// per layout), and the 24-bit InputModule.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/byteio.h"
#include "codec/services.h"
#include "formats/pcx/pcx.h"
#include "formats/pipeline.h"
#include "formats/reader.h"
#include "picture/picture.h"
#include "picture/size_policy.h"

namespace {

constexpr const char* MSG_SHORT_HEADER = "Unable to read .PCX header!";
constexpr const char* MSG_NOT_PCX = "Not a .PCX file!";
// Plane counts and line lengths no image can have: nothing could be placed.
constexpr const char* MSG_BAD_HEADER = "Invalid .PCX header!";
constexpr const char* MSG_NO_PALETTE = "256-color PCX files with no palette are not supported yet";
constexpr const char* MSG_PREMATURE_EOF = "Premature EOF in .PCX file!";
constexpr const char* MSG_READ_ERROR = "Unexpected EOF";

// Progress is looked at when the stream position enters a new 4 KB block.
constexpr uint64_t PROGRESS_BLOCK_MASK = ~uint64_t{0xFFF};

// Eight pixels of one byte, most significant bit first: value 0 or 1 each.
constexpr std::array<std::array<uint8_t, 8>, 256> make_bit_table() {
  std::array<std::array<uint8_t, 8>, 256> t{};
  for (size_t v = 0; v < 256; ++v)
    for (size_t k = 0; k < 8; ++k) t[v][k] = static_cast<uint8_t>((v >> (7 - k)) & 1);
  return t;
}
constexpr auto kBits = make_bit_table();

// Header values that leave nothing to decode or no picture to hold it.
const char* header_problem(const PcxHeader& h) {
  if (h.planes == 0 || h.bytes_per_line == 0) return MSG_BAD_HEADER;
  return nullptr;
}

// 2 to the power of the bits per pixel of all planes, for an 8-bit picture.
uint32_t pcx_color_count(uint32_t planes, uint32_t bits_per_pixel) {
  const uint32_t bits = planes * bits_per_pixel;
  return bits >= 8 ? 256u : (1u << bits);
}

}  // namespace

const uint8_t pcx_default_palette[48] = {
    0,  0,  0,  0,  0,  170, 0,  170, 0,  0,  170, 170, 170, 0,  0,  170, 0,  170, 170, 170, 0,  170, 170, 170,
    85, 85, 85, 85, 85, 255, 85, 255, 85, 85, 255, 255, 255, 85, 85, 255, 85, 255, 255, 255, 85, 255, 255, 255,
};

PcxHeader parse_pcx_header(const uint8_t* bytes) {
  ByteSource r(std::span<const uint8_t>(bytes, PCX_HEADER_SIZE));
  PcxHeader h;
  h.manufacturer = r.u8();
  h.version = r.u8();
  h.encoding = r.u8();
  h.bits_per_pixel = r.u8();
  h.xmin = static_cast<int16_t>(r.le16());
  h.ymin = static_cast<int16_t>(r.le16());
  h.xmax = static_cast<int16_t>(r.le16());
  h.ymax = static_cast<int16_t>(r.le16());
  h.hres = r.le16();
  h.vres = r.le16();
  r.read(h.palette, sizeof h.palette);
  h.reserved = r.u8();
  h.planes = r.u8();
  h.bytes_per_line = r.le16();
  h.palette_info = r.le16();
  return h;
}

PcxLayout pcx_layout(uint32_t planes, uint32_t bits_per_pixel) {
  if (planes == 1 && bits_per_pixel == 1) return PCX_LAYOUT_MONO;
  if (planes == 1 && (bits_per_pixel == 2 || bits_per_pixel == 4)) return PCX_LAYOUT_PACKED;
  if ((planes == 3 || planes == 4) && bits_per_pixel != 8) return PCX_LAYOUT_PLANAR;
  return PCX_LAYOUT_BYTES;
}

bool store_pcx_byte(PcxPlacement& p, uint8_t value, uint32_t count) {
  while (count > 0) {
    if (p.row >= p.height) return false;
    const uint32_t n = std::min(count, p.bytes_per_line - p.column);
    uint8_t* row = p.pixels + static_cast<size_t>(p.height - 1 - p.row) * p.stride;
    switch (p.layout) {
      case PCX_LAYOUT_BYTES:
        if (p.column < p.width) std::memset(row + p.column, value, std::min(n, p.width - p.column));
        break;
      case PCX_LAYOUT_MONO: {
        const uint8_t* bits = kBits[value].data();
        for (uint32_t k = 0; k < n; ++k) {
          const uint32_t x = 8 * (p.column + k);
          if (x >= p.width) break;
          std::memcpy(row + x, bits, std::min<uint32_t>(8, p.width - x));
        }
        break;
      }
      case PCX_LAYOUT_PACKED: {
        const uint32_t bits = p.bits_per_pixel, per_byte = 8 / bits, mask = (1u << bits) - 1;
        uint8_t pixels[4];
        for (uint32_t k = 0; k < per_byte; ++k)
          pixels[k] = static_cast<uint8_t>((uint32_t{value} >> (8 - bits * (k + 1))) & mask);
        for (uint32_t k = 0; k < n; ++k) {
          const uint32_t x = per_byte * (p.column + k);
          if (x >= p.width) break;
          std::memcpy(row + x, pixels, std::min(per_byte, p.width - x));
        }
        break;
      }
      case PCX_LAYOUT_PLANAR: {
        const uint8_t mask = static_cast<uint8_t>((1u << p.plane) & 15);
        const uint8_t* bits = kBits[value].data();
        // Eight 0/1 bytes times a mask of at most 8 never carry from one
        // byte into the next, whatever the byte order.
        uint64_t word;
        std::memcpy(&word, bits, 8);
        word *= mask;
        for (uint32_t k = 0; k < n; ++k) {
          const uint32_t x = 8 * (p.column + k);
          if (x >= p.width) break;
          if (p.width - x >= 8) {
            uint64_t pixels8;
            std::memcpy(&pixels8, row + x, 8);
            pixels8 |= word;
            std::memcpy(row + x, &pixels8, 8);
          } else {
            for (uint32_t i = 0; i < p.width - x; ++i) row[x + i] |= static_cast<uint8_t>(bits[i] * mask);
          }
        }
        break;
      }
    }
    p.column += n;
    count -= n;
    if (p.column == p.bytes_per_line) {
      p.column = 0;
      if (++p.plane == p.planes) {
        p.plane = 0;
        ++p.row;
      }
    }
  }
  return p.row < p.height;
}

namespace {

// Places n bytes of value at column c of a line whose first `samples`
// bytes are kept.
inline void fill_kept(uint8_t* dst, uint32_t c, uint32_t n, uint32_t samples, uint8_t value) {
  if (c >= samples) return;
  const uint32_t k = std::min(n, samples - c);
  if (k < 16) {
    for (uint32_t i = 0; i < k; ++i) dst[c + i] = value;
  } else {
    std::memset(dst + c, value, k);
  }
}

}  // namespace

bool decode_pcx_line(ByteSource& s, PcxRun& run, uint8_t* dst, uint32_t samples, uint32_t bytes_per_line) {
  uint32_t c = 0;
  if (run.left > 0) {
    const uint32_t n = std::min(run.left, bytes_per_line);
    fill_kept(dst, 0, n, samples, run.value);
    c = n;
    run.left -= n;
  }
  while (c < bytes_per_line) {
    const std::span<const uint8_t> window = s.window();
    if (window.empty()) return false;
    // Whole units inside the window, without a call per unit. A unit of
    // one byte, literal or with a count of 1, is stored without a branch on
    // its kind: in photographs both kinds mix at random.
    const uint8_t* buf = window.data();
    size_t pos = 0;
    const size_t end = window.size();
    while (c < bytes_per_line && pos + 1 < end) {
      const uint32_t b = buf[pos];
      const uint32_t counted = (b + 0x40) >> 8;  // 1 for 0xC0 and above
      const uint32_t n = counted ? (b & 0x3Fu) : 1u;
      const uint8_t v = buf[pos + counted];  // the byte itself when literal
      pos += 1 + counted;
      if (n == 1) {
        if (c < samples) dst[c] = v;
        ++c;
        continue;
      }
      const uint32_t take = std::min(n, bytes_per_line - c);
      fill_kept(dst, c, take, samples, v);
      c += take;
      if (take < n) {
        run.left = n - take;  // goes on in the next line
        run.value = v;
      }
    }
    s.advance(pos);
    if (c == bytes_per_line || pos == end) continue;
    // The last byte of the window: a literal, or a count whose value comes
    // with the next one.
    PcxUnit unit;
    if (!read_pcx_unit(s, unit)) return false;
    const uint32_t take = std::min(unit.count, bytes_per_line - c);
    fill_kept(dst, c, take, samples, unit.value);
    c += take;
    if (take < unit.count) {
      run.left = unit.count - take;
      run.value = unit.value;
    }
  }
  return true;
}

// ---------------------------------------------------------------- load_pcx

namespace {

// One load_pcx: the header, the palette and the picture's plan.
struct PcxLoad {
  PcxHeader h;
  bool planar24 = false;      // three 8-bit planes: the pipeline's
  uint32_t count = 16;        // palette entries
  uint8_t entries[768] = {};  // red, green, blue
  uint32_t width = 0, height = 0, stride = 0;
  size_t buffer_size = 0;  // the pixel buffer with its spare row
};

PcxLoad& pcx_load(ReaderJob& job) { return *static_cast<PcxLoad*>(job.state); }

void pcx_parse(ReaderJob& job) {
  PcxLoad& l = pcx_load(job);
  uint8_t bytes[PCX_HEADER_SIZE];
  if (job.source.read(bytes, sizeof bytes) != sizeof bytes) reader_fail(MSG_SHORT_HEADER);
  l.h = parse_pcx_header(bytes);
  if (l.h.manufacturer != PCX_MANUFACTURER) reader_fail(MSG_NOT_PCX);
  if (l.h.bits_per_pixel == 8 && l.h.planes == 3) {
    // 24-bit: rows go through the pipeline, quantized when an 8-bit
    // picture is asked for.
    l.planar24 = true;
    job.done = true;
    return;
  }
  if (const char* problem = header_problem(l.h)) reader_fail(problem);
  l.width = pcx_width(l.h);
  l.height = pcx_height(l.h);
}

// The palette: the header's 2 or 16 entries, or the 256 after the marker at
// the end of a version 5 file. Only 8 bits per pixel give indexes past 15,
// so only those files are looked at for the block: in a file of fewer bits
// the byte 769 from the end is pixel data and may be 0x0C by chance.
void pcx_read_palette(ReaderJob& job) {
  PcxLoad& l = pcx_load(job);
  const PcxHeader& h = l.h;
  ByteSource& r = job.source;
  l.count = h.planes * h.bits_per_pixel == 1 ? 2 : 16;
  std::memcpy(l.entries, h.palette, sizeof h.palette);
  if (h.version == 5 && h.bits_per_pixel == 8 && r.size() >= PCX_HEADER_SIZE + PCX_PALETTE_BLOCK) {
    uint8_t block[PCX_PALETTE_BLOCK];
    if (r.read_at(r.size() - PCX_PALETTE_BLOCK, block, sizeof block) == sizeof block &&
        block[0] == PCX_PALETTE_MARKER) {
      l.count = 256;
      std::memcpy(l.entries, block + 1, sizeof l.entries);
    }
  }
  // Versions 2 and 4 on: a palette of black entries only means the file
  // relies on the standard one.
  if (h.version == 2 || h.version >= 4) {
    const bool all_black =
        std::all_of(l.entries, l.entries + size_t{3} * l.count, [](uint8_t v) { return v == 0; });
    if (all_black) {
      if (l.count == 256) reader_fail(MSG_NO_PALETTE);
      std::memcpy(l.entries, pcx_default_palette, size_t{3} * l.count);
    }
  }
}

void pcx_plan(ReaderJob& job) {
  PcxLoad& l = pcx_load(job);
  pcx_read_palette(job);
  // Everything the load holds, checked before anything is allocated.
  l.stride = picture_stride(l.width, 8);
  const SizeVerdict verdict = check_picture_size(l.width, l.height, 8, l.stride + SOURCE_BUFFER_BYTES);
  if (verdict != SIZE_OK) reader_fail(picture_size_message(verdict, MSG_LOAD_NO_MEMORY));
  auto image = checked_size(l.stride, l.height);
  if (!image || *image > SIZE_MAX - l.stride) reader_fail(MSG_LOAD_NO_MEMORY);
  l.buffer_size = *image + l.stride;

  free_picture_pixels();
  set_picture_geometry(l.width, l.height, 8);
  picture.info->hdr.cclrUsed = l.count;
  picture.color_count = pcx_color_count(l.h.planes, l.h.bits_per_pixel);
  for (uint32_t i = 0; i < l.count; ++i) {
    RGB2& e = picture.info->argbColor[i];
    const uint8_t* entry = l.entries + size_t{3} * i;
    e.bRed = entry[0];
    e.bGreen = entry[1];
    e.bBlue = entry[2];
    e.fcOptions = 0;
  }
}

// Progress is reported when the decoded position enters a new 4 KB block.
struct PcxProgress {
  uint64_t total;
  uint64_t noted = 0;
  void at(uint64_t start, uint64_t position) {
    if ((start & PROGRESS_BLOCK_MASK) == noted) return;
    noted = start & PROGRESS_BLOCK_MASK;
    report_percent(static_cast<int>(std::min(position, total) * 100 / total));
    if (cancel_requested()) reader_stop();
  }
};

// One pixel per byte: each plane line decodes straight into its row (a
// later plane's bytes land on the same columns). A file that ends early
// leaves the rest of the picture black.
void pcx_decode_lines(ReaderJob& job, uint8_t* pixels) {
  PcxLoad& l = pcx_load(job);
  const PcxHeader& h = l.h;
  const uint32_t samples = std::min<uint32_t>(l.width, h.bytes_per_line);
  PcxProgress progress{uint64_t{h.planes} * h.bytes_per_line * l.height};
  uint64_t position = 0;
  PcxRun run;
  for (uint32_t row = 0; row < l.height; ++row) {
    uint8_t* dst = pixels + static_cast<size_t>(l.height - 1 - row) * l.stride;
    for (uint32_t plane = 0; plane < h.planes; ++plane) {
      if (!decode_pcx_line(job.source, run, dst, samples, h.bytes_per_line)) {
        note_missing_rows(l.height - row, l.height);
        return;
      }
      position += h.bytes_per_line;
    }
    progress.at(position, position);
  }
}

// Bit planes and packed pixels: every unit placed by the layout.
void pcx_decode_units(ReaderJob& job, uint8_t* pixels) {
  PcxLoad& l = pcx_load(job);
  const PcxHeader& h = l.h;
  PcxPlacement place;
  place.layout = pcx_layout(h.planes, h.bits_per_pixel);
  place.bits_per_pixel = h.bits_per_pixel;
  place.width = l.width;
  place.height = l.height;
  place.planes = h.planes;
  place.bytes_per_line = h.bytes_per_line;
  place.pixels = pixels;
  place.stride = l.stride;
  const uint64_t row_bytes = uint64_t{h.planes} * h.bytes_per_line;
  PcxProgress progress{row_bytes * l.height};
  uint64_t position = 0;
  PcxUnit unit;
  while (position < progress.total) {
    if (!read_pcx_unit(job.source, unit)) {
      // A file that ends early leaves the rest of the picture black.
      note_missing_rows(l.height - std::min<uint64_t>(position / row_bytes, l.height), l.height);
      return;
    }
    const uint64_t start = position;
    if (unit.count > 0) {
      store_pcx_byte(place, unit.value, unit.count);
      position += unit.count;
    }
    progress.at(start, position);
  }
}

void pcx_rows(ReaderJob& job) {
  PcxLoad& l = pcx_load(job);
  auto* pixels = static_cast<uint8_t*>(checked_alloc(l.buffer_size));
  if (!pixels) reader_fail(MSG_LOAD_NO_MEMORY);
  std::memset(pixels, 0, l.buffer_size);
  picture.pixels = pixels;
  picture.pixels_owned = true;
  if (!job.source.seek(PCX_HEADER_SIZE)) return;
  if (pcx_layout(l.h.planes, l.h.bits_per_pixel) == PCX_LAYOUT_BYTES) pcx_decode_lines(job, pixels);
  else pcx_decode_units(job, pixels);
}

constexpr ReaderStages PCX_STAGES = {
    MSG_CANT_OPEN_INPUT, WORKER_ERROR_STYLE, pcx_parse, pcx_plan, pcx_rows, nullptr};

}  // namespace

int load_pcx(const JobRequest& req) {
  PcxLoad load;
  const int ok = run_reader(req, PCX_STAGES, &load);
  if (ok && load.planar24) return convert_file(req, 'p', CONVERT_LOAD, req.eight_bit, req.dither);
  return ok;
}

// ---------------------------------------------------------------- InputModule

namespace {

struct PcxInput {
  uint32_t bytes_per_line = 0;
  uint32_t samples = 0;  // bytes of each plane line that are pixels
  PcxRun run;            // carries over into the next call
};

PcxInput* pcx_state(InputModule* m) { return static_cast<PcxInput*>(m->module_state); }

void pcx_read_row(InputModule* m, SampleArray rows) {
  PcxInput* s = pcx_state(m);
  const uint32_t width = static_cast<uint32_t>(m->image_width);
  // Plane 0 is red, 1 green, 2 blue.
  for (int plane = 0; plane < 3; ++plane) {
    uint8_t* dst = rows[plane];
    // Columns past a short plane line stay black.
    if (s->samples < width) std::memset(dst + s->samples, 0, width - s->samples);
    if (!decode_pcx_line(*m->source, s->run, dst, s->samples, s->bytes_per_line))
      codec_error_exit(*m->context, MSG_PREMATURE_EOF);
  }
}

void pcx_begin_input(InputModule* m) {
  CodecContext& ctx = *m->context;
  auto* s = codec_new<PcxInput>(ctx);
  m->module_state = s;
  uint8_t bytes[PCX_HEADER_SIZE];
  if (!m->source || m->source->read(bytes, sizeof bytes) != sizeof bytes) codec_error_exit(ctx, MSG_SHORT_HEADER);
  const PcxHeader h = parse_pcx_header(bytes);
  if (h.manufacturer != PCX_MANUFACTURER) codec_error_exit(ctx, MSG_NOT_PCX);
  if (const char* problem = header_problem(h)) codec_error_exit(ctx, problem);
  const uint32_t width = pcx_width(h), height = pcx_height(h);
  // The smallest picture this becomes (8-bit) plus the row set.
  const SizeVerdict verdict = check_picture_size(width, height, 8, 3 * uint64_t{width});
  if (verdict != SIZE_OK) codec_error_exit(ctx, picture_size_message(verdict, MSG_LOAD_NO_MEMORY));
  m->image_width = static_cast<int32_t>(width);
  m->image_height = static_cast<int32_t>(height);
  m->components = 3;
  m->color_space = COLOR_RGB;
  m->precision = 8;
  s->bytes_per_line = h.bytes_per_line;
  s->samples = std::min<uint32_t>(h.bytes_per_line, width);
  m->read_row = pcx_read_row;
}

void pcx_end_input(InputModule* m) {
  if (m->source && m->source->failed()) codec_error_exit(*m->context, MSG_READ_ERROR);
}

}  // namespace

void select_pcx_input(InputModule* m) {
  m->begin_input = pcx_begin_input;
  m->read_row = pcx_read_row;
  m->end_input = pcx_end_input;
}
