// TIFF reader: the tags and the combinations accepted, the strip and tile
// loops over contiguous or separate planes, load_tiff into the Picture and
// the TiffInput row module.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "codec/byteio.h"
#include "codec/services.h"
#include "codec/source.h"
#include "formats/pipeline.h"
#include "formats/reader.h"
#include "formats/tiff/tiff.h"
#include "formats/tiff/tiff_io.h"
#include "formats/tiff/tiff_rgb.h"
#include "picture/picture.h"
#include "picture/size_policy.h"

namespace {

constexpr uint16_t ACCEPTED_COMPRESSIONS[] = {
    COMPRESSION_NONE, COMPRESSION_CCITTRLE,  COMPRESSION_CCITTFAX3, COMPRESSION_CCITTFAX4,
    COMPRESSION_LZW,  COMPRESSION_CCITTRLEW, COMPRESSION_PACKBITS,  COMPRESSION_THUNDERSCAN,
};

constexpr uint16_t NO_PHOTOMETRIC = 0xFFFF;
// The largest uncompressed strip read whole.
constexpr tmsize_t PLAIN_STRIP_BYTES = tmsize_t{4} << 20;

using Buffer = CheckedBuffer;

// What the first directory says, and what follows from it.
struct TiffTags {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bits = 0;          // per sample
  uint16_t file_samples = 0;  // samples per pixel as stored
  uint16_t samples = 0;       // samples used: 1 for gray and palette images
  uint16_t photometric = NO_PHOTOMETRIC;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t compression = COMPRESSION_NONE;
  bool tiled = false;
  uint32_t tile_width = 0;
  uint32_t tile_length = 0;
  uint16_t* red = nullptr;  // ColorMap of palette images; owned by libtiff
  uint16_t* green = nullptr;
  uint16_t* blue = nullptr;
  uint32_t colors = 0;  // 2^bits for gray and palette images
  uint32_t mask = 0;
  uint32_t pixels_per_byte = 0;
};

bool is_rgb(const TiffTags& g) { return g.photometric == PHOTOMETRIC_RGB; }

void read_tags(TIFF* t, TiffTags& g) {
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &g.height);
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &g.width);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &g.bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &g.file_samples);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &g.photometric);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &g.planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &g.compression);
  g.samples = g.file_samples;
  if (g.photometric == PHOTOMETRIC_MINISWHITE || g.photometric == PHOTOMETRIC_MINISBLACK ||
      g.photometric == PHOTOMETRIC_PALETTE)
    g.samples = 1;
  g.tiled = TIFFIsTiled(t) != 0;
  if (g.tiled) {
    TIFFGetField(t, TIFFTAG_TILELENGTH, &g.tile_length);
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &g.tile_width);
  }
  if (g.photometric == PHOTOMETRIC_PALETTE) TIFFGetField(t, TIFFTAG_COLORMAP, &g.red, &g.green, &g.blue);
  if (g.bits >= 1 && g.bits <= 8) {
    g.pixels_per_byte = 8u / g.bits;
    g.mask = (1u << g.bits) - 1;
    g.colors = 1u << g.bits;
  }
}

// The combinations this reader decodes. Gray and palette images need 1, 4
// or 8 bits; RGB 8 bits in each of at least three samples (more are extra
// samples such as alpha, skipped). Bilevel and 4-bit data with extra samples
// is refused: its pixels would not be whole bytes apart.
bool tags_supported(const TiffTags& g) {
  if (g.width == 0 || g.height == 0) return false;
  if (std::find(std::begin(ACCEPTED_COMPRESSIONS), std::end(ACCEPTED_COMPRESSIONS), g.compression) ==
      std::end(ACCEPTED_COMPRESSIONS))
    return false;
  if (g.planar != PLANARCONFIG_CONTIG && g.planar != PLANARCONFIG_SEPARATE) return false;
  if (g.file_samples == 0) return false;
  if (is_rgb(g)) {
    if (g.bits != 8 || g.file_samples < 3) return false;
  } else if (g.photometric == PHOTOMETRIC_MINISWHITE || g.photometric == PHOTOMETRIC_MINISBLACK ||
             g.photometric == PHOTOMETRIC_PALETTE) {
    if (g.bits != 1 && g.bits != 4 && g.bits != 8) return false;
    if (g.bits != 8 && g.file_samples > 1 && g.planar == PLANARCONFIG_CONTIG) return false;
    if (g.photometric == PHOTOMETRIC_PALETTE && (!g.red || !g.green || !g.blue)) return false;
  } else {
    return false;
  }
  if (g.tiled && (g.tile_width == 0 || g.tile_length == 0)) return false;
  return true;
}

