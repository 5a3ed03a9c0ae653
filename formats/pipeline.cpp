// The module pipeline: the row loop between a reader and a writer, its
// driver convert_file with the letter table, and the Picture's two modules.
#include "formats/pipeline.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "codec/quantize.h"
#include "formats/format_table.h"
#include "formats/reader.h"
#include "formats/row_handoff.h"
#include "picture/picture.h"
#include "codec/services.h"
#include "codec/source.h"

uint32_t picture_row_counter = 0;

namespace {

// ---- PictureSource

void source_begin_input(InputModule* m) {
  if (!picture.info || !picture.pixels || picture.width == 0 || picture.height == 0 || picture.width > INT32_MAX ||
      picture.height > INT32_MAX)
    codec_error_exit(*m->context, "No picture to save");
  m->image_width = static_cast<int32_t>(picture.width);
  m->image_height = static_cast<int32_t>(picture.height);
  m->components = 3;
  m->color_space = COLOR_RGB;
  m->precision = 8;
  picture_row_counter = 0;
}

const uint8_t* next_source_row(InputModule* m) {
  if (picture_row_counter >= picture.height) codec_error_exit(*m->context, "Bogus row request");
  return picture_row(picture_row_counter++);
}

void source_read_row_24(InputModule* m, SampleArray rows) {
  const uint8_t* p = next_source_row(m);
  uint8_t* r = rows[0];
  uint8_t* g = rows[1];
  uint8_t* b = rows[2];
  for (uint32_t x = 0; x < picture.width; ++x, p += 3) {
    b[x] = p[0];
    g[x] = p[1];
    r[x] = p[2];
  }
}

void source_read_row_8(InputModule* m, SampleArray rows) {
  const uint8_t* p = next_source_row(m);
  const RGB2* pal = picture.info->argbColor;
  for (uint32_t x = 0; x < picture.width; ++x) {
    const RGB2& e = pal[p[x]];
    rows[0][x] = e.bRed;
    rows[1][x] = e.bGreen;
    rows[2][x] = e.bBlue;
  }
}

void source_end_input(InputModule*) {}

// ---- PictureSink

void sink_begin_output(OutputModule* m) {
  if (!picture.info || m->image_width <= 0 || m->image_height <= 0)
    codec_error_exit(*m->context, MSG_LOAD_NO_MEMORY);
  const bool eight = m->eight_bit;
  free_picture_pixels();
  set_picture_geometry(static_cast<uint32_t>(m->image_width), static_cast<uint32_t>(m->image_height),
                       eight ? 8 : 24);
  picture_row_counter = 0;
  if (m->header_only) {
    if (eight) picture.color_count = 256;
    return;
  }
  if (!allocate_picture_pixels()) codec_error_exit(*m->context, MSG_LOAD_NO_MEMORY);
  if (m->clear_pixels) std::memset(picture.pixels, 0, static_cast<size_t>(picture.stride) * picture.height);
  if (m->color_space == COLOR_GRAYSCALE && eight) {
    for (int i = 0; i < 256; ++i) {
      RGB2& e = picture.info->argbColor[i];
      e.bRed = e.bGreen = e.bBlue = static_cast<BYTE>(i);
      e.fcOptions = 0;
    }
  }
}

void sink_put_colormap(OutputModule* m, int count, SampleArray map) {
  if (!m->eight_bit) return;
  if (count > 256) count = 256;
  for (int i = 0; i < count; ++i) {
    RGB2& e = picture.info->argbColor[i];
    e.bRed = map[0][i];
    e.bGreen = map[1][i];
    e.bBlue = map[2][i];
    e.fcOptions = 0;
  }
}

uint8_t* next_sink_row() {
  // Rows past the last are dropped rather than written outside the buffer.
  if (picture_row_counter >= picture.height || !picture.pixels) return nullptr;
  return picture_row(picture_row_counter++);
}

void sink_put_rows_8(OutputModule* m, int count, SampleArray rows) {
  for (int i = 0; i < count; ++i) {
    uint8_t* dst = next_sink_row();
    if (!dst) return;
    std::memcpy(dst, rows[i], static_cast<size_t>(m->image_width));
  }
}

void sink_put_rows_24(OutputModule* m, int count, SampleArray rows) {
  const size_t width = static_cast<size_t>(m->image_width);
  for (int i = 0; i < count; ++i) {
    uint8_t* dst = next_sink_row();
    if (!dst) return;
    if (m->color_space == COLOR_GRAYSCALE) {
      const uint8_t* v = rows[0];
      for (size_t x = 0; x < width; ++x, dst += 3) dst[0] = dst[1] = dst[2] = v[x];
    } else {
      const uint8_t* r = rows[0];
      const uint8_t* g = rows[1];
      const uint8_t* b = rows[2];
      for (size_t x = 0; x < width; ++x, dst += 3) {
        dst[0] = b[x];
        dst[1] = g[x];
        dst[2] = r[x];
      }
    }
  }
}

void sink_end_output(OutputModule*) {}

}  // namespace

