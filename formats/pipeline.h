// Row reader and writer modules, the pipeline that connects them, its driver
// convert_file, and the two modules that connect rows to the Picture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <new>
#include <type_traits>

#include "codec/byteio.h"
#include "codec/codec.h"
#include "codec/request.h"

enum ColorSpace : int { COLOR_UNKNOWN = 0, COLOR_GRAYSCALE = 1, COLOR_RGB = 2 };

enum : int { CONVERT_LOAD = 0, CONVERT_SAVE = 1 };

// A reader. Rows go out per component (red, green, blue arrays or one gray
// array), top row first. Private per-module state hangs off module_state,
// allocated through the context (released by release_all).
struct InputModule {
  CodecContext* context = nullptr;  // services of the input side
  ByteSource* source = nullptr;     // the file (or memory) being read
  int32_t image_width = 0;
  int32_t image_height = 0;
  int16_t components = 0;
  int16_t precision = 8;
  ColorSpace color_space = COLOR_UNKNOWN;
  int32_t total_passes = 1;
  int32_t completed_passes = 0;
  void* module_state = nullptr;

  void (*report_progress)(InputModule* m, long current, long limit) = nullptr;
  void (*begin_input)(InputModule* m) = nullptr;
  // Fills rows (components arrays of image_width bytes) with the next row.
  void (*read_row)(InputModule* m, SampleArray rows) = nullptr;
  void (*end_input)(InputModule* m) = nullptr;
  // An RGB reader of colour-mapped data may also give its rows as indexes
  // into a map of 256 colours (three arrays: red, green, blue), so that a
  // consumer can convert each colour once: read_index_row fills one row of
  // image_width indexes in place of read_row. Set by begin_input; null when
  // the reader has no such form.
  void (*read_index_row)(InputModule* m, uint8_t* row) = nullptr;
  SampleArray index_map = nullptr;
  // A reader of rows stored as blue, green, red triples may also give them
  // so (3 x image_width bytes) in place of read_row, for a consumer that
  // takes the components apart on threads of its own. Null when not.
  void (*read_bgr_row)(InputModule* m, uint8_t* row) = nullptr;
};

// A writer. Rows arrive per component, or as one index row when quantizing.
struct OutputModule {
  CodecContext* context = nullptr;  // services of the output side
  FILE* destination = nullptr;
  int32_t image_width = 0;
  int32_t image_height = 0;
  ColorSpace color_space = COLOR_RGB;
  bool quantize = false;
  bool dither = false;
  bool eight_bit = true;     // the picture sink: an 8-bit picture (else 24-bit)
  bool header_only = false;  // the picture sink: geometry and palette only, no pixels
  // The picture sink clears the new picture's pixels first; a reader that
  // writes every row itself (and clears those it has no data for) need not.
  bool clear_pixels = true;
  int32_t desired_colors = 256;
  int32_t total_passes = 1;
  int32_t completed_passes = 0;
  void* module_state = nullptr;

  void (*report_progress)(OutputModule* m, long current, long limit) = nullptr;
  void (*begin_output)(OutputModule* m) = nullptr;
  // map: three arrays (red, green, blue) of count entries.
  void (*put_colormap)(OutputModule* m, int count, SampleArray map) = nullptr;
  void (*put_rows)(OutputModule* m, int count, SampleArray rows) = nullptr;
  void (*end_output)(OutputModule* m) = nullptr;
};

// Report-progress slots: the pipeline's input side does nothing; the output
// side and decoders use decode_progress (with the module's pass counters),
// batch compression's preloading readers encode_progress (the encoder counts
// the passes).
void no_progress(InputModule* m, long current, long limit);
void output_decode_progress(OutputModule* m, long current, long limit);
void input_encode_progress(InputModule* m, long current, long limit);

// Connects the two modules of a job to their contexts (temporary files in
// the request's directory) with the settings every job starts from: no input
// progress, RGB output of 256 colours unquantized, the request's 8-bit and
// header-only choices, one pass reported by decode progress.
void init_job_modules(const JobRequest& req, CodecContext& in_ctx, CodecContext& out_ctx, InputModule& in,
                      OutputModule& out);

// Runs the row loop; leaves by CodecAbort on a fatal error or cancel.
void run_module_pipeline(InputModule* in, OutputModule* out);
// Its parts: the input's header and the output's start (the picture's size
// is known after it), then the rows and both ends.
void pipeline_begin(InputModule* in, OutputModule* out);
void pipeline_rows(InputModule* in, OutputModule* out);

// Loads (direction CONVERT_LOAD) the request's file into the Picture through
// the reader of letter, or saves (CONVERT_SAVE) the Picture to the request's
// path through the writer of letter (the letters are the format tables'; a
// letter without a row is refused). A load makes an 8-bit picture when
// req.eight_bit is set. 1 on success, 0 after a message or a cancel.
int convert_file(const JobRequest& req, char letter, int direction, int quantize, int dither);

// A load on the reader driver that runs an input module into the
// PictureSink: the job's context serves the input side, out_context the
// output side.
struct ReaderJob;
struct SinkLoad {
  CodecContext out_context;
  InputModule in;
  OutputModule out;
};
// Sets both modules up for the job, the input reading the job's source
// through select_input's module. With indexes the rows are the file's own
// colour indexes: an 8-bit picture that takes them as they come.
void sink_load_setup(ReaderJob& job, SinkLoad& l, void (*select_input)(InputModule* m), bool indexes);
// The sink's start once the input has read its header: the picture's size.
void sink_load_start(SinkLoad& l);
// Every row of a one-component input into the sink, progress every 8 rows.
void sink_load_rows(ReaderJob& job, SinkLoad& l);

// The Picture as a reader (top row first, RGB) and as a writer (8-bit when
// the module's eight_bit is set, else 24-bit). select_picture_sink reads
// color_space and eight_bit: set them first.
void select_picture_source(InputModule* m);
void select_picture_sink(OutputModule* m);
// Rows handed out or taken so far by the picture modules.
extern uint32_t picture_row_counter;

// Allocates a trivially destructible private record through the context.
template <typename T>
T* codec_new(CodecContext& ctx) {
  static_assert(std::is_trivially_destructible_v<T>, "private records are released without destructors");
  return new (codec_alloc_small(ctx, sizeof(T))) T{};
}