// Gray level of index i: the step is 256 / n, so 8-bit data maps exactly and
// a bilevel image gives 0 and 128.
uint8_t gray_level(const TiffTags& g, uint32_t i) {
  const uint32_t step = 256 / g.colors;
  const uint32_t v = g.photometric == PHOTOMETRIC_MINISWHITE ? (g.colors - 1 - i) : i;
  return static_cast<uint8_t>(v * step);
}

// How one line (a scanline or one row of a tile) lies in the read buffer.
struct TiffLayout {
  size_t line_bytes = 0;  // one row of one plane
  // One plane's part of the buffer: a scanline, a strip, or the rows of a
  // tile that lie inside the picture (a tile may claim far more rows than
  // the picture has; only those are decoded).
  size_t part_bytes = 0;
  uint32_t tile_rows = 0;  // tiles: rows decoded of each tile
  uint16_t planes = 1;     // parts read per line or tile
  size_t buffer_bytes = 0;
  uint32_t band_width = 0;  // pixels of one line: the image width or the tile width
  uint32_t step = 1;        // bytes from one pixel's first sample to the next pixel's
  // Separate planes in strips are read a whole strip per plane: libtiff's
  // decoders cannot switch planes between scanlines of a compressed strip.
  // Uncompressed RGB strips are read whole as well (see plan_layout).
  bool by_strip = false;
  uint32_t rows_per_strip = 1;
};

// Bytes a line of count pixels needs in its plane.
uint64_t line_needs(const TiffTags& g, const TiffLayout& l, uint32_t count) {
  const bool contiguous = g.planar == PLANARCONFIG_CONTIG;
  if (is_rgb(g)) return contiguous ? uint64_t(count - 1) * l.step + 3 : count;
  if (g.bits == 8) return uint64_t(count - 1) * l.step + 1;
  return (uint64_t(count) * g.bits + 7) / 8;
}

// False when libtiff's sizes cannot hold the lines this reader walks (or
// overflow); the file is then refused as unsupported.
bool plan_layout(TIFF* t, const TiffTags& g, TiffLayout& l) {
  const bool contiguous = g.planar == PLANARCONFIG_CONTIG;
  l.planes = contiguous ? 1 : (is_rgb(g) ? 3 : 1);
  l.step = contiguous ? g.file_samples : 1;
  tmsize_t line, part;
  if (g.tiled) {
    line = TIFFTileRowSize(t);
    l.tile_rows = std::min(g.tile_length, g.height);
    part = static_cast<tmsize_t>(checked_size(line > 0 ? static_cast<size_t>(line) : 0, l.tile_rows).value_or(0));
    l.band_width = g.tile_width;
  } else {
    line = TIFFScanlineSize(t);
    part = line;
    l.band_width = g.width;
    // Uncompressed RGB strips of a moderate size are read whole too:
    // libtiff then reads them from the file straight into the buffer
    // instead of copying each scanline out of a strip buffer of its own.
    const bool plain_strips = contiguous && is_rgb(g) && g.compression == COMPRESSION_NONE &&
                              TIFFStripSize(t) > 0 && TIFFStripSize(t) <= PLAIN_STRIP_BYTES;
    if ((!contiguous && l.planes > 1) || plain_strips) {
      uint32_t rps = 0;
      TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
      l.by_strip = true;
      l.rows_per_strip = std::clamp<uint32_t>(rps, 1, g.height);
      part = TIFFStripSize(t);
    }
  }
  if (line <= 0 || part <= 0) return false;
  l.line_bytes = static_cast<size_t>(line);
  l.part_bytes = static_cast<size_t>(part);
  const uint32_t band_rows = g.tiled ? l.tile_rows : l.rows_per_strip;
  if (checked_size(l.line_bytes, band_rows).value_or(SIZE_MAX) > l.part_bytes) return false;
  auto total = checked_size(l.part_bytes, l.planes);
  if (!total) return false;
  l.buffer_bytes = *total;
  return line_needs(g, l, l.band_width) <= l.line_bytes;
}

