// libjpeg's error manager, progress monitor and whole-image arrays on the
// codec services: fatal errors and warnings become the codec messages,
// progress and cancel the worker's, and virtual arrays the context's
// image arrays (kept in memory or spilled to the temporary files).
#include "formats/jpeg/jpeg_glue.h"

#include <new>

#include "codec/byteio.h"

// The library only names these records; their contents are ours.
struct jvirt_sarray_control {
  ImageArray* array;
  JDIMENSION rows;        // rows the library asked for
  JDIMENSION max_access;  // most rows it may access at once
};
struct jvirt_barray_control {
  ImageArray* array;
  JDIMENSION rows;
  JDIMENSION max_access;
};

namespace {

JpegGlue* glue_of(j_common_ptr cinfo) { return static_cast<JpegGlue*>(cinfo->client_data); }

// The library's text for its current message, with '%' doubled so the
// codec's formatter passes it through unchanged.
void library_text(j_common_ptr cinfo, char* out, size_t size) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  size_t n = 0;
  for (const char* p = text; *p && n + 2 < size; ++p) {
    if (*p == '%') out[n++] = '%';
    out[n++] = *p;
  }
  out[n] = '\0';
}

// The C++ work of each callback runs in these helpers, which return before
// the callback jumps, so no object is alive when it does.
void report_fatal(j_common_ptr cinfo) {
  char text[2 * JMSG_LENGTH_MAX];
  library_text(cinfo, text, sizeof text);
  codec_fatal_report(*glue_of(cinfo)->context, text);
}

bool ask_about_message(j_common_ptr cinfo) {
  char text[2 * JMSG_LENGTH_MAX];
  library_text(cinfo, text, sizeof text);
  return codec_ask_continue(*glue_of(cinfo)->context, text);
}

[[noreturn]] void leave_library(j_common_ptr cinfo) { longjmp(glue_of(cinfo)->jump, 1); }

void glue_error_exit(j_common_ptr cinfo) {
  report_fatal(cinfo);
  leave_library(cinfo);
}

// The library's warning policy, as the codec hooks keep it: the first
// warning at the first-warning level, later ones at the later level; trace
// messages at their own level; shown when the level is within trace_level.
void glue_emit_message(j_common_ptr cinfo, int msg_level) {
  CodecContext& ctx = *glue_of(cinfo)->context;
  bool show;
  if (msg_level < 0) {
    int level = ctx.warning_count == 0 ? ctx.first_warning_level : ctx.later_warning_level;
    ctx.warning_count++;
    cinfo->err->num_warnings++;
    show = level <= ctx.trace_level;
  } else {
    show = msg_level <= ctx.trace_level;
  }
  if (show && !ask_about_message(cinfo)) leave_library(cinfo);
}

// Nothing goes to stderr: every message the user sees is a message box.
void glue_output_message(j_common_ptr) {}

void glue_progress(j_common_ptr cinfo) {
  JpegGlue* glue = glue_of(cinfo);
  CodecContext& ctx = *glue->context;
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > JPEG_MAX_SCANS) {
    codec_fatal_report(ctx, JPEG_MSG_TOO_MANY_SCANS);
    leave_library(cinfo);
  }
  const jpeg_progress_mgr* p = cinfo->progress;
  ctx.total_passes = p->total_passes + glue->extra_total_passes;
  ctx.completed_passes = p->completed_passes + glue->extra_completed_passes;
  bool go = glue->decoding ? decode_progress_step(ctx, p->pass_counter, p->pass_limit)
                           : encode_progress_step(ctx, p->pass_counter, p->pass_limit);
  if (!go) leave_library(cinfo);
}

// ---- whole-image arrays

// A fatal error inside the memory services was already shown (and the
// context released); the callback then only leaves the library.
enum ArrayResult { ARRAY_OK, ARRAY_FAILED };

ArrayResult new_image_array(CodecContext& ctx, size_t row_bytes, JDIMENSION rows, JDIMENSION max_access,
                            bool zeroed, ImageArray** out) {
  try {
    // One access unit of padding rows: the services hand out whole units,
    // the library may ask for fewer rows at the bottom.
    if (row_bytes == 0 || row_bytes > UINT32_MAX || static_cast<uint64_t>(rows) + max_access > UINT32_MAX)
      codec_error_exit(ctx, "Insufficient memory");
    *out = request_image_array(ctx, static_cast<uint32_t>(row_bytes), rows + max_access, max_access, zeroed);
    return ARRAY_OK;
  } catch (const CodecAbort&) {
    return ARRAY_FAILED;
  } catch (const std::bad_alloc&) {
    codec_fatal_report(ctx, "Insufficient memory");
    return ARRAY_FAILED;
  }
}

