// One run of a codec or of the module pipeline (CodecContext), its hooks for
// errors, warnings, progress and cancel, and its memory services: small
// blocks, sample rows and whole-image arrays that spill to temporary files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// Rows as the codec and the row modules pass them: one byte array per row.
using SampleRow = uint8_t*;
using SampleArray = SampleRow*;

// Thrown by codec_error_exit, a declined warning and a cancel; caught only by
// the driver that set the context up (convert_file, load_bmp's module path,
// the libjpeg wrappers' C++ side). Never thrown through C library frames.
struct CodecAbort {};

struct ImageArray;  // a whole-image array; private to the memory services

// Memory services of one context.
struct CodecMemory {
  size_t limit = 1000000;       // bytes; JPEGMEM replaces it
  bool limit_from_env = false;  // JPEGMEM was set: it also caps the system answer
  size_t allocated = 0;         // bytes handed out so far; only grows
  size_t extra_space = 0;       // announced for small requests after placement
  struct alignas(16) Block {
    Block* next;
  };
  Block* blocks = nullptr;  // every block handed out, freed by release_all
  ImageArray* arrays = nullptr;
  bool arrays_placed = false;
  std::string temp_dir = ".";  // where spilled arrays go (the job's temp dir)
};

constexpr int CODEC_MESSAGE_PARMS = 8;

// Everything the context's memory services handed out is freed when it
// ends (release_all), however its run ended.
struct CodecContext {
  CodecContext() = default;
  CodecContext(const CodecContext&) = delete;
  CodecContext& operator=(const CodecContext&) = delete;
  ~CodecContext();

  int trace_level = 0;
  int warning_count = 0;
  int first_warning_level = 0;
  int later_warning_level = 3;
  // Values the message texts format in: the numbers, or the text when the
  // message has a %s.
  long message_parm[CODEC_MESSAGE_PARMS] = {};
  std::string message_parm_text;
  long total_passes = 1;
  long completed_passes = 0;
  CodecMemory memory;
};

// Sets a context up for a new run: counters cleared, JPEGMEM read.
void codec_context_init(CodecContext& ctx);

// ---- hooks
// Fatal error: load_failed set, the message in an OK box with the warning
// icon, release_all, then throw CodecAbort.
[[noreturn]] void codec_error_exit(CodecContext& ctx, const char* text);
// The same first three steps without leaving; for C wrappers that leave by
// their own jump and then fail on the C++ side.
void codec_fatal_report(CodecContext& ctx, const char* text);

// Message of a given level, filtered as libjpeg's error manager does: a
// warning (level < 0) is shown the first time, later ones only counted;
// level-0 messages shown when trace_level >= 0; higher levels never.
// A shown message is a Yes/No question; No abandons (throws CodecAbort).
void codec_emit_message(CodecContext& ctx, int msg_level, const char* text);
// The question itself: false after No (load_failed set, memory released).
bool codec_ask_continue(CodecContext& ctx, const char* text);
// Shows a message: fatal = OK box, else the question; throws after No.
void codec_message(CodecContext& ctx, const char* text, bool fatal);
// The message text with the context's parameters filled in.
std::string codec_format_message(const CodecContext& ctx, const char* text);

// Progress of decompression contexts and of the pipeline's output side;
// cancel sets load_failed and abandons.
void decode_progress(CodecContext& ctx, long counter, long limit);
// Progress of compression contexts; cancel abandons, load_failed untouched.
void encode_progress(CodecContext& ctx, long counter, long limit);
// Non-throwing forms for C wrappers: false when the user cancelled (the
// flag and memory handled as above).
bool decode_progress_step(CodecContext& ctx, long counter, long limit);
bool encode_progress_step(CodecContext& ctx, long counter, long limit);
// The percentage both report: (counter*100/limit)/P + C*100/P.
int codec_percent(const CodecContext& ctx, long counter, long limit);
// TIFF loops: reports every 8 rows; 1 = go on, 0 = stop (cancelled).
int tiff_progress(uint32_t row, uint32_t rows);

// ---- memory
// Small block: ordinary heap, counted; fatal "Insufficient memory" on failure.
void* codec_alloc_small(CodecContext& ctx, size_t size);
// count rows of width bytes (zeroed), freed by release_all.
SampleArray alloc_sample_rows(CodecContext& ctx, size_t width, uint32_t count);
// A whole-image array of rows x width bytes, accessed rows_per_access rows at
// a time; placed in memory or spilled when first accessed. Its rows read as
// zeros until written, unless zeroed is false (the caller writes every row
// before it reads one, and spares the array's first pass over memory).
ImageArray* request_image_array(CodecContext& ctx, uint32_t width, uint32_t rows, uint32_t rows_per_access,
                                bool zeroed = true);
// Makes rows_per_access rows from first_row addressable; writable marks them
// as about to be filled.
SampleArray access_image_rows(CodecContext& ctx, ImageArray* array, uint32_t first_row, bool writable);
// Every row of an array placed wholly in memory (placed by a first access),
// for readers on several threads at once; nullptr when the array is not.
SampleArray resident_image_rows(const ImageArray* array);
// Frees everything, closes and deletes the temporary files.
void release_all(CodecContext& ctx);

// While one is alive on a thread, the buffers of whole-image arrays that the
// thread's contexts release are kept (up to 64 MB) and handed to the next
// arrays placed there: a batch compresses file after file with arrays of the
// same sizes, and reuses memory already mapped instead of faulting in new
// pages for each file. The kept buffers are freed when the last one ends.
struct KeptArrayBuffers {
  KeptArrayBuffers();
  ~KeptArrayBuffers();
  KeptArrayBuffers(const KeptArrayBuffers&) = delete;
  KeptArrayBuffers& operator=(const KeptArrayBuffers&) = delete;
};

// Memory the whole-image arrays may use now (the two arguments do not change
// the answer): the system's figure, capped by a JPEGMEM limit; the limit minus
// what was allocated when the system query fails.
size_t codec_available_memory(const CodecMemory& mem, size_t min_needed, size_t max_wanted);
// The system query; tests may replace it. Returns false when it fails.
extern bool (*system_memory_query)(size_t* bytes);

// JPEGMEM: "N" = N thousand bytes, "Nm"/"NM" = N million; false when the text
// does not start with a number.
bool parse_jpegmem(const char* text, size_t* limit);

// Temporary file names: the directory (the job's temp dir) plus JPG%03d.TMP with
// a counter that only rises during a run (shared by the threads of
// lumivu-convert --batch --jobs).
std::string next_temp_file_name(const std::string& dir);
extern std::atomic<int> temp_file_counter;
