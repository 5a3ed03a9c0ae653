// TIFF reader (straight into the Picture, or as the TiffInput row module) and
// writer on libtiff, with the libtiff message handlers they share.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "codec/request.h"

struct InputModule;

// Loads the request's file (or memory) into the Picture: gray, palette and
// bilevel files as 8-bit pictures, RGB as 24-bit, or quantised through the
// pipeline when req.eight_bit is set. 1 on success, 0 after a message or
// cancel.
int load_tiff(const JobRequest& req);

// The TIFF reader as an InputModule delivering red, green, blue rows. It
// reads the module's source stream (a file or a memory stream).
void select_tiff_input(InputModule* m);

// Writes the Picture to req.path: little-endian, one row per strip, LZW when
// the save variant req.format names is compressed, else uncompressed; 8-bit
// pictures as palette images, 24-bit ones as RGB. 1 when the whole file was
// written.
int save_tiff(const JobRequest& req);

// libtiff's error and warning handlers: the message goes to the user through
// worker_message_box; an error also raises the calling thread's TIFF error
// flag. Installed once, before any TIFF work, by tiff_install_handlers.
void tiff_error_handler(const char* module, const char* format, va_list args);
void tiff_warning_handler(const char* module, const char* format, va_list args);
void tiff_install_handlers();

// 1 when the calling thread's TIFF error flag was raised since the last
// call (clearing it), else 0. Callers check it after groups of libtiff calls.
int tiff_take_error();

// Message texts.
constexpr const char* TIFF_MSG_UNSUPPORTED = "Unsupported TIFF Format";
constexpr const char* TIFF_MSG_NO_MEMORY = "Insufficient memory to load this image";
