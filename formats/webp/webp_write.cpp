// WebP writer: libwebp encodes the Picture, lossy at the request's quality
// or lossless, the bytes streamed to the file as the encoder makes them.
#include <webp/encode.h>

#include <cerrno>
#include <cstring>

#include "codec/services.h"
#include "codec/source.h"
#include "formats/webp/webp.h"
#include "picture/memory.h"
#include "picture/picture.h"

namespace {

constexpr const char* MSG_TOO_LARGE = "The picture is too large for a WebP file (at most 16383 x 16383 pixels).";
constexpr const char* MSG_NO_MEMORY = "Insufficient memory";
constexpr const char* MSG_ENCODE_FAILED = "WebP encoding error";

struct WebpOutput {
  FILE* file = nullptr;
  int write_errno = 0;  // the first failed write's errno, or -1
};

int write_bytes(const uint8_t* data, size_t size, const WebPPicture* pic) {
  auto* out = static_cast<WebpOutput*>(pic->custom_ptr);
  if (size == 0 || std::fwrite(data, 1, size, out->file) == size) return 1;
  out->write_errno = errno ? errno : -1;
  return 0;
}

// Progress and cancel: 0 stops the encoder.
int encode_progress_hook(int percent, const WebPPicture*) {
  report_percent(percent);
  return cancel_requested() ? 0 : 1;
}

// An 8-bit picture's rows as blue, green, red, stored bottom-up as the
// picture's are.
CheckedBuffer expand_palette(uint32_t& stride) {
  stride = 3 * picture.width;
  const auto size = checked_size(stride, picture.height);
  CheckedBuffer bgr = size ? checked_buffer(*size) : CheckedBuffer();
  if (!bgr) return bgr;
  const RGB2* pal = picture.info->argbColor;
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* in = picture_row(y);
    uint8_t* out = bgr.get() + size_t{stride} * (picture.height - 1 - y);
    for (uint32_t x = 0; x < picture.width; ++x, out += 3) {
      const RGB2& e = pal[in[x]];
      out[0] = e.bBlue;
      out[1] = e.bGreen;
      out[2] = e.bRed;
    }
  }
  return bgr;
}

// Frees the encoder's copy of the picture however the save ends.
struct PictureGuard {
  WebPPicture pic{};
  ~PictureGuard() { WebPPictureFree(&pic); }
};

}  // namespace

int save_webp(const JobRequest& req) {
  if (!picture.info || !picture.pixels || picture.width == 0 || picture.height == 0) {
    worker_message_box("No picture to save", WORKER_ERROR_STYLE);
    return 0;
  }
  if (picture.width > WEBP_MAX_SIDE || picture.height > WEBP_MAX_SIDE) {
    worker_message_box(MSG_TOO_LARGE, WORKER_ERROR_STYLE);
    return 0;
  }
  WebPConfig config;
  PictureGuard guard;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&guard.pic)) {
    worker_message_box(MSG_ENCODE_FAILED, WORKER_ERROR_STYLE);
    return 0;
  }
  config.lossless = req.lossless ? 1 : 0;
  config.quality = static_cast<float>(req.quality < 0 ? 0 : (req.quality > 100 ? 100 : req.quality));
  WebPPicture& pic = guard.pic;
  pic.width = static_cast<int>(picture.width);
  pic.height = static_cast<int>(picture.height);
  pic.use_argb = config.lossless;

  // The encoder takes rows from the top: the last stored row, stepping back.
  CheckedBuffer expanded;
  const uint8_t* top = nullptr;
  uint32_t stride = picture.stride;
  if (picture.info->hdr.cBitCount == 8) {
    expanded = expand_palette(stride);
    if (!expanded) {
      worker_message_box(MSG_NO_MEMORY, WORKER_ERROR_STYLE);
      return 0;
    }
    top = expanded.get() + size_t{stride} * (picture.height - 1);
  } else {
    top = picture_row(0);
  }
  if (!WebPPictureImportBGR(&pic, top, -static_cast<int>(stride))) {
    worker_message_box(MSG_NO_MEMORY, WORKER_ERROR_STYLE);
    return 0;
  }
  expanded.reset();

  FileHandle f = open_destination(req);
  if (!f) {
    worker_error_box(MSG_COULD_NOT_OPEN, errno);
    return 0;
  }
  WebpOutput out{f.get()};
  pic.writer = write_bytes;
  pic.custom_ptr = &out;
  pic.progress_hook = encode_progress_hook;
  if (!WebPEncode(&config, &pic)) {
    if (pic.error_code == VP8_ENC_ERROR_USER_ABORT) return 0;
    // A failed write of the last partitions leaves the error code unset.
    if (pic.error_code == VP8_ENC_ERROR_BAD_WRITE || out.write_errno != 0) {
      worker_error_box(MSG_OUTPUT_WRITE_ERROR, out.write_errno > 0 ? out.write_errno : 0);
    } else if (pic.error_code == VP8_ENC_ERROR_OUT_OF_MEMORY ||
               pic.error_code == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY) {
      worker_message_box(MSG_NO_MEMORY, WORKER_ERROR_STYLE);
    } else {
      const std::string text =
          std::string(MSG_ENCODE_FAILED) + " (" + std::to_string(static_cast<int>(pic.error_code)) + ")";
      worker_message_box(text.c_str(), WORKER_ERROR_STYLE);
    }
    return 0;
  }
  if (!close_destination(f)) {
    worker_error_box(MSG_OUTPUT_WRITE_ERROR, errno);
    return 0;
  }
  return 1;
}
