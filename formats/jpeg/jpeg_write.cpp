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
#include "formats/pipeline.h"
#include "picture/picture.h"

namespace {

constexpr const char* MSG_WRITE_ERROR = "Output file write error --- out of disk space?";
constexpr const char* MSG_NO_MEMORY = "Insufficient memory";

constexpr int ROWS_PER_CALL = 16;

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

void begin_rows(JpegEncode& e) {
  if (e.picture_rows) return;
  const uint32_t width = static_cast<uint32_t>(e.input->image_width);
  const uint32_t comps = static_cast<uint32_t>(e.cinfo.input_components);
  e.planes = alloc_sample_rows(e.context, width, e.input->components > 0
                                                     ? static_cast<uint32_t>(e.input->components)
                                                     : comps);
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
  jpeg_start_compress(&e.cinfo, TRUE);
  // A preload pass reports through the input before the library's first
  // report: the context counts every pass from here.
  e.glue.extra_total_passes = e.input->total_passes > 1 ? e.input->total_passes - 1 : 0;
  e.context.total_passes = e.cinfo.progress->total_passes + e.glue.extra_total_passes;
  e.context.completed_passes = 0;
  begin_rows(e);
  while (e.cinfo.next_scanline < e.cinfo.image_height) {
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

int compress_jpeg_rows(const JobRequest& req, InputModule* in, FILE* out) {
  return encode(req, in, false, out);
}

namespace {

// Encodes into the request's destination and closes it: the library has
// flushed its buffer, but a full disk may only show at the close.
int encode_to_destination(const JobRequest& req, InputModule* in, bool picture_rows) {
  FileHandle out = open_destination(req);
  if (!out) {
    worker_error_box(MSG_COULD_NOT_OPEN, errno);
    return 0;
  }
  int ok = encode(req, in, picture_rows, out.get());
  if (std::fclose(out.release()) != 0 && ok) {
    worker_error_box(MSG_WRITE_ERROR, errno);
    ok = 0;
  }
  return ok;
}

}  // namespace

int compress_jpeg_file(const JobRequest& req, InputModule* in) {
  return encode_to_destination(req, in, false);
}

int save_jpeg(const JobRequest& req) {
  InputModule source;
  source.report_progress = input_encode_progress;
  select_picture_source(&source);
  const bool direct = picture.info && picture.info->hdr.cBitCount == 24;
  return encode_to_destination(req, &source, direct);
}
