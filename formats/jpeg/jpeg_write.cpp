// JPEG writer: libjpeg encodes the Picture (through the picture source) or
// any row reader, with the quality, smoothing and entropy settings of the
// request, into a JFIF file.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "codec/services.h"
#include "codec/source.h"
#include "formats/jpeg/jpeg.h"
#include "formats/jpeg/jpeg_glue.h"
#include "formats/jpeg/jpeg_huffman.h"
#include "formats/pipeline.h"
#include "picture/picture.h"

namespace {

constexpr const char* MSG_WRITE_ERROR = "Output file write error --- out of disk space?";
constexpr const char* MSG_NO_MEMORY = "Insufficient memory";

constexpr int ROWS_PER_CALL = 16;
constexpr size_t OUTPUT_BUFFER_BYTES = size_t{64} << 10;

// One encode; lives above the jump target like the decoder's record.
struct JpegEncode {
  const JobRequest* request = nullptr;
  InputModule* input = nullptr;
  bool picture_rows = false;  // 24-bit picture: its rows go to the library as they are
  CodecContext context;
  JpegGlue glue;
  jpeg_compress_struct cinfo{};
  bool created = false;
  SampleArray planes = nullptr;  // one row per component from the reader
  std::vector<uint8_t> interleaved;
  JSAMPROW rows[ROWS_PER_CALL] = {};
  HuffmanCounts huffman;
  // Colour-mapped input as raw YCbCr (see raw_rows).
  bool raw = false;
  std::vector<uint32_t> map_ycc;  // per index: Y | Cb << 10 | Cr << 20
  std::vector<uint8_t> raw_samples;
  JSAMPROW raw_rows[3][2 * DCTSIZE] = {};
  uint8_t* index_rows[2] = {};
  size_t raw_index_width = 0;  // index row, right edge repeated: 2 chroma rows of blocks
};

// Runs once the input's description is known: gray input makes a
// one-component file, anything else YCbCr with 2x2, 1x1, 1x1 sampling; then
// the JFIF file writer.
void choose_jpeg_encoding(JpegEncode& e, FILE* out) {
  jpeg_compress_struct& c = e.cinfo;
  const JobRequest& req = *e.request;
  const InputModule* in = e.input;
  c.image_width = static_cast<JDIMENSION>(in->image_width);
  c.image_height = static_cast<JDIMENSION>(in->image_height);
  const bool gray = in->color_space == COLOR_GRAYSCALE;
  c.input_components = gray ? 1 : 3;
  c.in_color_space = gray ? JCS_GRAYSCALE : (e.picture_rows ? JCS_EXT_BGR : JCS_RGB);
  jpeg_set_defaults(&c);
  // Standard tables scaled by quality, entries above 255 kept (16-bit
  // tables); quality 0 counts as 1.
  jpeg_set_quality(&c, req.quality < 1 ? 1 : req.quality, FALSE);
  c.optimize_coding = req.optimize ? TRUE : FALSE;
  c.smoothing_factor = req.smoothing < 0 ? 0 : (req.smoothing > 100 ? 100 : req.smoothing);
  if (gray) {
    jpeg_set_colorspace(&c, JCS_GRAYSCALE);
  } else {
    jpeg_set_colorspace(&c, JCS_YCbCr);
    c.comp_info[0].h_samp_factor = 2;
    c.comp_info[0].v_samp_factor = 2;
    for (int i = 1; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  }
  c.write_JFIF_header = TRUE;
  c.density_unit = 0;
  c.X_density = 1;
  c.Y_density = 1;
  c.restart_interval = 0;
  c.restart_in_rows = 0;
  c.arith_code = FALSE;
  jpeg_stdio_dest(&c, out);
}

// The library's RGB to YCbCr conversion: its 16-bit fixed-point factors
// (0.29900, 0.58700, 0.11400; 0.16874, 0.33126, 0.5; 0.41869, 0.08131 times
// 65536, rounded), Cb and Cr rounded by one half less a unit so they never
// reach 256.
constexpr int YCC_SHIFT = 16;
constexpr long YCC_HALF = 1L << (YCC_SHIFT - 1);
constexpr long YCC_OFFSET = 128L << YCC_SHIFT;
constexpr long F_0_29900 = 19595, F_0_58700 = 38470, F_0_11400 = 7471;
constexpr long F_0_16874 = 11059, F_0_33126 = 21709, F_0_50000 = 32768;
constexpr long F_0_41869 = 27439, F_0_08131 = 5329;

uint32_t ycc_of(long r, long g, long b) {
  const long y = (F_0_29900 * r + F_0_58700 * g + F_0_11400 * b + YCC_HALF) >> YCC_SHIFT;
  const long cb = (-F_0_16874 * r - F_0_33126 * g + F_0_50000 * b + YCC_OFFSET + YCC_HALF - 1) >> YCC_SHIFT;
  const long cr = (F_0_50000 * r - F_0_41869 * g - F_0_08131 * b + YCC_OFFSET + YCC_HALF - 1) >> YCC_SHIFT;
  return static_cast<uint32_t>(y | (cb << 10) | (cr << 20));
}

// Colour-mapped RGB input encoded as YCbCr 2x2 without smoothing can skip
// the library's colour conversion and downsampling: each map entry is
// converted once, and the rows go in as raw data, made as the library makes
// them (right edge and bottom rows repeated, 2x2 means with the alternating
// rounding bias), so the file is the same to the byte.
bool can_encode_raw(const JpegEncode& e) {
  const jpeg_compress_struct& c = e.cinfo;
  const InputModule* in = e.input;
  return !e.picture_rows && in->read_index_row && in->index_map && in->components == 3 &&
         c.jpeg_color_space == JCS_YCbCr && c.num_components == 3 && c.smoothing_factor == 0 &&
         c.comp_info[0].h_samp_factor == 2 && c.comp_info[0].v_samp_factor == 2 &&
         c.comp_info[1].h_samp_factor == 1 && c.comp_info[1].v_samp_factor == 1 &&
         c.comp_info[2].h_samp_factor == 1 && c.comp_info[2].v_samp_factor == 1;
}

// Once the library has sized the components (after jpeg_start_compress).
void begin_raw_rows(JpegEncode& e) {
  const SampleArray map = e.input->index_map;
  e.map_ycc.resize(256);
  for (int i = 0; i < 256; ++i) e.map_ycc[static_cast<size_t>(i)] = ycc_of(map[0][i], map[1][i], map[2][i]);
  // Chroma rows as wide as their blocks; luma rows (and index rows) twice
  // that, which covers the luma blocks.
  const size_t chroma_width = static_cast<size_t>(e.cinfo.comp_info[1].width_in_blocks) * DCTSIZE;
  const size_t wide = 2 * chroma_width;
  e.raw_index_width = wide;
  e.raw_samples.assign(2 * size_t{DCTSIZE} * wide + 2 * size_t{DCTSIZE} * chroma_width + 2 * wide, 0);
  uint8_t* p = e.raw_samples.data();
  for (auto& row : e.raw_rows[0]) row = p, p += wide;
  for (int ci = 1; ci < 3; ++ci)
    for (int r = 0; r < DCTSIZE; ++r) e.raw_rows[ci][r] = p, p += chroma_width;
  e.index_rows[0] = p;
  e.index_rows[1] = p + wide;
}

void read_indexes(JpegEncode& e, uint8_t* row) {
  e.input->read_index_row(e.input, row);
  e.glue.extra_completed_passes = e.input->completed_passes;
  const size_t width = e.cinfo.image_width;
  std::memset(row + width, row[width - 1], e.raw_index_width - width);
}

// One iMCU row (16 picture rows) of YCbCr for jpeg_write_raw_data.
void raw_rows(JpegEncode& e) {
  const jpeg_compress_struct& c = e.cinfo;
  const size_t chroma_width = e.raw_index_width / 2;
  const uint32_t* ycc = e.map_ycc.data();
  for (ptrdiff_t pair = 0; pair < DCTSIZE; ++pair) {
    const JDIMENSION top = c.next_scanline + 2 * static_cast<JDIMENSION>(pair);
    JSAMPROW y0 = e.raw_rows[0][2 * pair];
    JSAMPROW y1 = e.raw_rows[0][2 * pair + 1];
    JSAMPROW cb = e.raw_rows[1][pair];
    JSAMPROW cr = e.raw_rows[2][pair];
    if (top >= c.image_height) {
      // Below the picture: the last rows again.
      std::memcpy(y0, e.raw_rows[0][2 * pair - 1], e.raw_index_width);
      std::memcpy(y1, y0, e.raw_index_width);
      std::memcpy(cb, e.raw_rows[1][pair - 1], chroma_width);
      std::memcpy(cr, e.raw_rows[2][pair - 1], chroma_width);
      continue;
    }
    read_indexes(e, e.index_rows[0]);
    // An odd last row pairs with itself.
    const bool second = top + 1 < c.image_height;
    if (second) read_indexes(e, e.index_rows[1]);
    const uint8_t* i0 = e.index_rows[0];
    const uint8_t* i1 = second ? e.index_rows[1] : e.index_rows[0];
    for (size_t x = 0; x < chroma_width; ++x) {
      const uint32_t a = ycc[i0[2 * x]], b = ycc[i0[2 * x + 1]];
      const uint32_t d = ycc[i1[2 * x]], f = ycc[i1[2 * x + 1]];
      y0[2 * x] = static_cast<JSAMPLE>(a & 0x3FF);
      y0[2 * x + 1] = static_cast<JSAMPLE>(b & 0x3FF);
      y1[2 * x] = static_cast<JSAMPLE>(d & 0x3FF);
      y1[2 * x + 1] = static_cast<JSAMPLE>(f & 0x3FF);
      const uint32_t sum = a + b + d + f;
      const uint32_t bias = 1 + (x & 1);
      cb[x] = static_cast<JSAMPLE>((((sum >> 10) & 0x3FF) + bias) >> 2);
      cr[x] = static_cast<JSAMPLE>(((sum >> 20) + bias) >> 2);
    }
  }
}

void begin_rows(JpegEncode& e) {
  if (e.raw) {
    begin_raw_rows(e);
    return;
  }
  if (e.picture_rows) return;
  const uint32_t width = static_cast<uint32_t>(e.input->image_width);
  const uint32_t comps = static_cast<uint32_t>(e.cinfo.input_components);
  e.planes = alloc_sample_rows(e.context, width,
                               e.input->components > 0 ? static_cast<uint32_t>(e.input->components) : comps);
  const size_t row_bytes = static_cast<size_t>(width) * comps;
  e.interleaved.assign(row_bytes * ROWS_PER_CALL, 0);
  for (size_t i = 0; i < ROWS_PER_CALL; ++i) e.rows[i] = e.interleaved.data() + row_bytes * i;
}

// Fills the next rows for the library; returns how many.
int next_rows(JpegEncode& e) {
  const jpeg_compress_struct& c = e.cinfo;
  int n = static_cast<int>(std::min<JDIMENSION>(ROWS_PER_CALL, c.image_height - c.next_scanline));
  if (e.picture_rows) {
    // The picture source's order, top row first, straight from the picture.
    for (int i = 0; i < n; ++i) e.rows[i] = picture_row(c.next_scanline + static_cast<JDIMENSION>(i));
    return n;
  }
  const size_t width = c.image_width;
  for (int i = 0; i < n; ++i) {
    e.input->read_row(e.input, e.planes);
    e.glue.extra_completed_passes = e.input->completed_passes;
    uint8_t* p = e.rows[i];
    if (c.input_components == 1) {
      std::memcpy(p, e.planes[0], width);
      continue;
    }
    const uint8_t* r = e.planes[0];
    const uint8_t* g = e.planes[1];
    const uint8_t* b = e.planes[2];
    for (size_t x = 0; x < width; ++x, p += 3) {
      p[0] = r[x];
      p[1] = g[x];
      p[2] = b[x];
    }
  }
  return n;
}

// Every library call of the encode; see run_decode in the reader.
bool run_encode(JpegEncode& e, FILE* out) {
  if (setjmp(e.glue.jump)) return false;
  jpeg_create_compress(&e.cinfo);
  e.created = true;
  jpeg_glue_attach(e.glue, reinterpret_cast<j_common_ptr>(&e.cinfo));
  e.input->begin_input(e.input);
  if (e.input->image_width <= 0 || e.input->image_height <= 0 ||
      (e.input->components != 1 && e.input->components != 3))
    codec_error_exit(e.context, "Bogus input image");
  choose_jpeg_encoding(e, out);
  e.raw = can_encode_raw(e);
  e.cinfo.raw_data_in = e.raw ? TRUE : FALSE;
  jpeg_start_compress(&e.cinfo, TRUE);
  count_huffman_symbols(&e.cinfo, e.huffman);
  // A preload pass reports through the input before the library's first
  // report: the context counts every pass from here.
  e.glue.extra_total_passes = e.input->total_passes > 1 ? e.input->total_passes - 1 : 0;
  e.context.total_passes = e.cinfo.progress->total_passes + e.glue.extra_total_passes;
  e.context.completed_passes = 0;
  begin_rows(e);
  while (e.cinfo.next_scanline < e.cinfo.image_height) {
    if (e.raw) {
      raw_rows(e);
      JSAMPARRAY planes[3] = {e.raw_rows[0], e.raw_rows[1], e.raw_rows[2]};
      jpeg_write_raw_data(&e.cinfo, planes, 2 * DCTSIZE);
      continue;
    }
    int n = next_rows(e);
    jpeg_write_scanlines(&e.cinfo, e.rows, static_cast<JDIMENSION>(n));
  }
  jpeg_finish_compress(&e.cinfo);
  e.input->end_input(e.input);
  return true;
}

int encode(const JobRequest& req, InputModule* in, bool picture_rows, FILE* out) {
  JpegEncode e;
  e.request = &req;
  e.input = in;
  e.picture_rows = picture_rows;
  codec_context_init(e.context);
  e.context.memory.temp_dir = req.temp_dir;
  jpeg_glue_init(e.glue, e.context, false);
  e.cinfo.err = &e.glue.error;
  if (!in->context) in->context = &e.context;

  bool ok = false;
  try {
    ok = run_encode(e, out);
  } catch (const CodecAbort&) {
    ok = false;
  } catch (const std::bad_alloc&) {
    codec_fatal_report(e.context, MSG_NO_MEMORY);
    ok = false;
  }
  if (e.created) jpeg_destroy_compress(&e.cinfo);
  if (in->context == &e.context) in->context = nullptr;
  return ok ? 1 : 0;
}

}  // namespace

int compress_jpeg_rows(const JobRequest& req, InputModule* in, FILE* out) { return encode(req, in, false, out); }

namespace {

// Encodes into the request's destination and closes it: the library has
// flushed its buffer, but a full disk may only show at the close.
int encode_to_destination(const JobRequest& req, InputModule* in, bool picture_rows) {
  // The library hands its output to the stream 4 KB at a time; a larger
  // stream buffer makes that one write call in place of 16.
  std::vector<char> buffer(OUTPUT_BUFFER_BYTES);
  FileHandle out = open_destination(req);
  if (!out) {
    worker_error_box(MSG_COULD_NOT_OPEN, errno);
    return 0;
  }
  std::setvbuf(out.get(), buffer.data(), _IOFBF, buffer.size());
  int ok = encode(req, in, picture_rows, out.get());
  if (std::fclose(out.release()) != 0 && ok) {
    worker_error_box(MSG_WRITE_ERROR, errno);
    ok = 0;
  }
  return ok;
}

}  // namespace

int compress_jpeg_file(const JobRequest& req, InputModule* in) { return encode_to_destination(req, in, false); }

int save_jpeg(const JobRequest& req) {
  InputModule source;
  source.report_progress = input_encode_progress;
  select_picture_source(&source);
  const bool direct = picture.info && picture.info->hdr.cBitCount == 24;
  return encode_to_destination(req, &source, direct);
}
