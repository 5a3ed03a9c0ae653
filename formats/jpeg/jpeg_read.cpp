// JPEG reader: libjpeg decodes into the Picture through the picture sink,
// 24-bit, gray, or 8-bit through the program's colour cube (1-Pass) or the
// library's two-pass algorithm (2-Pass).
#include <algorithm>
#include <cstring>
#include <new>
#include <mutex>
#include <vector>

#include "codec/quantize.h"
#include "codec/services.h"
#include "formats/jpeg/jpeg.h"
#include "formats/jpeg/jpeg_count.h"
#include "formats/jpeg/jpeg_glue.h"
#include "formats/jpeg/jpeg_quantize.h"
#include "formats/pipeline.h"
#include "formats/row_handoff.h"
#include "formats/reader.h"
#include "picture/memory.h"
#include "picture/picture.h"
#include "picture/rows.h"
#include "picture/size_policy.h"

namespace {


// Rows asked of the library per call: enough to keep its row groups whole.
constexpr int ROWS_PER_CALL = 16;

enum RowPath {
  PATH_DIRECT,    // the library writes the picture's rows itself
  PATH_CUBE,      // interleaved rows through the one-pass cube, index rows to the sink
  PATH_CMYK,      // four-component rows, the first three to the sink as red, green, blue
  PATH_ADAPTIVE,  // red, green, blue rows counted, then mapped (2-Pass)
};

// One decode. Lives in load_jpeg's frame, above the jump target, so the
// jump out of the library never passes an object of it.
struct JpegDecode {
  const JobRequest* request = nullptr;
  CodecContext* context = nullptr;  // the reader driver's
  JpegGlue glue;
  JpegSourceGlue source;
  jpeg_decompress_struct cinfo{};
  bool created = false;
  OutputModule sink;
  RowPath path = PATH_DIRECT;
  int components = 3;  // of the rows the library hands out
  OnePassQuantizer quantizer;
  AdaptiveQuantizer adaptive;
  ImageArray* kept = nullptr;  // PATH_ADAPTIVE, multi-scan files: the decoded picture
  // PATH_ADAPTIVE, single-scan files: decoded twice instead of kept, each
  // row handed to a helper thread that counts it (first decode) or maps it
  // into the picture (second) while the reader decodes the next ones.
  RowHandoff relay;
  std::vector<uint32_t> counts;     // the first decode's
  std::vector<uint8_t> file_bytes;  // the file read whole for a first decode in bands
  ByteSource* byte_source = nullptr;
  uint64_t file_start = 0;  // where the decode began in byte_source
  SampleArray window = nullptr;
  uint32_t window_first = UINT32_MAX;
  std::vector<uint8_t> interleaved;  // PATH_CUBE / PATH_CMYK: rows from the library
  SampleArray planes = nullptr;      // one row per component
  SampleArray index_row = nullptr;
  JSAMPROW rows[ROWS_PER_CALL] = {};
};

// Runs once the headers are read: the output colour space by the file's,
// and the picture sink, which decides 8 or 24 bits and whether to quantise.
void choose_jpeg_output(JpegDecode& d) {
  jpeg_decompress_struct& c = d.cinfo;
  const JobRequest& req = *d.request;
  OutputModule& sink = d.sink;
  sink.context = d.context;
  sink.eight_bit = req.eight_bit;
  sink.header_only = req.header_only;
  sink.dither = req.dither;
  sink.report_progress = output_decode_progress;
  sink.image_width = static_cast<int32_t>(c.image_width);
  sink.image_height = static_cast<int32_t>(c.image_height);

  const bool gray = c.jpeg_color_space == JCS_GRAYSCALE;
  const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  sink.color_space = gray ? COLOR_GRAYSCALE : COLOR_RGB;
  select_picture_sink(&sink);

  c.quantize_colors = FALSE;
  if (gray) {
    // Gray samples are the 8-bit picture's indexes; the library repeats them
    // into blue, green, red for a 24-bit one.
    c.out_color_space = sink.eight_bit ? JCS_GRAYSCALE : JCS_EXT_BGR;
    d.path = PATH_DIRECT;
    d.components = sink.eight_bit ? 1 : 3;
  } else if (cmyk) {
    // No conversion: four samples per pixel. The two-pass quantiser
    // takes three components only, so 8-bit CMYK pictures always
    // go through the four-component cube.
    c.out_color_space = JCS_CMYK;
    d.path = sink.quantize ? PATH_CUBE : PATH_CMYK;
    d.components = 4;
  } else if (!sink.quantize) {
    c.out_color_space = JCS_EXT_BGR;  // the 24-bit picture's byte order
    d.path = PATH_DIRECT;
    d.components = 3;
  } else if (req.two_pass) {
    // The decode is counted, then mapped in a pass of its own: kept between
    // the two (multi-scan files) or decoded again (single-scan ones).
    c.out_color_space = JCS_RGB;
    d.path = PATH_ADAPTIVE;
    d.components = 3;
    d.glue.extra_total_passes = 1;
  } else {
    c.out_color_space = JCS_RGB;
    d.path = PATH_CUBE;
    d.components = 3;
  }
  // The 2-Pass mapping writes every row whole and clears its padding
  // (clear_padding), so its picture is not cleared first: its pages are
  // mapped in while the first decode runs (count_in_bands).
  sink.clear_pixels = d.path != PATH_ADAPTIVE;
}

// The bytes after a row's used ones up to the stride.
void clear_padding(uint32_t y, size_t used) {
  if (used < picture.stride) std::memset(picture_row(y) + used, 0, picture.stride - used);
}

// Bytes of the whole-image coefficient arrays the library keeps for a
// progressive or multi-scan file (one per component, whole MCUs of blocks).
uint64_t coefficient_bytes(j_decompress_ptr c) {
  if (!jpeg_has_multiple_scans(c)) return 0;
  uint64_t bytes = 0;
  for (int i = 0; i < c->num_components; ++i) {
    const jpeg_component_info& comp = c->comp_info[i];
    const uint64_t h = static_cast<uint64_t>(std::max(comp.h_samp_factor, 1));
    const uint64_t v = static_cast<uint64_t>(std::max(comp.v_samp_factor, 1));
    const uint64_t across = (comp.width_in_blocks + h - 1) / h * h;
    const uint64_t down = (comp.height_in_blocks + v - 1) / v * v;
    bytes += across * down * sizeof(JBLOCK);
  }
  return bytes;
}

// Refuses a frame the picture cannot hold before anything is allocated:
// the picture, the row buffers, the coefficient arrays of a multi-scan file
// and the two-pass quantiser's copy of the image.
void check_frame_size(JpegDecode& d) {
  jpeg_decompress_struct& c = d.cinfo;
  const uint64_t width = c.image_width;
  uint64_t working = coefficient_bytes(&c);
  if (d.path != PATH_DIRECT && d.path != PATH_ADAPTIVE)
    working += width * static_cast<uint64_t>(d.components) * (ROWS_PER_CALL + 1) + 8 * width;
  const bool kept = d.path == PATH_ADAPTIVE && jpeg_has_multiple_scans(&c);
  // 2-Pass: the tables, the handoff's slots, and for a first decode in bands
  // the file read whole and each band's decoder.
  if (d.path == PATH_ADAPTIVE)
    working += 4 * uint64_t{ADAPTIVE_CELLS} * 16 + 3 * width * (RowHandoff::SLOTS + 2 + 6 * 64);
  const uint64_t copies = kept ? 3 * width * c.image_height : 0;
  SizeVerdict v = check_picture_size(width, c.image_height, d.sink.eight_bit ? 8 : 24, working, copies);
  if (v != SIZE_OK) codec_error_exit(*d.context, picture_size_message(v, MSG_LOAD_NO_MEMORY));
}

// After the library started: the picture, its colour map, the row buffers.
void begin_rows(JpegDecode& d) {
  jpeg_decompress_struct& c = d.cinfo;
  OutputModule& sink = d.sink;
  sink.image_width = static_cast<int32_t>(c.output_width);
  sink.image_height = static_cast<int32_t>(c.output_height);
  sink.begin_output(&sink);
  const uint32_t width = c.output_width;
  if (d.path == PATH_DIRECT) return;
  if (d.path == PATH_ADAPTIVE) {
    if (uint64_t{width} * 3 > UINT32_MAX) codec_error_exit(*d.context, "Insufficient memory");
    adaptive_start(d.adaptive, width, d.sink.dither);
    if (jpeg_has_multiple_scans(&c)) {
      // Whole windows of rows: the height rounded up to one.
      const uint32_t rows = (c.output_height + ROWS_PER_CALL - 1) / ROWS_PER_CALL * ROWS_PER_CALL;
      d.kept = request_image_array(*d.context, width * 3, rows, ROWS_PER_CALL, false);
    } else {
      d.relay.setup(size_t{width} * 3, c.output_height);
      d.counts.assign(ADAPTIVE_CELLS, 0);
    }
    return;
  }
  const size_t row_bytes = static_cast<size_t>(width) * static_cast<size_t>(d.components);
  d.interleaved.assign(row_bytes * ROWS_PER_CALL, 0);
  for (size_t i = 0; i < ROWS_PER_CALL; ++i) d.rows[i] = d.interleaved.data() + row_bytes * i;
  d.planes = alloc_sample_rows(*d.context, width, static_cast<uint32_t>(d.components));
  if (d.path == PATH_CUBE) {
    if (!quantizer_start(d.quantizer, width, d.components, 256, d.sink.dither))
      codec_error_exit(*d.context, "Bogus input image");
    sink.put_colormap(&sink, d.quantizer.color_count, d.quantizer.colormap_rows);
    d.index_row = alloc_sample_rows(*d.context, width, 1);
  }
}

// Rows the next library call may fill.
int prepare_rows(JpegDecode& d) {
  const jpeg_decompress_struct& c = d.cinfo;
  int n = static_cast<int>(std::min<JDIMENSION>(ROWS_PER_CALL, c.output_height - c.output_scanline));
  if (d.path == PATH_DIRECT)
    for (int i = 0; i < n; ++i) d.rows[i] = picture_row(c.output_scanline + static_cast<JDIMENSION>(i));
  if (d.path == PATH_ADAPTIVE && !d.kept) {
    // Free slots only: the helper may still be on the rows before.
    const uint32_t y = c.output_scanline;
    n = static_cast<int>(d.relay.room(y, static_cast<uint32_t>(n)));
    for (int i = 0; i < n; ++i) d.rows[i] = d.relay.slot(y + static_cast<uint32_t>(i));
  } else if (d.path == PATH_ADAPTIVE) {
    const uint32_t first = c.output_scanline / ROWS_PER_CALL * ROWS_PER_CALL;
    if (first != d.window_first) {
      d.window = access_image_rows(*d.context, d.kept, first, true);
      d.window_first = first;
    }
    const uint32_t at = c.output_scanline - first;
    n = std::min(n, static_cast<int>(ROWS_PER_CALL - at));
    for (int i = 0; i < n; ++i) d.rows[i] = d.window[at + static_cast<uint32_t>(i)];
  }
  return n;
}

// Hands the rows the library just filled on to the sink.
void finish_rows(JpegDecode& d, int count) {
  if (d.path == PATH_DIRECT || d.path == PATH_ADAPTIVE) return;
  const size_t width = d.cinfo.output_width;
  for (int i = 0; i < count; ++i) {
    const uint8_t* p = d.rows[i];
    uint8_t* c0 = d.planes[0];
    uint8_t* c1 = d.planes[1];
    uint8_t* c2 = d.planes[2];
    if (d.components == 4) {
      uint8_t* c3 = d.planes[3];
      for (size_t x = 0; x < width; ++x, p += 4) {
        c0[x] = p[0];
        c1[x] = p[1];
        c2[x] = p[2];
        c3[x] = p[3];
      }
    } else {
      for (size_t x = 0; x < width; ++x, p += 3) {
        c0[x] = p[0];
        c1[x] = p[1];
        c2[x] = p[2];
      }
    }
    if (d.path == PATH_CUBE) {
      quantizer_row(d.quantizer, d.planes, d.index_row[0]);
      d.sink.put_rows(&d.sink, 1, d.index_row);
    } else {
      d.sink.put_rows(&d.sink, 1, d.planes);
    }
  }
}

// The palette from the counts (those of d.counts added first), to the sink.
void choose_palette(JpegDecode& d, bool add_counts) {
  if (add_counts) adaptive_merge(d.adaptive, d.counts.data());
  adaptive_palette(d.adaptive, 256);
  d.sink.put_colormap(&d.sink, d.adaptive.color_count, d.adaptive.colormap_rows);
}

// The second decode of a single-scan file, from its first byte again, with
// the first's output settings. Warnings it repeats were asked about in the
// first (a load asks at its first warning only).
void decode_again(JpegDecode& d) {
  jpeg_decompress_struct& c = d.cinfo;
  const JDIMENSION width = c.output_width, height = c.output_height;
  if (!d.byte_source->seek(d.file_start))
    codec_error_exit(*d.context, "Error reading JPEG file: the file could not be read again");
  jpeg_glue_source(&c, d.source, *d.byte_source);
  jpeg_read_header(&c, TRUE);
  c.out_color_space = JCS_RGB;
  c.quantize_colors = FALSE;
  jpeg_calc_output_dimensions(&c);
  if (c.output_width != width || c.output_height != height || c.out_color_components != 3 ||
      jpeg_has_multiple_scans(&c))
    codec_error_exit(*d.context, "Error reading JPEG file: the file changed while it was read");
  d.glue.extra_completed_passes = 1;
  jpeg_start_decompress(&c);
}

// The first decode in bands on several threads, for a large picture whose
// file can be held whole; false when it could not count every row (the
// reader then decodes the first time itself).
bool count_in_bands(JpegDecode& d) {
  const jpeg_decompress_struct& c = d.cinfo;
  if (uint64_t{c.output_width} * c.output_height < (uint64_t{1} << 20)) return false;
  ByteSource& source = *d.byte_source;
  std::span<const uint8_t> file;
  if (source.in_memory()) {
    file = source.memory().subspan(static_cast<size_t>(std::min<uint64_t>(d.file_start, source.memory().size())));
  } else {
    const uint64_t size = source.size() > d.file_start ? source.size() - d.file_start : 0;
    if (size == 0 || size > load_max_working_bytes) return false;
    d.file_bytes.resize(static_cast<size_t>(size));
    if (source.read_padded_at(d.file_start, d.file_bytes.data(), d.file_bytes.size(), 0) > 0) return false;
    file = d.file_bytes;
  }
  const auto align = static_cast<uint32_t>(c.max_v_samp_factor * DCTSIZE);
  // Meanwhile this thread maps in the picture the mapping will fill.
  const bool counted =
      count_jpeg_bands(file, c.output_width, c.output_height, align, d.counts.data(), cancel_requested,
                       [] { prefault_pages(picture.pixels, size_t{picture.stride} * picture.height); });
  d.file_bytes = std::vector<uint8_t>();
  return counted;
}

// Both decodes of a single-scan file, the helper counting, then mapping.
void relay_rows(JpegDecode& d) {
  RowHandoff& relay = d.relay;
  AdaptiveQuantizer& q = d.adaptive;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0 && count_in_bands(d)) {
      // Counted: this decoder starts again for the mapping decode.
      jpeg_abort_decompress(&d.cinfo);
      choose_palette(d, true);
      continue;
    }
    if (pass == 1) decode_again(d);
    if (pass == 0)
      relay.begin([&d, &q](unsigned, uint32_t y) { adaptive_count(d.counts.data(), d.relay.slot(y), q.width); });
    else
      relay.begin([&d, &q](unsigned, uint32_t y) {
        adaptive_map_row(q, d.relay.slot(y), picture_row(y));
        clear_padding(y, q.width);
      });
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
      int wanted = prepare_rows(d);
      JDIMENSION got = jpeg_read_scanlines(&d.cinfo, d.rows, static_cast<JDIMENSION>(wanted));
      relay.publish(got);
    }
    relay.end(false);
    jpeg_finish_decompress(&d.cinfo);
    if (pass == 0) choose_palette(d, true);
  }
}

