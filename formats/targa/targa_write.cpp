// Targa writer: the Picture as an uncompressed file, type 2 for 24-bit
// pictures and type 1 with a full 256-entry map for 8-bit ones, top row first.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "codec/codec.h"
#include "codec/services.h"
#include "codec/source.h"
#include "formats/targa/targa.h"
#include "picture/picture.h"

namespace {

constexpr const char* MSG_HEADER = "Could not write Targa header";
constexpr const char* MSG_NO_PICTURE = "No picture to save";
constexpr const char* MSG_DEPTH = "Only 8-bit and 24-bit pictures can be saved as Targa files";
constexpr const char* MSG_TOO_LARGE = "The picture is too large for a Targa file (at most 65535 x 65535 pixels)";

constexpr uint8_t DESCRIPTOR_TOP_FIRST = 0x20;

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

}  // namespace

int save_targa(const JobRequest& req) {
  if (!picture.info || !picture.pixels || picture.width == 0 || picture.height == 0) {
    worker_message_box(MSG_NO_PICTURE, WORKER_ERROR_STYLE);
    return 0;
  }
  const uint32_t bits = picture.info->hdr.cBitCount;
  if (bits != 8 && bits != 24) {
    worker_message_box(MSG_DEPTH, WORKER_ERROR_STYLE);
    return 0;
  }
  // The header has 16-bit sizes; a larger picture would be written with its
  // size cut and its rows misread, so nothing is written at all.
  if (picture.width > TARGA_MAX_SIDE || picture.height > TARGA_MAX_SIDE) {
    worker_message_box(MSG_TOO_LARGE, WORKER_ERROR_STYLE);
    return 0;
  }
  const bool mapped = bits == 8;
  const uint32_t width = picture.width, height = picture.height;
  const size_t row_bytes = static_cast<size_t>(width) * (mapped ? 1 : 3);

  CodecContext ctx;
  codec_context_init(ctx);
  ctx.memory.temp_dir = req.temp_dir;
  FileHandle f = open_destination(req);
  if (!f) {
    worker_error_box(MSG_COULD_NOT_OPEN, errno);
    return 0;
  }
  try {
    uint8_t header[18] = {};
    header[1] = mapped ? 1 : 0;  // colour-map type
    header[2] = mapped ? 1 : 2;  // image type
    put16(header + 5, mapped ? 256 : 0);
    header[7] = mapped ? 24 : 0;  // map entry bits
    put16(header + 12, width);
    put16(header + 14, height);
    header[16] = static_cast<uint8_t>(bits);
    header[17] = DESCRIPTOR_TOP_FIRST;
    if (std::fwrite(header, 1, sizeof header, f.get()) != sizeof header)
      codec_error_exit(ctx, with_reason(MSG_HEADER, errno).c_str());
    if (mapped) {
      uint8_t map[256 * 3];
      for (int i = 0; i < 256; ++i) {
        const RGB2& e = picture.info->argbColor[i];
        map[3 * i] = e.bBlue;
        map[3 * i + 1] = e.bGreen;
        map[3 * i + 2] = e.bRed;
      }
      // An error here shows after the first row.
      std::fwrite(map, 1, sizeof map, f.get());
    }
    for (uint32_t i = 0; i < height; ++i) {
      // The picture's stored bytes are already blue, green, red.
      std::fwrite(picture_row(i), 1, row_bytes, f.get());
      if (i % 8 == 0) report_percent(static_cast<int>((static_cast<uint64_t>(i) + 1) * 100 / height));
      if (std::ferror(f.get())) codec_error_exit(ctx, with_reason(MSG_OUTPUT_WRITE_ERROR, errno).c_str());
    }
    if (std::fflush(f.get()) != 0 || std::ferror(f.get()))
      codec_error_exit(ctx, with_reason(MSG_OUTPUT_WRITE_ERROR, errno).c_str());
    // Closing can still fail to write (a full disk over the network).
    if (std::fclose(f.release()) != 0) codec_error_exit(ctx, with_reason(MSG_OUTPUT_WRITE_ERROR, errno).c_str());
  } catch (const CodecAbort&) {
    return 0;
  }
  return 1;
}
