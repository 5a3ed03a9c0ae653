// File-type codes shared by detection, the save variants and the file filters.
#pragma once

#include <cstdint>

typedef uint16_t FormatCode;

enum : FormatCode {
  FMT_ALL_FILES = 0,
  FMT_EMPTY = 10,
  FMT_BMP_ANY = 20,
  FMT_BMP_OS2_1X = 21,
  FMT_BMP = 23,
  FMT_BMP_WIN_RLE = 24,
  FMT_BMP_OS2_2 = 25,
  FMT_BMP_OS2_2_RLE = 26,
  FMT_GIF = 30,
  FMT_JPEG = 40,
  FMT_JPEG_HSI = 45,
  FMT_TARGA = 50,
  FMT_TIFF = 60,
  FMT_TIFF_COMPRESSED = 61,
  FMT_TIFF_UNCOMPRESSED = 62,
  FMT_PCX = 70,
  FMT_PNG = 80,
  FMT_WEBP = 90,
  FMT_OPEN_FAILED = 9999,
};

enum : uint8_t {
  BUF_JPEG = 1,
  BUF_TARGA = 2,
  BUF_TIFF = 4,
  BUF_BMP = 8,
  BUF_GIF = 16,
  BUF_PCX = 32,
  BUF_PNG = 64,
  BUF_WEBP = 128,
};

// Classifies a file by its first bytes (never by its name).
FormatCode detect_format(const char* path);

// The slideshow buffer bit of a format code (0 for codes without one).
uint8_t format_buffer_flag(FormatCode code);