// The first pass's histogram: in ranges of rows on several threads when the
// decoded rows are all in memory, else window by window.
void count_colours(JpegDecode& d) {
  AdaptiveQuantizer& q = d.adaptive;
  const uint32_t height = d.cinfo.output_height;
  const uint32_t width = d.cinfo.output_width;
  SampleArray rows = resident_image_rows(d.kept);
  std::vector<uint32_t> counts(ADAPTIVE_CELLS, 0);
  if (!rows) {
    for (uint32_t first = 0; first < height; first += ROWS_PER_CALL) {
      SampleArray w = access_image_rows(*d.context, d.kept, first, false);
      for (uint32_t y = first; y < std::min(height, first + ROWS_PER_CALL); ++y)
        adaptive_count(counts.data(), w[y - first], width);
    }
    adaptive_merge(q, counts.data());
    return;
  }
  // Each range counts into a table of its own, added to the whole under the
  // lock (without memory for one, it counts into the whole under the lock).
  std::mutex adding;
  split_rows(height, uint64_t{width} * height * 3, [&](uint32_t first, uint32_t last) {
    std::vector<uint32_t> part;
    try {
      part.assign(ADAPTIVE_CELLS, 0);
    } catch (const std::bad_alloc&) {
      std::lock_guard<std::mutex> hold(adding);
      for (uint32_t y = first; y < last; ++y) adaptive_count(counts.data(), rows[y], width);
      return;
    }
    for (uint32_t y = first; y < last; ++y) adaptive_count(part.data(), rows[y], width);
    std::lock_guard<std::mutex> hold(adding);
    for (uint32_t i = 0; i < ADAPTIVE_CELLS; ++i) counts[i] += part[i];
  });
  adaptive_merge(q, counts.data());
}

