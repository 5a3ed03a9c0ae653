// The system clipboard for bitmaps: the store's bitmap goes out as an image;
// an image another program put there comes in as a new 24-bit bitmap. Program
// threads ask the GUI thread and wait; the GUI thread never waits for them.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/core/clipboard_screen.h"
#include "platform/core/gpi.h"
#include "qt_backend.h"

namespace {

// True while the system clipboard holds what the store put there (GUI thread).
bool g_ours = false;
bool g_setting = false;

QImage image_of(HBITMAP hbm) {
  LONG cx = 0, cy = 0;
  if (!gpi_bitmap_pels(hbm, &cx, &cy, nullptr, 0) || cx <= 0 || cy <= 0) return {};
  std::vector<uint32_t> pels(static_cast<size_t>(cx) * static_cast<size_t>(cy));
  if (!gpi_bitmap_pels(hbm, &cx, &cy, pels.data(), pels.size())) return {};
  QImage img(cx, cy, QImage::Format_RGB32);
  for (LONG y = 0; y < cy; ++y) {
    auto* dst = reinterpret_cast<uint32_t*>(img.scanLine(cy - 1 - y));
    const uint32_t* src = pels.data() + static_cast<size_t>(y) * static_cast<size_t>(cx);
    for (LONG x = 0; x < cx; ++x) dst[x] = src[x] | 0xFF000000u;
  }
  return img;
}

void put(HBITMAP hbm) {
  QImage img = image_of(hbm);
  if (img.isNull()) return;
  QMetaObject::invokeMethod(
      qApp,
      [img] {
        g_setting = true;
        QApplication::clipboard()->setImage(img);
        g_setting = false;
        g_ours = true;
      },
      Qt::QueuedConnection);
}

HBITMAP bitmap_of(const QImage& in) {
  QImage img = in.convertToFormat(QImage::Format_RGB32);
  LONG cx = img.width(), cy = img.height();
  if (cx <= 0 || cy <= 0) return 0;
  // 24-bit rows, bottom-up, padded to 4 bytes: the layout bitmaps take.
  size_t stride = (static_cast<size_t>(cx) * 3 + 3) & ~size_t{3};
  std::vector<BYTE> bits(stride * static_cast<size_t>(cy));
  for (LONG y = 0; y < cy; ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(img.constScanLine(cy - 1 - y));
    BYTE* row = bits.data() + stride * static_cast<size_t>(y);
    for (LONG x = 0; x < cx; ++x) {
      row[3 * x] = static_cast<BYTE>(src[x]);
      row[3 * x + 1] = static_cast<BYTE>(src[x] >> 8);
      row[3 * x + 2] = static_cast<BYTE>(src[x] >> 16);
    }
  }
  BITMAPINFO2 info;
  std::memset(&info, 0, sizeof info);
  info.hdr.cbFix = sizeof(BITMAPINFOHEADER2);
  info.hdr.cx = static_cast<ULONG>(cx);
  info.hdr.cy = static_cast<ULONG>(cy);
  info.hdr.cPlanes = 1;
  info.hdr.cBitCount = 24;
  HDC dc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
  SIZEL page{0, 0};
  HPS ps = GpiCreatePS(0, dc, &page, PU_PELS | GPIA_ASSOC);
  HBITMAP hbm = GpiCreateBitmap(ps, &info.hdr, CBM_INIT, bits.data(), &info);
  GpiDestroyPS(ps);
  DevCloseDC(dc);
  return hbm;
}

HBITMAP take() {
  QImage img;
  bool theirs = false;
  auto ask = [&] {
    if (g_ours) return;
    img = QApplication::clipboard()->image();
    theirs = !img.isNull();
  };
  if (QThread::currentThread() == qApp->thread()) ask();
  else QMetaObject::invokeMethod(qApp, ask, Qt::BlockingQueuedConnection);
  return theirs ? bitmap_of(img) : 0;
}

}  // namespace

void qt_install_clipboard() {
  QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, [] {
    if (!g_setting) g_ours = false;
  });
  clipboard_set_screen(ClipboardScreen{put, take});
}