// The read buffer against the size policy: a strip's rows are the
// picture's own (a whole-image copy at most); a scanline or a tile band is
// as wide as the file says, which may be far wider than the picture.
uint64_t working_bytes(const TiffLayout& l) { return l.by_strip ? 0 : l.buffer_bytes; }
uint64_t copy_bytes(const TiffLayout& l) { return l.by_strip ? l.buffer_bytes : 0; }

// The start of each plane's bytes of line `row` (0 for a scanline, the row in
// the tile otherwise), as red, green, blue pointers for RGB.
struct LinePlanes {
  const uint8_t* p[3];
};

LinePlanes line_planes(const TiffTags& g, const TiffLayout& l, const uint8_t* buffer, uint32_t row) {
  const uint8_t* first = buffer + static_cast<size_t>(row) * l.line_bytes;
  if (!is_rgb(g)) return {{first, first, first}};
  if (g.planar == PLANARCONFIG_CONTIG) return {{first, first + 1, first + 2}};
  return {{first, first + l.part_bytes, first + 2 * l.part_bytes}};
}

// The eight 0/1 indexes of each byte of bilevel data.
struct BilevelBytes {
  uint8_t v[256][8];
};
constexpr BilevelBytes make_bilevel_bytes() {
  BilevelBytes t{};
  for (uint32_t b = 0; b < 256; ++b)
    for (uint32_t k = 0; k < 8; ++k) t.v[b][k] = static_cast<uint8_t>((b >> (7 - k)) & 1);
  return t;
}
constexpr BilevelBytes bilevel_bytes = make_bilevel_bytes();

// One palette index (or gray level index) per pixel; the leftmost pixel of
// a byte is in its most significant bits.
void unpack_indexes(const TiffTags& g, const TiffLayout& l, const uint8_t* src, uint32_t count, uint8_t* dst) {
  if (g.bits == 8) {
    if (l.step == 1) {
      std::memcpy(dst, src, count);
    } else {
      for (uint32_t i = 0; i < count; ++i) dst[i] = src[static_cast<size_t>(i) * l.step];
    }
    return;
  }
  // Whole bytes (8 or 2 pixels each) first, then the pixels of a last part byte.
  const uint32_t ppb = g.pixels_per_byte, bits = g.bits, mask = g.mask;
  const uint32_t whole = count / ppb;
  if (bits == 1) {
    for (uint32_t i = 0; i < whole; ++i, dst += 8) std::memcpy(dst, bilevel_bytes.v[src[i]], 8);
  } else {
    for (uint32_t i = 0; i < whole; ++i, dst += 2) {
      dst[0] = static_cast<uint8_t>(src[i] >> 4);
      dst[1] = static_cast<uint8_t>(src[i] & 0x0F);
    }
  }
  for (uint32_t k = 0; k < count - whole * ppb; ++k)
    dst[k] = static_cast<uint8_t>((src[whole] >> ((ppb - 1 - k) * bits)) & mask);
}

// Pixels as blue, green, red (the picture's order).
void unpack_bgr(const TiffLayout& l, const LinePlanes& in, uint32_t count, uint8_t* dst) {
  const uint8_t *r = in.p[0], *gr = in.p[1], *b = in.p[2];
  const size_t step = l.step;
  if (step == 3 && gr == r + 1 && b == r + 2) {
    swap_rgb_row(r, count, dst);
    return;
  }
  if (step == 1) {  // separate planes
    interleave_bgr(r, gr, b, count, dst);
    return;
  }
  for (uint32_t i = 0; i < count; ++i, dst += 3) {
    const size_t at = i * step;
    dst[0] = b[at];
    dst[1] = gr[at];
    dst[2] = r[at];
  }
}

// Contiguous scanlines of 8-bit indexes fill exactly the first width bytes
// of a picture row. RGB lines go through the read buffer: swapping them from
// there into the row is faster than swapping the row in place.
bool decodes_into_rows(const TiffTags& g, const TiffLayout& l) {
  if (g.tiled || l.by_strip || l.planes != 1 || g.planar != PLANARCONFIG_CONTIG) return false;
  return !is_rgb(g) && g.file_samples == 1 && g.bits == 8 && l.line_bytes == g.width;
}

enum ReadResult { READ_DONE, READ_FAILED, READ_STOPPED };

