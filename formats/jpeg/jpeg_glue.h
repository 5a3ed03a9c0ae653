// The libjpeg side of a codec context: error manager, progress monitor and
// memory-manager slots that route the library's events and whole-image
// arrays to the codec services, and the jump that leaves the library.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include "codec/byteio.h"
#include "codec/codec.h"

// libjpeg-turbo is built with its no-backing-store memory system: the
// system-dependent allocator and backing-store functions are internal to the
// library and cannot be replaced. What it does let a program replace are the
// memory manager's method slots of each object, so the virtual (whole-image)
// arrays are requested, placed and accessed through the codec memory
// services (in memory, or spilled to JPGnnn.TMP files in the job's temporary
// directory), and the block allocators are wrapped to count what the library
// takes. The blocks themselves stay in the library's pools.
//
// Hooked into one libjpeg object through client_data. The library never
// sees a C++ exception: its callbacks leave by longjmp to `jump`, which only
// the small wrappers that call the library set, and those hold no object
// with a destructor.
struct JpegGlue {
  jpeg_error_mgr error;        // error.error_exit / emit_message are ours
  jpeg_progress_mgr progress;  // progress.progress_monitor is ours
  CodecContext* context = nullptr;
  bool decoding = true;  // decode_progress (true) or encode_progress
  // Encoding from a row reader that reads its whole file first (a preload
  // pass): those passes count with the library's in the percentage.
  int extra_total_passes = 0;
  int extra_completed_passes = 0;
  // An encode whose Huffman symbols this program counts (jpeg_huffman.h).
  struct HuffmanCounts* huffman = nullptr;
  jmp_buf jump;
  // The library's own block allocators, which ours count and call.
  void* (*library_alloc_small)(j_common_ptr cinfo, int pool_id, size_t size) = nullptr;
  void* (*library_alloc_large)(j_common_ptr cinfo, int pool_id, size_t size) = nullptr;
  JSAMPARRAY (*library_alloc_sarray)(j_common_ptr cinfo, int pool_id, JDIMENSION width, JDIMENSION rows) = nullptr;
  JBLOCKARRAY(*library_alloc_barray)
  (j_common_ptr cinfo, int pool_id, JDIMENSION width, JDIMENSION rows) = nullptr;
};

// Scans a decode reads at most. Every scan of a progressive or multi-scan
// file passes over the whole image, so a small file of thousands of empty
// scans would take minutes; real files have a dozen or so.
constexpr int JPEG_MAX_SCANS = 100;
constexpr const char* JPEG_MSG_TOO_MANY_SCANS = "Too many scans in this JPEG file (more than 100)";

// The decoder's input: the library reads the source's window in place (a
// memory source whole, a file a buffer at a time). At the end of the data
// it warns and ends the image with an EOI marker, as libjpeg's own file
// source does; an empty input is a fatal error.
struct JpegSourceGlue {
  jpeg_source_mgr pub;  // first: the library's view of it
  ByteSource* source = nullptr;
  size_t handed = 0;  // bytes of the source's window the library holds
  bool start_of_file = true;
};
void jpeg_glue_source(j_decompress_ptr cinfo, JpegSourceGlue& glue, ByteSource& source);

// Installs the error manager and progress monitor on a library object that
// is not created yet (before jpeg_create_*): cinfo.err must be set first.
void jpeg_glue_init(JpegGlue& glue, CodecContext& ctx, bool decoding);
// After jpeg_create_*: client_data, progress monitor and the memory slots.
void jpeg_glue_attach(JpegGlue& glue, j_common_ptr cinfo);
