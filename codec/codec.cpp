// Codec hooks: the fatal-error exit, the warning question, progress and
// cancel, all turned into the worker services.
#include "codec/codec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/core/pm.h"
#include "codec/services.h"

namespace {

// Appended only to the Yes/No question; a fatal message is shown without it.
constexpr const char* TEXT_CONTINUE = ".  Do you want to continue?";

}  // namespace

// The release comes first because the reset of ctx.memory further down overwrites the block and
// array lists, after which nothing could free them. That reset also puts temp_dir back to ".", so
// a caller's own directory has to be set after this call.
void codec_context_init(CodecContext& ctx) {
  release_all(ctx);
  ctx.trace_level = 0;
  ctx.warning_count = 0;
  ctx.first_warning_level = 0;
  ctx.later_warning_level = 3;
  std::memset(ctx.message_parm, 0, sizeof ctx.message_parm);
  ctx.message_parm_text.clear();
  ctx.total_passes = 1;
  ctx.completed_passes = 0;
  ctx.memory = CodecMemory{};
  const char* env = std::getenv("JPEGMEM");
  size_t limit;
  if (env && parse_jpegmem(env, &limit)) {
    ctx.memory.limit = limit;
    ctx.memory.limit_from_env = true;
  }
}

std::string codec_format_message(const CodecContext& ctx, const char* text) {
  // Like libjpeg: a text with %s takes the text parameter, any other takes
  // the numbers. Only %d/%ld/%u/%x/%s conversions are expected.
  std::string out;
  // Counts numeric conversions only: in "%d %s %d" the numbers are message_parm[0] and
  // message_parm[1].
  int next = 0;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    const char* q = p + 1;
    while (*q && std::strchr("-+ #0123456789.l", *q)) ++q;
    // The text ended inside a conversion, so the rest is copied as it stands.
    if (!*q) {
      out += p;
      break;
    }
    std::string spec(p, q + 1);
    char buf[128];
    if (*q == 's') {
      out += ctx.message_parm_text;
    } else if (std::strchr("diuxXc", *q)) {
      // Every number is a long: the flags and width as given, then 'l' and
      // the conversion.
      char fmt[64];
      size_t n = 0;
      // Stops early enough to leave room for 'l', the conversion and the terminating null. Any 'l'
      // in the text is dropped, so %d and %ld both become %ld.
      for (size_t i = 0; i + 1 < spec.size() && n + 3 < sizeof fmt; ++i)
        if (spec[i] != 'l') fmt[n++] = spec[i];
      fmt[n++] = 'l';
      fmt[n++] = *q;
      fmt[n] = 0;
      // Conversions beyond the parameter array print 0 instead of reading past it.
      long v = next < CODEC_MESSAGE_PARMS ? ctx.message_parm[next] : 0;
      ++next;
      std::snprintf(buf, sizeof buf, fmt, v);
      out += buf;
    } else {
      out += spec;
    }
    p = q;
  }
  return out;
}

void codec_fatal_report(CodecContext& ctx, const char* text) {
  load_failed = true;
  codec_message(ctx, text, true);
  release_all(ctx);
}

void codec_error_exit(CodecContext& ctx, const char* text) {
  codec_fatal_report(ctx, text);
  throw CodecAbort{};
}

bool codec_ask_continue(CodecContext& ctx, const char* text) {
  std::string question = codec_format_message(ctx, text) + TEXT_CONTINUE;
  // Any answer other than No, whatever the box returns, carries on.
  if (worker_message_box(question.c_str(), WORKER_QUESTION_STYLE) == MBID_NO) {
    release_all(ctx);
    load_failed = true;
    return false;
  }
  return true;
}

void codec_message(CodecContext& ctx, const char* text, bool fatal) {
  if (fatal) {
    std::string shown = codec_format_message(ctx, text);
    worker_message_box(shown.c_str(), WORKER_WARNING_STYLE);
    return;
  }
  // By the time this throws, the question has already released the memory and set load_failed.
  if (!codec_ask_continue(ctx, text)) throw CodecAbort{};
}

void codec_emit_message(CodecContext& ctx, int msg_level, const char* text) {
  if (msg_level < 0) {
    // With the initial levels, the first warning has level 0 and passes trace_level 0; the second
    // has level 3 and is only counted.
    int level = ctx.warning_count == 0 ? ctx.first_warning_level : ctx.later_warning_level;
    ctx.warning_count++;
    if (level <= ctx.trace_level) codec_message(ctx, text, false);
  } else if (msg_level <= ctx.trace_level) {
    codec_message(ctx, text, false);
  }
}

// With 2 passes, 1 completed, and counter 50 of 200: 25 / 2 gives 12, plus 100 / 2, makes 62. Each
// division truncates. Zero or negative limits and pass counts are taken as 1, so nothing divides
// by zero.
int codec_percent(const CodecContext& ctx, long counter, long limit) {
  long passes = ctx.total_passes > 0 ? ctx.total_passes : 1;
  long lim = limit > 0 ? limit : 1;
  long percent = (counter * 100 / lim) / passes + ctx.completed_passes * 100 / passes;
  return static_cast<int>(static_cast<uint16_t>(percent));
}

// After false the context's rows and arrays are already freed, so the caller must not touch them.
bool decode_progress_step(CodecContext& ctx, long counter, long limit) {
  report_percent(codec_percent(ctx, counter, limit));
  if (cancel_requested()) {
    load_failed = true;
    release_all(ctx);
    return false;
  }
  return true;
}

bool encode_progress_step(CodecContext& ctx, long counter, long limit) {
  report_percent(codec_percent(ctx, counter, limit));
  if (cancel_requested()) {
    release_all(ctx);
    return false;
  }
  return true;
}

void decode_progress(CodecContext& ctx, long counter, long limit) {
  if (!decode_progress_step(ctx, counter, limit)) throw CodecAbort{};
}

void encode_progress(CodecContext& ctx, long counter, long limit) {
  if (!encode_progress_step(ctx, counter, limit)) throw CodecAbort{};
}

int tiff_progress(uint32_t row, uint32_t rows) {
  // The product is widened because row * 100 overflows 32 bits from about 43 million rows. Cancel
  // is still checked on every call, not just each eighth row.
  if (row % 8 == 0 && rows > 0) report_percent(static_cast<int>(static_cast<uint64_t>(row) * 100 / rows));
  if (cancel_requested()) {
    load_failed = true;
    return 0;
  }
  return 1;
}
