// PNG writer: libpng encodes the Picture's rows as they are stored, 8-bit
// pictures as palette files, 24-bit ones as RGB (the library swaps the
// stored blue-green-red order).
#include <algorithm>
#include <cerrno>

#include "codec/services.h"
#include "codec/source.h"
#include "formats/png/png.h"
#include "formats/png/png_glue.h"
#include "picture/picture.h"

namespace {

// zlib's level 3 with libpng's adaptive filters: on a 12-megapixel photo
// about a tenth of the time of level 6 for files a tenth larger; level 1
// and run-length coding lose far more on drawings and screenshots.
constexpr int PNG_COMPRESSION_LEVEL = 3;

constexpr const char* MSG_WRITE_FAILED = "PNG write error";

// The bits per index of an 8-bit picture: the fewest that hold the largest
// index it uses.
int index_bits(uint8_t largest) {
  if (largest < 2) return 1;
  if (largest < 4) return 2;
  if (largest < 16) return 4;
  return 8;
}

uint8_t largest_index() {
  uint8_t largest = 0;
  for (uint32_t y = 0; y < picture.height && largest < 255; ++y) {
    const uint8_t* row = picture_row(y);
    largest = std::max(largest, *std::max_element(row, row + picture.width));
  }
  return largest;
}

// The library calls; the frame holds nothing with a destructor. False
// after a library error, or a cancel (*cancelled set).
bool encode(PngGlue& g, bool mapped, bool* cancelled) {
  if (setjmp(png_jmpbuf(g.png))) return false;
  png_structp p = g.png;
  const uint32_t width = picture.width, height = picture.height;
  png_color palette[256];
  int bits = 8;
  if (mapped) {
    const uint8_t largest = largest_index();
    bits = index_bits(largest);
    for (int i = 0; i <= largest; ++i) {
      const RGB2& e = picture.info->argbColor[i];
      palette[i] = {e.bRed, e.bGreen, e.bBlue};
    }
    png_set_IHDR(p, g.info, width, height, bits, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(p, g.info, palette, largest + 1);
    // Filters do not help colour indexes.
    png_set_filter(p, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  } else {
    png_set_IHDR(p, g.info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
  }
  png_set_compression_level(p, PNG_COMPRESSION_LEVEL);
  png_write_info(p, g.info);
  if (mapped && bits < 8) png_set_packing(p);
  if (!mapped) png_set_bgr(p);
  for (uint32_t y = 0; y < height; ++y) {
    png_write_row(p, picture_row(y));
    if (!row_progress(uint64_t{y} + 1, height, false)) {
      *cancelled = true;
      return false;
    }
  }
  png_write_end(p, g.info);
  return true;
}

}  // namespace

int save_png(const JobRequest& req) {
  if (!picture.info || !picture.pixels || picture.width == 0 || picture.height == 0) {
    worker_message_box("No picture to save", WORKER_ERROR_STYLE);
    return 0;
  }
  const bool mapped = picture.info->hdr.cBitCount == 8;
  FileHandle f = open_destination(req);
  if (!f) {
    worker_error_box(MSG_COULD_NOT_OPEN, errno);
    return 0;
  }
  PngGlue glue;
  bool cancelled = false;
  bool ok = png_glue_create_write(glue, f.get()) && encode(glue, mapped, &cancelled);
  png_glue_destroy(glue);
  if (cancelled) return 0;
  if (!ok && glue.write_errno != 0) {
    worker_error_box(MSG_OUTPUT_WRITE_ERROR, glue.write_errno > 0 ? glue.write_errno : 0);
    return 0;
  }
  if (!ok) {
    const std::string text =
        std::string(MSG_WRITE_FAILED) + " (" + (glue.message[0] ? glue.message : "out of memory") + ")";
    worker_message_box(text.c_str(), WORKER_ERROR_STYLE);
    return 0;
  }
  if (!close_destination(f)) {
    worker_error_box(MSG_OUTPUT_WRITE_ERROR, errno);
    return 0;
  }
  return 1;
}