void no_progress(InputModule*, long, long) {}

void output_decode_progress(OutputModule* m, long current, long limit) {
  m->context->total_passes = m->total_passes;
  m->context->completed_passes = m->completed_passes;
  decode_progress(*m->context, current, limit);
}

void input_encode_progress(InputModule* m, long current, long limit) {
  // The encoder counts the passes: the library's and the input's preloads.
  m->context->completed_passes = m->completed_passes;
  encode_progress(*m->context, current, limit);
}

void select_picture_source(InputModule* m) {
  m->begin_input = source_begin_input;
  m->read_row = (picture.info && picture.info->hdr.cBitCount == 8) ? source_read_row_8 : source_read_row_24;
  m->end_input = source_end_input;
}

void select_picture_sink(OutputModule* m) {
  m->begin_output = sink_begin_output;
  m->put_colormap = sink_put_colormap;
  m->end_output = sink_end_output;
  if (m->eight_bit) {
    m->quantize = true;
    m->desired_colors = 256;
    m->put_rows = sink_put_rows_8;
  } else {
    // A 24-bit picture cannot take index rows.
    m->quantize = false;
    m->put_rows = sink_put_rows_24;
  }
  if (m->color_space == COLOR_GRAYSCALE) m->quantize = false;
}

void init_job_modules(const JobRequest& req, CodecContext& in_ctx, CodecContext& out_ctx, InputModule& in,
                      OutputModule& out) {
  codec_context_init(in_ctx);
  codec_context_init(out_ctx);
  in_ctx.memory.temp_dir = req.temp_dir;
  out_ctx.memory.temp_dir = req.temp_dir;
  in.context = &in_ctx;
  in.report_progress = no_progress;
  out.context = &out_ctx;
  out.color_space = COLOR_RGB;
  out.quantize = false;
  out.desired_colors = 256;
  out.eight_bit = req.eight_bit;
  out.header_only = req.header_only;
  out.total_passes = 1;
  out.completed_passes = 0;
  out.report_progress = output_decode_progress;
}

void pipeline_begin(InputModule* in, OutputModule* out) {
  in->begin_input(in);
  if (in->image_width <= 0 || in->image_height <= 0 || (in->components != 1 && in->components != 3))
    codec_error_exit(*in->context, "Bogus input image");
  out->image_width = in->image_width;
  out->image_height = in->image_height;
  if (in->color_space == COLOR_GRAYSCALE) {
    out->color_space = COLOR_GRAYSCALE;
    out->quantize = false;
  }
  out->begin_output(out);
}

