// TIFF writer: the Picture as a little-endian palette or RGB image, one row
// per strip, uncompressed or LZW.
#include <cstdio>
#include <cstring>
#include <vector>

#include "codec/codec.h"
#include "codec/services.h"
#include "formats/format_table.h"
#include "formats/tiff/tiff.h"
#include "formats/tiff/tiff_io.h"
#include "formats/tiff/tiff_rgb.h"
#include "picture/picture.h"

namespace {

// Picture row y (from the top) as the file stores it: indexes one byte per
// pixel (1- and 4-bit pictures expanded), or red, green, blue.
void convert_row(uint32_t y, uint32_t bits, uint8_t* out) {
  const uint8_t* src = picture_row(y);
  const uint32_t width = picture.width;
  if (bits == 24) {
    swap_rgb_row(src, width, out);
  } else if (bits == 8) {
    std::memcpy(out, src, width);
  } else {
    const uint32_t ppb = 8 / bits, mask = (1u << bits) - 1;
    for (uint32_t x = 0; x < width; ++x)
      out[x] = static_cast<uint8_t>((uint32_t{src[x / ppb]} >> ((ppb - 1 - x % ppb) * bits)) & mask);
  }
}

}  // namespace

int save_tiff(const JobRequest& req) {
  tiff_begin_operation();
  const SaveVariant* variant = find_save_variant(req.format);
  const bool compressed = variant && variant->compressed;
  const uint32_t bits = picture.info ? picture.info->hdr.cBitCount : 0;
  if (!picture.pixels || picture.width == 0 || picture.height == 0 ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 24)) {
    worker_message_box("No picture to save", WORKER_ERROR_STYLE);
    return 0;
  }
  const bool rgb = bits == 24;
  const uint32_t width = picture.width, height = picture.height;

  TiffOutput output;
  TiffHandle tiff(tiff_open_output(output, req));
  if (!tiff) {
    if (!tiff_take_error()) {
      char text[256];
      std::snprintf(text, sizeof text, "%.128s: Cannot open", req.path.c_str());
      worker_error_box(text, errno, WORKER_WARNING_STYLE);
    }
    return 0;
  }
  // Every way out closes the TIFF (libtiff writes the directory) and then
  // the file: what was written stays.
  struct CloseFile {
    TiffOutput& out;
    TiffHandle& tiff;
    ~CloseFile() {
      tiff.reset();
      if (out.fd >= 0) tiff_output_close(out);
    }
  } close_file{output, tiff};
  TIFF* t = tiff.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1u);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compressed ? COMPRESSION_LZW : COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  std::vector<uint16_t> map;
  if (rgb) {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  } else {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    // 16-bit entries of full range (255 is 65535), as readers that divide by
    // 65535 expect; the high byte is still the 8-bit value.
    map.resize(3 * 256);
    for (size_t i = 0; i < 256; ++i) {
      const RGB2& e = picture.info->argbColor[i];
      map[i] = static_cast<uint16_t>(e.bRed * 257);
      map[256 + i] = static_cast<uint16_t>(e.bGreen * 257);
      map[512 + i] = static_cast<uint16_t>(e.bBlue * 257);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
  }
  if (tiff_take_error()) return 0;

  const size_t row_bytes = static_cast<size_t>(width) * (rgb ? 3 : 1);
  std::vector<uint8_t> row(row_bytes);
  for (uint32_t y = 0; y < height; ++y) {
    convert_row(y, bits, row.data());
    // One row a strip: an uncompressed row is the strip's bytes as they are
    // written, handed over without a copy into libtiff's strip buffer.
    const tmsize_t written = compressed ? TIFFWriteScanline(t, row.data(), y, 0)
                                        : TIFFWriteRawStrip(t, y, row.data(), static_cast<tmsize_t>(row_bytes));
    if (written < 0) {
      if (!tiff_take_error()) worker_error_box(MSG_OUTPUT_WRITE_ERROR, output.error);
      return 0;
    }
    if (!tiff_progress(y, height)) {
      tiff_take_error();
      return 0;
    }
  }
  // The directory is written here; a full disk shows in it or in the last
  // buffered write, and either fails the save.
  bool ok = TIFFFlush(t) == 1;
  tiff.reset();
  if (!tiff_output_close(output)) ok = false;
  const bool reported = tiff_take_error();
  if (!ok || reported) {
    if (!reported) worker_error_box(MSG_OUTPUT_WRITE_ERROR, output.error);
    return 0;
  }
  return 1;
}
