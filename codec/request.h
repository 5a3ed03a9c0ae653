// What one load or save job needs, filled when the job starts (by the window
// thread from the options, or by lumivu-convert from its flags). Readers and
// writers read only this record, so a setting changed during a job affects
// the next one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct JobRequest {
  std::string path;                 // the file read or written (saves: the name messages give)
  int output_fd = -1;               // saves: the open file to write into (the save's
                                    // temporary file); writers reach it only through
                                    // open_destination, never by a name
  std::span<const uint8_t> memory;  // when not empty, readers parse these bytes instead of path
  uint16_t format = 0;              // detected FormatCode, or the save variant
  bool eight_bit = true;            // load as an 8-bit palette picture
  bool dither = true;               // Floyd-Steinberg dithering when quantising
  bool two_pass = true;             // two-pass (true) or one-pass (false) quantisation
  std::string temp_dir = ".";       // where codec memory spills its temporary files
  int quality = 75;                 // JPEG saves: 0..100
  int smoothing = 0;                // JPEG saves: 0..100
  bool optimize = true;             // JPEG saves: optimised Huffman tables
  bool lossless = false;            // WebP saves: lossless (else lossy at quality)
  bool header_only = false;         // loads: fill the picture's header (size, bits, palette)
                                    // and stop before any pixel is decoded or allocated
};

// A request for a file with every other setting at its default (the
// readers' and writers' path forms).
inline JobRequest request_for(const char* path) {
  JobRequest req;
  req.path = path;
  return req;
}