void pipeline_rows(InputModule* in, OutputModule* out) {
  const uint32_t width = static_cast<uint32_t>(in->image_width);
  SampleArray rows = alloc_sample_rows(*in->context, width, static_cast<uint32_t>(in->components));
  OnePassQuantizer quantizer;
  SampleArray index_row = nullptr;
  if (out->quantize) {
    if (!quantizer_start(quantizer, width, in->components, out->desired_colors, out->dither))
      codec_error_exit(*out->context, "Bogus input image");
    out->put_colormap(out, quantizer.color_count, quantizer.colormap_rows);
    index_row = alloc_sample_rows(*out->context, width, 1);
  }

  const long height = in->image_height;
  long last_percent = -1;
  // Only into the picture: a helper puts its rows into the sink itself, and
  // the picture sink's rows neither fail nor live in a context that a
  // cancel releases (a writer's may do both). Only rows up to 65536 wide:
  // the helpers' ring holds 64 rows of up to 6 bytes a pel, which the size
  // policy does not count.
  if (index_row && out->put_rows == sink_put_rows_8 && width <= (uint32_t{1} << 16) &&
      uint64_t{width} * static_cast<uint64_t>(height) >= (uint64_t{1} << 20)) {
    // A large picture: helper threads quantise each row while the next is
    // read. What they use is declared before the handoff, which stops them
    // before it goes; a helper that puts rows has an index row of its own,
    // as a cancel releases the context's rows (index_row) while they are
    // being stopped.
    const uint32_t components = static_cast<uint32_t>(in->components);
    // Dithered rows of stored blue, green, red triples: a helper per
    // component (the components' diffusions are independent) reading the
    // triples as they are; this thread adds the three parts of each row.
    const bool by_component = components == 3 && quantizer.dither && in->read_bgr_row;
    std::vector<SampleRow> planes(size_t{RowHandoff::SLOTS} * components);
    std::vector<uint8_t> parts(by_component ? size_t{RowHandoff::SLOTS} * 3 * width : 0);
    std::vector<uint8_t> helper_row(width);
    SampleRow helper_rows[1] = {helper_row.data()};
    RowHandoff handoff;
    handoff.setup(size_t{width} * components, static_cast<uint32_t>(height));
    for (uint32_t s = 0; s < RowHandoff::SLOTS; ++s)
      for (uint32_t c = 0; c < components; ++c)
        planes[size_t{s} * components + c] = handoff.slot(s) + size_t{c} * width;
    auto planes_of = [&](uint32_t y) { return &planes[size_t{y % RowHandoff::SLOTS} * components]; };
    uint32_t added = 0;
    auto add_parts = [&](uint32_t upto) {
      for (; added < upto; ++added) {
        const uint8_t* p = &parts[size_t{added % RowHandoff::SLOTS} * 3 * width];
        uint8_t* to = index_row[0];
        for (uint32_t x = 0; x < width; ++x)
          to[x] = static_cast<uint8_t>(p[x] + p[width + x] + p[2 * size_t{width} + x]);
        out->put_rows(out, 1, index_row);
      }
    };
    if (by_component) {
      handoff.begin(
          [&](unsigned c, uint32_t y) {
            uint8_t* p = &parts[size_t{y % RowHandoff::SLOTS} * 3 * width];
            // Red, green, blue are bytes 2, 1, 0 of a triple.
            quantizer_component_row(quantizer, static_cast<int>(c), y, handoff.slot(y) + (2 - c), 3,
                                    p + size_t{c} * width);
          },
          3);
    } else {
      handoff.begin([&](unsigned, uint32_t y) {
        quantizer_row(quantizer, planes_of(y), helper_row.data());
        out->put_rows(out, 1, helper_rows);
      });
    }
    for (long r = 0; r < height; ++r) {
      long percent = r * 100 / height;
      if (percent != last_percent) {
        out->report_progress(out, r, height);
        last_percent = percent;
      }
      const uint32_t y = static_cast<uint32_t>(r);
      handoff.room(y, 1);
      if (by_component) {
        // The rows all three are done with, before their slots are refilled.
        add_parts(handoff.taken());
        in->read_bgr_row(in, handoff.slot(y));
      } else {
        in->read_row(in, planes_of(y));
      }
      handoff.publish(1);
    }
    handoff.end(false);
    if (by_component) add_parts(static_cast<uint32_t>(height));
  } else {
    for (long r = 0; r < height; ++r) {
      long percent = r * 100 / height;
      if (percent != last_percent) {
        out->report_progress(out, r, height);
        last_percent = percent;
      }
      in->read_row(in, rows);
      if (index_row) {
        quantizer_row(quantizer, rows, index_row[0]);
        out->put_rows(out, 1, index_row);
      } else {
        out->put_rows(out, 1, rows);
      }
    }
  }
  in->end_input(in);
  out->end_output(out);
  quantizer_finish(quantizer);
}

void run_module_pipeline(InputModule* in, OutputModule* out) {
  pipeline_begin(in, out);
  // A header-only run stops once the output knows the picture's size.
  if (!out->header_only) pipeline_rows(in, out);
  release_all(*in->context);
  release_all(*out->context);
}