ArrayResult image_rows(CodecContext& ctx, ImageArray* array, JDIMENSION first, bool writable, SampleArray* out) {
  try {
    *out = access_image_rows(ctx, array, first, writable);
    return ARRAY_OK;
  } catch (const CodecAbort&) {
    return ARRAY_FAILED;
  } catch (const std::bad_alloc&) {
    codec_fatal_report(ctx, "Insufficient memory");
    return ARRAY_FAILED;
  }
}

// The library says whether it reads rows before it writes them (pre_zero).
template <typename Control>
Control* request_array(j_common_ptr cinfo, int pool_id, bool pre_zero, size_t unit_bytes, JDIMENSION per_row,
                       JDIMENSION rows, JDIMENSION max_access) {
  if (pool_id != JPOOL_IMAGE) ERREXIT1(cinfo, JERR_BAD_POOL_ID, pool_id);
  if (max_access == 0 || max_access > rows) max_access = rows ? rows : 1;
  CodecContext& ctx = *glue_of(cinfo)->context;
  auto row_bytes = checked_size(per_row, unit_bytes);
  if (!row_bytes) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
  ImageArray* array = nullptr;
  if (new_image_array(ctx, *row_bytes, rows, max_access, pre_zero, &array) != ARRAY_OK) leave_library(cinfo);
  auto* control = static_cast<Control*>((*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, sizeof(Control)));
  control->array = array;
  control->rows = rows;
  control->max_access = max_access;
  return control;
}

template <typename Control>
SampleArray access_array(j_common_ptr cinfo, Control* control, JDIMENSION start_row, JDIMENSION num_rows,
                         boolean writable) {
  if (start_row >= control->rows || num_rows > control->max_access || num_rows > control->rows - start_row)
    ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  SampleArray rows = nullptr;
  if (image_rows(*glue_of(cinfo)->context, control->array, start_row, writable != 0, &rows) != ARRAY_OK)
    leave_library(cinfo);
  return rows;
}

jvirt_sarray_ptr glue_request_virt_sarray(j_common_ptr cinfo, int pool_id, boolean pre_zero,
                                          JDIMENSION samples_per_row, JDIMENSION rows, JDIMENSION max_access) {
  return request_array<jvirt_sarray_control>(cinfo, pool_id, pre_zero != 0, sizeof(JSAMPLE), samples_per_row, rows,
                                             max_access);
}

jvirt_barray_ptr glue_request_virt_barray(j_common_ptr cinfo, int pool_id, boolean pre_zero,
                                          JDIMENSION blocks_per_row, JDIMENSION rows, JDIMENSION max_access) {
  return request_array<jvirt_barray_control>(cinfo, pool_id, pre_zero != 0, sizeof(JBLOCK), blocks_per_row, rows,
                                             max_access);
}

// Blocks and row buffers stay in the library's pools (it frees them pool by
// pool); their sizes count toward the context's allocated bytes, which the
// memory limit is measured against when the system cannot tell.
void* glue_alloc_small(j_common_ptr cinfo, int pool_id, size_t size) {
  JpegGlue* glue = glue_of(cinfo);
  void* p = glue->library_alloc_small(cinfo, pool_id, size);
  glue->context->memory.allocated += size;
  return p;
}

void* glue_alloc_large(j_common_ptr cinfo, int pool_id, size_t size) {
  JpegGlue* glue = glue_of(cinfo);
  void* p = glue->library_alloc_large(cinfo, pool_id, size);
  glue->context->memory.allocated += size;
  return p;
}

JSAMPARRAY glue_alloc_sarray(j_common_ptr cinfo, int pool_id, JDIMENSION width, JDIMENSION rows) {
  JpegGlue* glue = glue_of(cinfo);
  JSAMPARRAY p = glue->library_alloc_sarray(cinfo, pool_id, width, rows);
  glue->context->memory.allocated += static_cast<size_t>(width) * rows * sizeof(JSAMPLE);
  return p;
}

JBLOCKARRAY glue_alloc_barray(j_common_ptr cinfo, int pool_id, JDIMENSION width, JDIMENSION rows) {
  JpegGlue* glue = glue_of(cinfo);
  JBLOCKARRAY p = glue->library_alloc_barray(cinfo, pool_id, width, rows);
  glue->context->memory.allocated += static_cast<size_t>(width) * rows * sizeof(JBLOCK);
  return p;
}

// The services place every requested array at its first access.
void glue_realize_virt_arrays(j_common_ptr) {}

