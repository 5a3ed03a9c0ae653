// The saver thread: one save of the current picture in the chosen variant.
#include "formats/bmp/bmp.h"
#include "formats/format.h"
#include "formats/jpeg/jpeg.h"
#include "formats/targa/targa.h"
#include "formats/tiff/tiff.h"
#include "work/safe_save.h"
#include "formats/pcx/pcx.h"
#include "formats/gif/gif.h"
#include "formats/pipeline.h"
#include "picture/picture.h"
#include "work/worker.h"

int save_dispatch(const JobRequest& req) {
  switch (req.format) {
    case FMT_BMP_OS2_1X: return save_bmp(req, 1, 0, 0);
    case FMT_BMP: return save_bmp(req, 0, 0, 0);
    case FMT_BMP_WIN_RLE: return save_bmp(req, 0, 0, 1);
    case FMT_BMP_OS2_2: return save_bmp(req, 0, 1, 0);
    case FMT_BMP_OS2_2_RLE: return save_bmp(req, 0, 1, 1);
    case FMT_TARGA: return save_targa(req);
    case FMT_TIFF_COMPRESSED: return save_tiff(req, 1);
    case FMT_TIFF_UNCOMPRESSED: return save_tiff(req, 0);
    case FMT_JPEG: return save_jpeg(req);
    case FMT_PCX: return save_pcx(req);
    case FMT_GIF:
      if (picture.info && picture.info->hdr.cBitCount == 24) {
        // Quantized to the colour cube on the way out; the picture stays 24-bit.
        if (!gif_size_fits(picture.width, picture.height)) {
          worker_message_box(MSG_GIF_TOO_LARGE, WORKER_ERROR_STYLE);
          return 0;
        }
        return convert_file(req, 'g', CONVERT_SAVE, 1, req.dither);
      }
      return save_gif(req);
    default:
      worker_message_box("Format not supported yet.", WORKER_ERROR_STYLE);
      return 0;
  }
}

void saver_thread(void*) {
  safe_save(save_job);
  end_job();
}