void sink_load_setup(ReaderJob& job, SinkLoad& l, void (*select_input)(InputModule* m), bool indexes) {
  init_job_modules(job.request, job.context, l.out_context, l.in, l.out);
  l.in.source = &job.source;
  select_input(&l.in);
  // Colour indexes fit only an 8-bit picture.
  if (indexes) l.out.eight_bit = true;
  select_picture_sink(&l.out);
  if (indexes) l.out.quantize = false;
}

void sink_load_start(SinkLoad& l) {
  l.out.image_width = l.in.image_width;
  l.out.image_height = l.in.image_height;
  l.out.begin_output(&l.out);
}

void sink_load_rows(ReaderJob& job, SinkLoad& l) {
  const uint32_t height = static_cast<uint32_t>(l.in.image_height);
  SampleArray rows = alloc_sample_rows(job.context, static_cast<uint32_t>(l.in.image_width), 1);
  for (uint32_t r = 0; r < height; ++r) {
    if (r % 8 == 0) l.out.report_progress(&l.out, r, height);
    l.in.read_row(&l.in, rows);
    l.out.put_rows(&l.out, 1, rows);
  }
  l.in.end_input(&l.in);
  l.out.end_output(&l.out);
}

namespace {

// One load through the pipeline on the reader driver.
struct Conversion {
  const LoadFamily* reader = nullptr;
  int dither = 0;
  SinkLoad modules;
};

Conversion& conversion(ReaderJob& job) { return *static_cast<Conversion*>(job.state); }

// The sink decides whether rows are quantised: when it makes an 8-bit
// picture of colour input.
void conversion_parse(ReaderJob& job) {
  Conversion& c = conversion(job);
  sink_load_setup(job, c.modules, c.reader->select_input, false);
  c.modules.out.dither = c.dither != 0;
}

void conversion_plan(ReaderJob& job) {
  SinkLoad& m = conversion(job).modules;
  pipeline_begin(&m.in, &m.out);
}

void conversion_rows(ReaderJob& job) {
  SinkLoad& m = conversion(job).modules;
  pipeline_rows(&m.in, &m.out);
}

constexpr ReaderStages CONVERSION_STAGES = {MSG_COULD_NOT_OPEN, WORKER_ERROR_STYLE, conversion_parse,
                                            conversion_plan,    conversion_rows,    nullptr};

// Saving through a writer module: the Picture is the input.
int convert_to_file(const JobRequest& req, const SaveVariant& writer, int quantize, int dither) {
  CodecContext in_ctx, out_ctx;
  InputModule in;
  OutputModule out;
  init_job_modules(req, in_ctx, out_ctx, in, out);
  out.quantize = quantize != 0;
  out.dither = dither != 0;
  FileHandle file = open_destination(req);
  if (!file) {
    worker_error_box(MSG_COULD_NOT_OPEN, errno);
    return 0;
  }
  out.destination = file.get();
  select_picture_source(&in);
  writer.select_output(&out);
  try {
    run_module_pipeline(&in, &out);
  } catch (const CodecAbort&) {
    return 0;
  }
  if (std::fflush(file.get()) != 0) {
    worker_error_box(MSG_OUTPUT_WRITE_ERROR, errno);
    return 0;
  }
  return 1;
}

}  // namespace

int convert_file(const JobRequest& req, char letter, int direction, int quantize, int dither) {
  const bool loading = direction == CONVERT_LOAD;
  // The letters are the format tables': loading 'b' BMP, 'f' TIFF, 'p' PCX,
  // 't' Targa; saving 'g' GIF.
  const LoadFamily* reader = loading ? find_input_letter(letter) : nullptr;
  const SaveVariant* writer = loading ? nullptr : find_output_letter(letter);
  if (writer) return convert_to_file(req, *writer, quantize, dither);
  if (!reader) {
    worker_message_box("Format not supported yet.", WORKER_ERROR_STYLE);
    if (loading) load_failed = true;
    return 0;
  }
  Conversion c;
  c.reader = reader;
  c.dither = dither;
  return run_reader(req, CONVERSION_STAGES, &c);
}