// What a failed read leaves for the caller: whether libtiff told the user
// (it says nothing, for one, when a strip or tile lies past the end of the
// file), and what could not be read.
struct ReadFailure {
  bool reported = false;
  char text[96] = "";
};

ReadResult read_failed(ReadFailure& f, const char* what, uint32_t a, uint32_t b = 0) {
  f.reported = tiff_take_error() != 0;
  std::snprintf(f.text, sizeof f.text, what, a, b);
  return READ_FAILED;
}

constexpr const char* TEXT_STRIP = "Error reading TIFF file: strip %u could not be read";
constexpr const char* TEXT_ROW = "Error reading TIFF file: row %u could not be read";
constexpr const char* TEXT_TILE = "Error reading TIFF file: the tile at column %u, row %u could not be read";

// Reads the whole image into `buffer` a scanline or a row of tiles at a
// time, calling put(row, first column, pixel count, planes) for every line
// and progress(row) after every scanline or row of tiles (false = stop).
template <typename Put, typename Progress>
ReadResult read_image(TIFF* t, const TiffTags& g, const TiffLayout& l, uint8_t* buffer, Put put, Progress progress,
                      ReadFailure& failure) {
  if (l.by_strip) {
    for (uint32_t y0 = 0; y0 < g.height; y0 += l.rows_per_strip) {
      const uint32_t rows = std::min(l.rows_per_strip, g.height - y0);
      for (uint16_t s = 0; s < l.planes; ++s) {
        uint8_t* part = buffer + s * l.part_bytes;
        const tmsize_t want = static_cast<tmsize_t>(rows * l.line_bytes);
        const uint32_t strip = TIFFComputeStrip(t, y0, s);
        if (TIFFReadEncodedStrip(t, strip, part, want) < 0) return read_failed(failure, TEXT_STRIP, strip);
      }
      if (tiff_take_error()) return read_failed(failure, TEXT_STRIP, TIFFComputeStrip(t, y0, 0));
      for (uint32_t r = 0; r < rows; ++r) {
        put(y0 + r, 0u, g.width, line_planes(g, l, buffer, r));
        if (!progress(y0 + r)) return READ_STOPPED;
      }
      if (g.height - y0 <= l.rows_per_strip) break;
    }
    return READ_DONE;
  }
  if (!g.tiled) {
    for (uint32_t y = 0; y < g.height; ++y) {
      for (uint16_t s = 0; s < l.planes; ++s)
        if (TIFFReadScanline(t, buffer + s * l.part_bytes, y, s) < 0) return read_failed(failure, TEXT_ROW, y);
      if (tiff_take_error()) return read_failed(failure, TEXT_ROW, y);
      put(y, 0u, g.width, line_planes(g, l, buffer, 0));
      if (!progress(y)) return READ_STOPPED;
    }
    return READ_DONE;
  }
  for (uint32_t ty = 0; ty < g.height; ty += g.tile_length) {
    const uint32_t rows = std::min(g.tile_length, g.height - ty);
    for (uint32_t tx = 0; tx < g.width; tx += g.tile_width) {
      // Only the tile's rows inside the picture are decoded.
      const tmsize_t want = static_cast<tmsize_t>(rows * l.line_bytes);
      for (uint16_t s = 0; s < l.planes; ++s)
        if (TIFFReadEncodedTile(t, TIFFComputeTile(t, tx, ty, 0, s), buffer + s * l.part_bytes, want) < 0)
          return read_failed(failure, TEXT_TILE, tx, ty);
      if (tiff_take_error()) return read_failed(failure, TEXT_TILE, tx, ty);
      const uint32_t count = std::min(g.tile_width, g.width - tx);
      for (uint32_t r = 0; r < rows; ++r) put(ty + r, tx, count, line_planes(g, l, buffer, r));
      if (g.width - tx <= g.tile_width) break;  // no overflow past the last tile column
    }
    if (!progress(ty)) return READ_STOPPED;
    if (g.height - ty <= g.tile_length) break;
  }
  return READ_DONE;
}

// The name libtiff puts before its messages: the file's path (recovered from
// the stream's descriptor), or "TIFF" for memory.
std::string source_name(const ByteSource* source) {
  const int fd = source && source->stream() ? fileno(source->stream()) : -1;
  if (fd >= 0) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n > 0) return std::string(target, static_cast<size_t>(n));
  }
  return "TIFF";
}

