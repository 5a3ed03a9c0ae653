// How long the screen's GUI thread waits for the core's lock while a program
// thread draws a 4000x3000 picture into a client window, again and again.
// Run by bench/screen_lock.sh under Xvfb; prints the figures and exits.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/core/gpi.h"
#include "platform/core/pm.h"
#include "platform/core/program_entry.h"
#include "platform/qt/screen_stats.h"

namespace {

constexpr LONG kCx = 4000, kCy = 3000;

MRESULT bench_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PAINT) {
    HPS ps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
    WinEndPaint(ps);
    return MRFROMLONG(0);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HBITMAP make_picture(HPS mem) {
  size_t stride = (static_cast<size_t>(kCx) * 3 + 3) & ~size_t{3};
  std::vector<BYTE> bits(stride * kCy);
  for (LONG y = 0; y < kCy; ++y)
    for (LONG x = 0; x < kCx; ++x) {
      BYTE* p = &bits[stride * static_cast<size_t>(y) + 3 * static_cast<size_t>(x)];
      p[0] = static_cast<BYTE>(x * 255 / kCx);
      p[1] = static_cast<BYTE>(y * 255 / kCy);
      p[2] = static_cast<BYTE>((x ^ y) & 0xFF);
    }
  BITMAPINFO2 info;
  std::memset(&info, 0, sizeof info);
  info.hdr.cbFix = sizeof(BITMAPINFOHEADER2);
  info.hdr.cx = kCx;
  info.hdr.cy = kCy;
  info.hdr.cPlanes = 1;
  info.hdr.cBitCount = 24;
  return GpiCreateBitmap(mem, &info.hdr, CBM_INIT, bits.data(), &info);
}

void pump(HAB hab) {
  QMSG q;
  while (WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
}

}  // namespace

// No options of its own: every argument goes to lumivu_main.
int lumivu_help_or_version(int, char**) { return -1; }

int lumivu_main(int argc, char** argv) {
  int draws = argc > 1 ? std::atoi(argv[1]) : 20;
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "Bench", bench_proc, 0, 0);
  ULONG flags = FCF_TITLEBAR | FCF_SIZEBORDER;
  HWND client = NULLHANDLE;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "Bench", "LUMIVU bench", 0, NULLHANDLE, 0, &client);
  RECTL r{0, 0, kCx, kCy};
  WinCalcFrameRect(frame, &r, FALSE);
  WinSetWindowPos(frame, HWND_TOP, 0, 0, r.xRight - r.xLeft, r.yTop - r.yBottom, SWP_MOVE | SWP_SIZE | SWP_SHOW);
  pump(hab);
  DosSleep(1000);  // the window is on the screen
  pump(hab);
  HDC dc = DevOpenDC(hab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
  SIZEL page{0, 0};
  HPS mem = GpiCreatePS(hab, dc, &page, PU_PELS | GPIA_ASSOC);
  HBITMAP bm = make_picture(mem);
  GpiSetBitmap(mem, bm);
  SWP swp;
  WinQueryWindowPos(client, &swp);
  DosSleep(500);
  double setup_wait_ms =
      static_cast<double>(qt_max_lock_wait_ns()) / 1e6;  // creating, sizing and showing the window
  qt_reset_lock_wait();
  uint64_t takes_before = qt_lock_takes();
  double total_ms = 0, worst_ms = 0;
  for (int i = 0; i < draws; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    HPS ps = WinGetPS(client);
    // Alternate two offsets, so every draw changes every pel.
    LONG dx = i % 2;
    POINTL pts[3] = {{0, 0}, {swp.cx, swp.cy}, {dx, 0}};
    GpiBitBlt(ps, mem, 3, pts, ROP_SRCCOPY, BBO_IGNORE);
    WinReleasePS(ps);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    total_ms += ms;
    if (ms > worst_ms) worst_ms = ms;
    pump(hab);
  }
  DosSleep(500);  // the last copies reach the screen
  std::printf("client %ldx%ld, %d draws of a %ldx%ld picture: %.1f ms each on average (worst %.1f ms)\n",
              static_cast<long>(swp.cx), static_cast<long>(swp.cy), draws, static_cast<long>(kCx),
              static_cast<long>(kCy), total_ms / draws, worst_ms);
  std::printf("GUI thread: took the core's lock %llu times meanwhile, longest wait %.3f ms\n",
              static_cast<unsigned long long>(qt_lock_takes() - takes_before),
              static_cast<double>(qt_max_lock_wait_ns()) / 1e6);
  std::printf("GUI thread: longest wait while the window was made, sized and shown: %.3f ms\n", setup_wait_ms);
  std::fflush(stdout);
  return 0;
}
