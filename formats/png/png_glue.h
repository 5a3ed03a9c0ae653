// libpng's hooks: its errors jump back to the setjmp of the wrapper that
// called it with their text kept (the frames between hold nothing with a
// destructor), its warnings are dropped; a writer's bytes go to a FILE.
// Readers push the bytes in (png_read.cpp).
#pragma once

#include <png.h>

#include <cstdio>


struct PngGlue {
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool writing = false;
  FILE* destination = nullptr;  // writing
  int write_errno = 0;          // the destination refused bytes: errno, or -1
  char message[160] = {};       // libpng's last error
};

// Creates the library's structures with the hooks; false when it cannot
// (no memory). Readers skip every ancillary chunk but tRNS, so text, ICC
// profiles and the like are never inflated.
bool png_glue_create_read(PngGlue& g);
bool png_glue_create_write(PngGlue& g, FILE* destination);
void png_glue_destroy(PngGlue& g);

// Error texts.
constexpr const char* MSG_PNG_EOF = "Premature end of PNG file";
constexpr const char* MSG_PNG_READ_ERROR = "Error reading PNG file";
// libpng's reason follows in brackets: "(IDAT: CRC error)".
constexpr const char* MSG_PNG_DAMAGED = "Damaged PNG file";
