// libpng's error, warning and I/O hooks.
#include "formats/png/png_glue.h"

#include <cerrno>
#include <cstring>

namespace {

PngGlue* glue_of_error(png_structp png) { return static_cast<PngGlue*>(png_get_error_ptr(png)); }
PngGlue* glue_of_io(png_structp png) { return static_cast<PngGlue*>(png_get_io_ptr(png)); }

[[noreturn]] void glue_error(png_structp png, png_const_charp text) {
  PngGlue* g = glue_of_error(png);
  std::snprintf(g->message, sizeof g->message, "%s", text ? text : "");
  png_longjmp(png, 1);
}

void glue_warning(png_structp, png_const_charp) {}

void glue_write(png_structp png, png_bytep data, size_t n) {
  PngGlue* g = glue_of_io(png);
  if (std::fwrite(data, 1, n, g->destination) == n) return;
  g->write_errno = errno ? errno : -1;
  png_error(png, "write error");
}

void glue_flush(png_structp) {}

}  // namespace

bool png_glue_create_read(PngGlue& g) {
  g.writing = false;
  g.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &g, glue_error, glue_warning);
  if (!g.png) return false;
  g.info = png_create_info_struct(g.png);
  if (!g.info) return false;
  // Only IHDR, PLTE, tRNS, IDAT and IEND are read; every other chunk is
  // skipped (its CRC still checked).
  png_set_keep_unknown_chunks(g.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  // What libpng counts as benign includes broken compressed image data
  // (read by the push reader as a bad checksum), which must refuse the
  // picture, not show it black.
  png_set_benign_errors(g.png, 0);
#ifdef LUMIVU_FUZZ_LIMITS
  // Mutated files keep their wrong checksums; the fuzzer is after what
  // comes behind them.
  png_set_crc_action(g.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(g.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  return true;
}

bool png_glue_create_write(PngGlue& g, FILE* destination) {
  g.writing = true;
  g.destination = destination;
  g.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &g, glue_error, glue_warning);
  if (!g.png) return false;
  g.info = png_create_info_struct(g.png);
  if (!g.info) return false;
  png_set_write_fn(g.png, &g, glue_write, glue_flush);
  return true;
}

void png_glue_destroy(PngGlue& g) {
  if (!g.png) return;
  if (g.writing) png_destroy_write_struct(&g.png, g.info ? &g.info : nullptr);
  else png_destroy_read_struct(&g.png, g.info ? &g.info : nullptr, nullptr);
  g.png = nullptr;
  g.info = nullptr;
}