bool allocate(Buffer& b, size_t n) {
  b.reset(static_cast<uint8_t*>(checked_alloc(n ? n : 1)));
  if (b) std::memset(b.get(), 0, n);
  return b != nullptr;
}

}  // namespace

// ---------------------------------------------------------------- load_tiff

namespace {

// One load_tiff: the open TIFF, its tags and the plan made from them.
struct TiffLoad {
  TiffHandle tiff;
  TiffTags g;
  TiffLayout l;
  bool through_pipeline = false;  // RGB quantised: the module's load
  uint32_t picture_bits = 8;
};

TiffLoad& tiff_load(ReaderJob& job) { return *static_cast<TiffLoad*>(job.state); }

void tiff_parse(ReaderJob& job) {
  TiffLoad& l = tiff_load(job);
  tiff_begin_operation();
  l.tiff.reset(tiff_open_source(job.source, job.request.path.c_str()));
  if (!l.tiff) {
    // libtiff names what it could not make of the file; a failure it kept
    // to itself still gets words.
    if (tiff_take_error()) reader_stop();
    reader_fail("Error reading TIFF file: its header could not be read");
  }
  read_tags(l.tiff.get(), l.g);
  if (tiff_take_error()) reader_stop();
  if (!tags_supported(l.g)) reader_fail(TIFF_MSG_UNSUPPORTED);
  if (is_rgb(l.g) && job.request.eight_bit) {
    // Quantised through the pipeline's colour cube, which reports its own
    // failures.
    l.through_pipeline = true;
    job.done = true;
  }
}

void tiff_plan(ReaderJob& job) {
  TiffLoad& l = tiff_load(job);
  const TiffTags& g = l.g;
  if (!plan_layout(l.tiff.get(), g, l.l)) reader_fail(TIFF_MSG_UNSUPPORTED);
  l.picture_bits = is_rgb(g) ? 24 : 8;
  const SizeVerdict v = check_picture_size(g.width, g.height, l.picture_bits, working_bytes(l.l), copy_bytes(l.l));
  if (v != SIZE_OK) reader_fail(picture_size_message(v, TIFF_MSG_NO_MEMORY));

  free_picture_pixels();
  set_picture_geometry(g.width, g.height, l.picture_bits);
  if (is_rgb(g)) return;
  for (uint32_t i = 0; i < 256; ++i) {
    RGB2& e = picture.info->argbColor[i];
    e = RGB2{};
    if (i >= g.colors) continue;
    if (g.photometric == PHOTOMETRIC_PALETTE) {
      e.bRed = static_cast<BYTE>(g.red[i] >> 8);
      e.bGreen = static_cast<BYTE>(g.green[i] >> 8);
      e.bBlue = static_cast<BYTE>(g.blue[i] >> 8);
    } else {
      e.bRed = e.bGreen = e.bBlue = gray_level(g, i);
    }
  }
  // 1- and 4-bit files become 8-bit pictures; the colour count keeps the
  // file's depth.
  picture.color_count = g.colors;
}

// After a read has failed: libtiff's message, or the reader's own.
[[noreturn]] void fail_read(const ReadFailure& f) {
  if (f.reported) reader_stop();
  reader_fail(f.text);
}

void tiff_rows(ReaderJob& job) {
  TiffLoad& tl = tiff_load(job);
  const TiffTags& g = tl.g;
  const TiffLayout& l = tl.l;
  TIFF* t = tl.tiff.get();
  const uint32_t picture_bits = tl.picture_bits;
  if (!allocate_picture_pixels()) reader_fail(TIFF_MSG_NO_MEMORY);
  // Every pixel of every row is written below (strips and tiles cover the
  // image); only the padding at the row ends is zeroed here, so the buffer
  // is not written twice. A load that stops early is discarded anyway.
  const size_t used = static_cast<size_t>(g.width) * (picture_bits / 8);
  if (used < picture.stride)
    for (uint32_t y = 0; y < g.height; ++y)
      std::memset(picture.pixels + static_cast<size_t>(y) * picture.stride + used, 0, picture.stride - used);
  auto progress = [&](uint32_t y) { return tiff_progress(y, g.height) != 0; };
  ReadFailure failure;
  if (decodes_into_rows(g, l)) {
    // Scanlines already in the picture's layout (8-bit indexes) are decoded
    // straight into the picture rows.
    for (uint32_t y = 0; y < g.height; ++y) {
      if (TIFFReadScanline(t, picture_row(y), y, 0) < 0 || tiff_take_error()) {
        read_failed(failure, TEXT_ROW, y);
        fail_read(failure);
      }
      if (!progress(y)) reader_stop();
    }
    return;
  }
  Buffer buffer;
  if (!allocate(buffer, l.buffer_bytes)) reader_fail(TIFF_MSG_NO_MEMORY);
  auto put = [&](uint32_t y, uint32_t x, uint32_t count, const LinePlanes& planes) {
    uint8_t* row = picture_row(y);
    if (picture_bits == 24) unpack_bgr(l, planes, count, row + 3 * static_cast<size_t>(x));
    else unpack_indexes(g, l, planes.p[0], count, row + x);
  };
  switch (read_image(t, g, l, buffer.get(), put, progress, failure)) {
    case READ_DONE: return;
    case READ_FAILED: fail_read(failure);
    case READ_STOPPED: reader_stop();
  }
}

// The TIFF closes before its source does.
void tiff_finish(ReaderJob& job) { tiff_load(job).tiff.reset(); }

constexpr ReaderStages TIFF_STAGES = {"%s: Cannot open", WORKER_WARNING_STYLE, tiff_parse, tiff_plan,
                                      tiff_rows,         tiff_finish};

}  // namespace

