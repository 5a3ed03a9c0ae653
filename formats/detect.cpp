// Classifies a file by its first bytes into a format code.
#include <cstdio>

#include "formats/format.h"

FormatCode detect_format(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return FMT_OPEN_FAILED;
  auto next = [f]() { return std::fgetc(f); };
  FormatCode code = FMT_TARGA;
  int b0 = next();
  switch (b0) {
    case EOF:
      code = FMT_EMPTY;
      break;
    case 0x0A: {
      int b1 = next();
      if (b1 == EOF || b1 <= 5) code = FMT_PCX;
      break;
    }
    case 0x42: {
      int b1 = next();
      if (b1 == 0x4D || b1 == 0x41) code = FMT_BMP;
      break;
    }
    case 0x47:
      if (next() == 0x49 && next() == 0x46) code = FMT_GIF;
      break;
    case 0x49:
      if (next() == 0x49 && next() == 0x2A && next() == 0x00) code = FMT_TIFF;
      break;
    case 0x4D:
      if (next() == 0x4D && next() == 0x00 && next() == 0x2A) code = FMT_TIFF;
      break;
    case 0x68:
      if (next() == 0x73 && next() == 0x69) code = FMT_JPEG_HSI;
      break;
    case 0xFF:
      if (next() == 0xD8) code = FMT_JPEG;
      break;
    default:
      break;
  }
  std::fclose(f);
  return code;
}

uint8_t format_buffer_flag(FormatCode code) {
  switch (code) {
    case FMT_JPEG: case FMT_JPEG_HSI: return BUF_JPEG;
    case FMT_TARGA: return BUF_TARGA;
    case FMT_TIFF: return BUF_TIFF;
    case FMT_BMP_OS2_1X: case FMT_BMP: case FMT_BMP_WIN_RLE:
    case FMT_BMP_OS2_2: case FMT_BMP_OS2_2_RLE: return BUF_BMP;
    case FMT_GIF: return BUF_GIF;
    case FMT_PCX: return BUF_PCX;
    default: return 0;
  }
}