// The second pass: the palette, then every kept row to its indexes.
void map_kept_rows(JpegDecode& d) {
  CodecContext& ctx = *d.context;
  AdaptiveQuantizer& q = d.adaptive;
  const uint32_t height = d.cinfo.output_height;
  count_colours(d);
  choose_palette(d, false);
  ctx.completed_passes = ctx.total_passes > 1 ? ctx.total_passes - 1 : 0;
  for (uint32_t first = 0; first < height; first += ROWS_PER_CALL) {
    decode_progress(ctx, first, height);
    SampleArray w = access_image_rows(ctx, d.kept, first, false);
    for (uint32_t y = first; y < std::min(height, first + ROWS_PER_CALL); ++y) {
      adaptive_map_row(q, w[y - first], picture_row(y));
      clear_padding(y, q.width);
    }
  }
}

// The library calls of the decode, in the reader's stages. The library's
// callbacks jump back into these wrappers (false); the program's own steps
// leave by CodecAbort. No local here has a destructor.
bool decode_header(JpegDecode& d, ByteSource& source) {
  if (setjmp(d.glue.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  jpeg_glue_attach(d.glue, reinterpret_cast<j_common_ptr>(&d.cinfo));
  jpeg_glue_source(&d.cinfo, d.source, source);
  jpeg_read_header(&d.cinfo, TRUE);
  choose_jpeg_output(d);
  check_frame_size(d);
  return true;
}

// The picture's header from the frame's; nothing is decoded.
bool decode_geometry(JpegDecode& d) {
  if (setjmp(d.glue.jump)) return false;
  jpeg_calc_output_dimensions(&d.cinfo);
  d.sink.image_width = static_cast<int32_t>(d.cinfo.output_width);
  d.sink.image_height = static_cast<int32_t>(d.cinfo.output_height);
  d.sink.begin_output(&d.sink);
  return true;
}

bool decode_rows(JpegDecode& d) {
  if (setjmp(d.glue.jump)) {
    d.relay.end(true);
    return false;
  }
  jpeg_start_decompress(&d.cinfo);
  begin_rows(d);
  if (d.path == PATH_ADAPTIVE && !d.kept) {
    relay_rows(d);
    d.sink.end_output(&d.sink);
    return true;
  }
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    int wanted = prepare_rows(d);
    JDIMENSION got = jpeg_read_scanlines(&d.cinfo, d.rows, static_cast<JDIMENSION>(wanted));
    finish_rows(d, static_cast<int>(got));
  }
  jpeg_finish_decompress(&d.cinfo);
  if (d.path == PATH_ADAPTIVE) map_kept_rows(d);
  d.sink.end_output(&d.sink);
  return true;
}

JpegDecode& jpeg_decode(ReaderJob& job) { return *static_cast<JpegDecode*>(job.state); }

void jpeg_parse(ReaderJob& job) {
  JpegDecode& d = jpeg_decode(job);
  d.request = &job.request;
  d.context = &job.context;
  jpeg_glue_init(d.glue, job.context, true);
  d.cinfo.err = &d.glue.error;
  d.byte_source = &job.source;
  d.file_start = job.source.position();
  if (!decode_header(d, job.source)) reader_stop();
}

void jpeg_plan(ReaderJob& job) {
  // The 8-bit picture's palette comes with the rows (the two-pass
  // quantiser's after its first pass): a full load plans as it decodes.
  if (job.request.header_only && !decode_geometry(jpeg_decode(job))) reader_stop();
}

void jpeg_rows(ReaderJob& job) {
  if (!decode_rows(jpeg_decode(job))) reader_stop();
}

void jpeg_finish(ReaderJob& job) {
  JpegDecode& d = jpeg_decode(job);
  d.relay.end(true);
  if (d.created) jpeg_destroy_decompress(&d.cinfo);
  d.created = false;
  quantizer_finish(d.quantizer);
}

constexpr ReaderStages JPEG_STAGES = {MSG_COULD_NOT_OPEN, WORKER_ERROR_STYLE, jpeg_parse,
                                      jpeg_plan,          jpeg_rows,          jpeg_finish};

}  // namespace

int load_jpeg(const JobRequest& req) {
  JpegDecode d;
  return run_reader(req, JPEG_STAGES, &d);
}