int load_tiff(const JobRequest& req) {
  TiffLoad load;
  const int ok = run_reader(req, TIFF_STAGES, &load);
  if (ok && load.through_pipeline) return convert_file(req, 'f', CONVERT_LOAD, 1, req.dither);
  return ok;
}

// ---------------------------------------------------------------- TiffInput

namespace {

// The module reads the whole image on its first row request into a
// whole-image array (red, green, blue rows, spilled to temporary files when
// large) and closes the file before handing out any row, so no libtiff state
// outlives a call: an abandoned conversion leaves nothing open.
struct TiffInput {
  uint16_t table[3][256];  // 16-bit red, green, blue of each index
  ImageArray* array = nullptr;
  uint32_t next_row = 0;
};

TiffInput* tiff_state(InputModule* m) { return static_cast<TiffInput*>(m->module_state); }

// Opens the module's stream and reads and checks its tags; fatal messages
// as the module gives them. The returned handle closes the file.
TiffHandle open_module_file(InputModule* m, TiffTags& g) {
  CodecContext& ctx = *m->context;
  const std::string name = source_name(m->source);
  TiffHandle t(m->source ? tiff_open_source(*m->source, name.c_str()) : nullptr);
  if (tiff_take_error() || !t) {
    t.reset();
    codec_error_exit(ctx, "Open TIFF file failure");
  }
  read_tags(t.get(), g);
  if (tiff_take_error()) {
    t.reset();
    codec_error_exit(ctx, "TIFF GetField failure");
  }
  if (!tags_supported(g)) {
    t.reset();
    codec_error_exit(ctx, TIFF_MSG_UNSUPPORTED);
  }
  return t;
}

void tiff_read_stored_row(InputModule* m, SampleArray rows) {
  TiffInput* s = tiff_state(m);
  if (s->next_row >= static_cast<uint32_t>(m->image_height)) codec_error_exit(*m->context, "Bogus row request");
  const uint32_t components = static_cast<uint32_t>(m->components);
  SampleArray stored = access_image_rows(*m->context, s->array, components * s->next_row, false);
  ++s->next_row;
  const size_t width = static_cast<size_t>(m->image_width);
  for (uint32_t c = 0; c < components; ++c) std::memcpy(rows[c], stored[c], width);
}

void tiff_preload(InputModule* m, SampleArray rows) {
  TiffInput* s = tiff_state(m);
  CodecContext& ctx = *m->context;
  TiffTags g;
  TiffHandle t = open_module_file(m, g);
  TiffLayout l;
  if (!plan_layout(t.get(), g, l) || g.width != static_cast<uint32_t>(m->image_width) ||
      g.height != static_cast<uint32_t>(m->image_height)) {
    t.reset();
    codec_error_exit(ctx, TIFF_MSG_UNSUPPORTED);
  }
  Buffer buffer, line;
  if (!allocate(buffer, l.buffer_bytes) || !allocate(line, 3 * static_cast<size_t>(l.band_width))) {
    t.reset();
    codec_error_exit(ctx,
                     g.tiled ? "Insufficient Memory for Tile Buffer" : "Insufficient Memory for Scanline Buffer");
  }
  const bool rgb = is_rgb(g);
  const uint32_t components = static_cast<uint32_t>(m->components);
  auto put = [&](uint32_t y, uint32_t x, uint32_t count, const LinePlanes& planes) {
    SampleArray out = access_image_rows(ctx, s->array, components * y, true);
    uint8_t* tmp = line.get();
    if (components == 1) {
      unpack_indexes(g, l, planes.p[0], count, tmp);
      for (uint32_t i = 0; i < count; ++i) out[0][x + i] = static_cast<uint8_t>(s->table[0][tmp[i]] >> 8);
    } else if (rgb) {
      unpack_bgr(l, planes, count, tmp);
      for (uint32_t i = 0; i < count; ++i) {
        out[2][x + i] = tmp[3 * i];
        out[1][x + i] = tmp[3 * i + 1];
        out[0][x + i] = tmp[3 * i + 2];
      }
    } else {
      unpack_indexes(g, l, planes.p[0], count, tmp);
      for (uint32_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) out[c][x + i] = static_cast<uint8_t>(s->table[c][tmp[i]] >> 8);
    }
  };
  auto progress = [&](uint32_t y) {
    m->report_progress(m, y, g.height);
    return true;
  };
  ReadFailure failure;
  if (read_image(t.get(), g, l, buffer.get(), put, progress, failure) != READ_DONE) {
    t.reset();
    codec_error_exit(ctx, g.tiled ? "TIFF ReadTile failure" : "TIFF ReadScanLine failure");
  }
  t.reset();
  m->completed_passes++;
  m->read_row = tiff_read_stored_row;
  tiff_read_stored_row(m, rows);
}

void tiff_begin_input(InputModule* m) {
  CodecContext& ctx = *m->context;
  tiff_begin_operation();
  auto* s = codec_new<TiffInput>(ctx);
  m->module_state = s;
  TiffTags g;
  TiffHandle t = open_module_file(m, g);
  if (!is_rgb(g)) {
    for (uint32_t i = 0; i < g.colors; ++i) {
      if (g.photometric == PHOTOMETRIC_PALETTE) {
        s->table[0][i] = g.red[i];
        s->table[1][i] = g.green[i];
        s->table[2][i] = g.blue[i];
      } else {
        s->table[0][i] = s->table[1][i] = s->table[2][i] = static_cast<uint16_t>(gray_level(g, i) * 256);
      }
    }
  }
  TiffLayout l;
  const bool planned = plan_layout(t.get(), g, l);
  const bool tag_error = tiff_take_error();
  t.reset();
  if (tag_error) codec_error_exit(ctx, "TIFF GetField failure");
  if (!planned) codec_error_exit(ctx, TIFF_MSG_UNSUPPORTED);
  // The picture, the whole-image array and the read buffers, before any of
  // them is allocated.
  auto array_bytes = checked_size(g.width, g.height, 3);
  SizeVerdict v = check_picture_size(g.width, g.height, 24, working_bytes(l) + 3 * uint64_t{l.band_width},
                                     array_bytes.value_or(UINT64_MAX / 2) + copy_bytes(l));
  if (v != SIZE_OK || g.height > UINT32_MAX / 3)
    codec_error_exit(ctx, picture_size_message(v == SIZE_OK ? SIZE_TOO_LARGE : v, MSG_LOAD_NO_MEMORY));
  // Gray and bilevel files give gray rows (a one-component JPEG file in
  // batch compression); palette and RGB files red, green and blue rows.
  const bool gray = !is_rgb(g) && g.photometric != PHOTOMETRIC_PALETTE;
  const uint32_t components = gray ? 1 : 3;
  m->image_width = static_cast<int32_t>(g.width);
  m->image_height = static_cast<int32_t>(g.height);
  m->components = static_cast<int16_t>(components);
  m->color_space = gray ? COLOR_GRAYSCALE : COLOR_RGB;
  m->precision = 8;
  m->total_passes++;
  s->array = request_image_array(ctx, g.width, components * g.height, components);
  s->next_row = 0;
  m->read_row = tiff_preload;
}

void tiff_end_input(InputModule*) {}

}  // namespace

void select_tiff_input(InputModule* m) {
  m->begin_input = tiff_begin_input;
  m->read_row = tiff_preload;
  m->end_input = tiff_end_input;
}
