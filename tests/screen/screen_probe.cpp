// A small program on the real screen for the screen tests: it reports what
// reaches its client (mouse messages with their coordinates, timers), asks a
// question from a thread without a message queue, and exchanges a bitmap
// through the system clipboard. Its lines on stdout are what the test reads.
// Usage: screen_probe            the window, the question, the clipboard picture
//        screen_probe paste      reads the system clipboard's picture and exits
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/core/gpi.h"
#include "platform/core/pm.h"
#include "platform/core/program_entry.h"

namespace {

HWND g_client;
HAB g_hab;
ULONG g_timer_start;
int g_timer_count;

void say(const char* fmt, long a = 0, long b = 0) {
  std::printf(fmt, a, b);
  std::printf("\n");
  std::fflush(stdout);
}

HPS memory_ps() {
  HDC dc = DevOpenDC(g_hab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
  SIZEL page{0, 0};
  return GpiCreatePS(g_hab, dc, &page, PU_PELS | GPIA_ASSOC);
}

// A 3x2 bitmap: red, green, blue over white, white, black.
void put_picture() {
  BYTE bits[2][12] = {{255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0}, {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0}};
  BITMAPINFO2 info;
  std::memset(&info, 0, sizeof info);
  info.hdr.cbFix = sizeof(BITMAPINFOHEADER2);
  info.hdr.cx = 3;
  info.hdr.cy = 2;
  info.hdr.cPlanes = 1;
  info.hdr.cBitCount = 24;
  HPS ps = memory_ps();
  HBITMAP hbm = GpiCreateBitmap(ps, &info.hdr, CBM_INIT, &bits[0][0], &info);
  GpiDestroyPS(ps);
  WinOpenClipbrd(g_hab);
  WinEmptyClipbrd(g_hab);
  bool ok = WinSetClipbrdData(g_hab, hbm, CF_BITMAP, CFI_HANDLE);
  WinCloseClipbrd(g_hab);
  say(ok ? "COPIED" : "COPY FAILED");
}

int paste() {
  WinOpenClipbrd(g_hab);
  auto hbm = static_cast<HBITMAP>(WinQueryClipbrdData(g_hab, CF_BITMAP));
  LONG cx = 0, cy = 0;
  uint32_t pels[64] = {};
  bool ok = hbm && gpi_bitmap_pels(hbm, &cx, &cy, pels, 64);
  WinCloseClipbrd(g_hab);
  if (!ok) {
    say("PASTE NONE");
    return 1;
  }
  say("PASTE %ldx%ld", cx, cy);
  // Top-left pel: row 1 (the top row) column 0.
  say("PASTE TOPLEFT %06lx", static_cast<long>(pels[static_cast<size_t>(cx) * (cy - 1)] & 0xFFFFFF));
  return 0;
}

void question_thread(void*) {
  // No message queue on this thread: the box still appears, owned by the window.
  ULONG r = WinMessageBox(HWND_DESKTOP, g_client, "A question from a worker thread?", "Probe question", 0,
                          MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE);
  say("BOX %ld", static_cast<long>(r));
  WinPostMsg(g_client, WM_USER, MPVOID, MPVOID);
}

MRESULT probe_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto x = static_cast<long>(static_cast<SHORT>(SHORT1FROMMP(mp1)));
  auto y = static_cast<long>(static_cast<SHORT>(SHORT2FROMMP(mp1)));
  switch (msg) {
    case WM_PAINT: {
      RECTL r;
      HPS ps = WinBeginPaint(hwnd, NULLHANDLE, &r);
      WinFillRect(ps, &r, CLR_BLACK);
      WinEndPaint(ps);
      return MRFROMLONG(0);
    }
    case WM_USER:
      // After the question: a timer and the clipboard picture.
      g_timer_start = WinGetCurrentTime(g_hab);
      WinStartTimer(g_hab, hwnd, 1, 200);
      put_picture();
      return MRFROMLONG(0);
    case WM_TIMER:
      if (++g_timer_count == 3) {
        WinStopTimer(g_hab, hwnd, 1);
        say("TIMERS 3 IN %ld MS", static_cast<long>(WinGetCurrentTime(g_hab) - g_timer_start));
      }
      return MRFROMLONG(0);
    case WM_SIZE:
      say("SIZE %ldx%ld", static_cast<long>(SHORT1FROMMP(mp2)), static_cast<long>(SHORT2FROMMP(mp2)));
      return MRFROMLONG(0);
    case WM_BUTTON1DOWN:
      WinSetCapture(HWND_DESKTOP, hwnd);
      say("B1DOWN %ld %ld", x, y);
      return MRFROMLONG(0);
    case WM_BUTTON1UP:
      WinSetCapture(HWND_DESKTOP, NULLHANDLE);
      say("B1UP %ld %ld", x, y);
      return MRFROMLONG(0);
    case WM_BUTTON1CLICK:
      say("B1CLICK %ld %ld", x, y);
      return MRFROMLONG(0);
    case WM_BUTTON2CLICK:
      say("B2CLICK %ld %ld", x, y);
      WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
      return MRFROMLONG(0);
    case WM_MOUSEMOVE:
      if (WinQueryCapture(HWND_DESKTOP) == hwnd) say("MOVE %ld %ld", x, y);
      return MRFROMLONG(0);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

int lumivu_main(int argc, char** argv) {
  g_hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(g_hab, 0);
  if (argc > 1 && std::string(argv[1]) == "paste") return paste();
  WinRegisterClass(g_hab, "Probe", probe_proc, 0, 0);
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "Probe", "Probe", 0, NULLHANDLE, 0, &g_client);
  WinSetWindowPos(frame, HWND_TOP, 100, 200, 400, 300, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
  SWP swp;
  WinQueryWindowPos(g_client, &swp);
  say("CLIENT %ldx%ld", static_cast<long>(swp.cx), static_cast<long>(swp.cy));
  begin_thread(question_thread, 8192, nullptr);
  QMSG q;
  while (WinGetMsg(g_hab, &q, NULLHANDLE, 0, 0)) WinDispatchMsg(g_hab, &q);
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  say("EXIT");
  return 0;
}