JSAMPARRAY glue_access_virt_sarray(j_common_ptr cinfo, jvirt_sarray_ptr ptr, JDIMENSION start_row,
                                   JDIMENSION num_rows, boolean writable) {
  return access_array(cinfo, ptr, start_row, num_rows, writable);
}

JBLOCKARRAY glue_access_virt_barray(j_common_ptr cinfo, jvirt_barray_ptr ptr, JDIMENSION start_row,
                                    JDIMENSION num_rows, boolean writable) {
  // Rows of whole blocks; the services' rows start on malloc alignment and
  // every row is a multiple of a block long.
  return reinterpret_cast<JBLOCKARRAY>(access_array(cinfo, ptr, start_row, num_rows, writable));
}

// ---- the source

JpegSourceGlue* source_glue(j_decompress_ptr cinfo) { return reinterpret_cast<JpegSourceGlue*>(cinfo->src); }

void source_init(j_decompress_ptr) {}

boolean source_fill(j_decompress_ptr cinfo) {
  static const JOCTET fake_eoi[2] = {0xFF, JPEG_EOI};
  JpegSourceGlue* g = source_glue(cinfo);
  g->source->advance(g->handed);
  g->handed = 0;
  const std::span<const uint8_t> window = g->source->window();
  if (window.empty()) {
    if (g->start_of_file) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    g->pub.next_input_byte = fake_eoi;
    g->pub.bytes_in_buffer = 2;
    return TRUE;
  }
  g->handed = window.size();
  g->pub.next_input_byte = window.data();
  g->pub.bytes_in_buffer = window.size();
  g->start_of_file = FALSE;
  return TRUE;
}

void source_skip(j_decompress_ptr cinfo, long count) {
  JpegSourceGlue* g = source_glue(cinfo);
  if (count <= 0) return;
  const auto n = static_cast<size_t>(count);
  if (n <= g->pub.bytes_in_buffer) {
    g->pub.next_input_byte += n;
    g->pub.bytes_in_buffer -= n;
    return;
  }
  // Past what the library holds: the source moves on, and the next fill
  // takes its bytes from there (or ends the image).
  const size_t beyond = n - g->pub.bytes_in_buffer;
  if (g->handed) g->source->advance(g->handed);
  g->handed = 0;
  g->source->skip(beyond);
  g->pub.bytes_in_buffer = 0;
}

void source_term(j_decompress_ptr) {}

}  // namespace

void jpeg_glue_source(j_decompress_ptr cinfo, JpegSourceGlue& glue, ByteSource& source) {
  glue.source = &source;
  glue.handed = 0;
  glue.start_of_file = true;
  glue.pub.init_source = source_init;
  glue.pub.fill_input_buffer = source_fill;
  glue.pub.skip_input_data = source_skip;
  glue.pub.resync_to_restart = jpeg_resync_to_restart;
  glue.pub.term_source = source_term;
  glue.pub.next_input_byte = nullptr;
  glue.pub.bytes_in_buffer = 0;
  cinfo->src = &glue.pub;
}

void jpeg_glue_init(JpegGlue& glue, CodecContext& ctx, bool decoding) {
  glue.context = &ctx;
  glue.decoding = decoding;
  jpeg_std_error(&glue.error);
  glue.error.error_exit = glue_error_exit;
  glue.error.emit_message = glue_emit_message;
  glue.error.output_message = glue_output_message;
  glue.error.trace_level = ctx.trace_level;
  glue.progress = jpeg_progress_mgr{};
  glue.progress.progress_monitor = glue_progress;
}

void jpeg_glue_attach(JpegGlue& glue, j_common_ptr cinfo) {
  cinfo->client_data = &glue;
  cinfo->progress = &glue.progress;
  // The image arrays belong to the context and go with release_all.
  jpeg_memory_mgr* mem = cinfo->mem;
  glue.library_alloc_small = mem->alloc_small;
  glue.library_alloc_large = mem->alloc_large;
  mem->alloc_small = glue_alloc_small;
  mem->alloc_large = glue_alloc_large;
  glue.library_alloc_sarray = mem->alloc_sarray;
  glue.library_alloc_barray = mem->alloc_barray;
  mem->alloc_sarray = glue_alloc_sarray;
  mem->alloc_barray = glue_alloc_barray;
  mem->request_virt_sarray = glue_request_virt_sarray;
  mem->request_virt_barray = glue_request_virt_barray;
  mem->realize_virt_arrays = glue_realize_virt_arrays;
  mem->access_virt_sarray = glue_access_virt_sarray;
  mem->access_virt_barray = glue_access_virt_barray;
}
