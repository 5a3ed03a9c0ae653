// A small program on the real screen for the screen tests: it reports what
// reaches its client (mouse messages with their coordinates, the pointer's
// and its frame's place on the desktop, timers, the decoration), asks a
// question from a thread without a message queue, and exchanges a bitmap
// through the system clipboard. Its lines on stdout are what the test reads.
// Usage: screen_probe            the window, the question, the clipboard picture
//        screen_probe paste      reads the system clipboard's picture and exits
//        screen_probe dialog     a dialog with every control kind, then exits
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/core/gpi.h"
#include "platform/core/pm.h"
#include "platform/core/program_entry.h"
#include "platform/core/resource.h"

namespace {

// Shared by the message loop's thread and question_thread. WinCreateStdWindow fills g_client in
// before begin_thread runs, so the thread always finds the window there, while probe_proc works
// from its own hwnd.
HWND g_client;
HAB g_hab;
// Set when WM_USER starts the timer and subtracted at the third tick; g_timer_count holds the
// ticks so far.
ULONG g_timer_start;
int g_timer_count;

// Formats take at most two long values; printf ignores surplus arguments, so a plain text such as
// EXIT can leave both at 0. The flush matters because stdout into a pipe is block buffered, and a
// reader would otherwise get the lines late.
void say(const char* fmt, long a = 0, long b = 0) {
  std::printf(fmt, a, b);
  std::printf("\n");
  std::fflush(stdout);
}

// Needs g_hab from WinInitialize. GPIA_ASSOC ties the space to the memory device context at
// creation, so bitmaps can be made with it at once; the caller destroys the space.
HPS memory_ps() {
  HDC dc = DevOpenDC(g_hab, OD_MEMORY, "*", 0, nullptr, NULLHANDLE);
  SIZEL page{0, 0};
  return GpiCreatePS(g_hab, dc, &page, PU_PELS | GPIA_ASSOC);
}

// A 3x2 bitmap: red, green, blue over white, white, black.
void put_picture() {
  // Rows run bottom up and a pel is stored blue, green, red. Three pels take 9 bytes, padded to 12
  // because rows fill whole 4-byte units, so the first array row is white, white, black and the
  // second is red, green, blue.
  BYTE bits[2][12] = {{255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0},
                      {0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0}};
  BITMAPINFO2 info;
  // Fields not set below stay 0, which for a 24-bit bitmap means uncompressed and without a
  // palette.
  std::memset(&info, 0, sizeof info);
  info.hdr.cbFix = sizeof(BITMAPINFOHEADER2);
  info.hdr.cx = 3;
  info.hdr.cy = 2;
  info.hdr.cPlanes = 1;
  info.hdr.cBitCount = 24;
  HPS ps = memory_ps();
  // CBM_INIT fills the bitmap from the array during the call, so it depends neither on this stack
  // frame nor on the presentation space destroyed next.
  HBITMAP hbm = GpiCreateBitmap(ps, &info.hdr, CBM_INIT, &bits[0][0], &info);
  GpiDestroyPS(ps);
  WinOpenClipbrd(g_hab);
  WinEmptyClipbrd(g_hab);
  // The clipboard owns the bitmap once this succeeds, so nothing here deletes it.
  bool ok = WinSetClipbrdData(g_hab, static_cast<ULONG>(hbm), CF_BITMAP, CFI_HANDLE);
  WinCloseClipbrd(g_hab);
  say(ok ? "COPIED" : "COPY FAILED");
}

// The return value becomes the exit code: 1 when there is no readable bitmap, else 0. Rows come
// bottom up, so the top-left pel has index cx * (cy - 1), which is 3 for a 3x2 picture; the mask
// keeps its 24 colour bits.
int paste() {
  WinOpenClipbrd(g_hab);
  auto hbm = static_cast<HBITMAP>(WinQueryClipbrdData(g_hab, CF_BITMAP));
  LONG cx = 0, cy = 0;
  uint32_t pels[64] = {};
  // A null handle stops the test before the call, and 64 is the room in pels. The copy is made
  // before the clipboard closes, because the handle is the clipboard's and is good only while it
  // is open.
  bool ok = hbm && gpi_bitmap_pels(hbm, &cx, &cy, pels, 64);
  WinCloseClipbrd(g_hab);
  if (!ok) {
    say("PASTE NONE");
    return 1;
  }
  say("PASTE %ldx%ld", cx, cy);
  // Top-left pel: row 1 (the top row) column 0.
  say("PASTE TOPLEFT %06lx", static_cast<long>(pels[static_cast<size_t>(cx * (cy - 1))] & 0xFFFFFF));
  return 0;
}

// The box blocks this thread until it is answered, while the main thread goes on dispatching
// messages for the window.
void question_thread(void*) {
  // No message queue on this thread: the box still appears, owned by the window.
  ULONG r = WinMessageBox(HWND_DESKTOP, g_client, "A question from a worker thread?", "Probe question", 0,
                          MB_YESNO | MB_ICONQUESTION | MB_MOVEABLE);
  say("BOX %ld", static_cast<long>(r));
  // Starts the next stage on the window's own thread. It is posted after the BOX line is printed,
  // so that line comes before COPIED and the timer report.
  WinPostMsg(g_client, WM_USER, MPVOID, MPVOID);
}

// Reports the messages of interest and returns 0 for them; the rest goes to the default procedure.
// The coordinates are unpacked for every message but mean something only for the mouse ones.
MRESULT probe_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // The SHORT cast keeps the sign: with the mouse captured, a pointer left of the client gives
  // 0xFFFB, which must print as -5 and not 65531.
  auto x = static_cast<long>(static_cast<SHORT>(SHORT1FROMMP(mp1)));
  auto y = static_cast<long>(static_cast<SHORT>(SHORT2FROMMP(mp1)));
  switch (msg) {
    case WM_PAINT: {
      RECTL r;
      // The begin and end pair also validates the update region; without it WM_PAINT would keep
      // coming. Only the rectangle returned in r is filled.
      HPS ps = WinBeginPaint(hwnd, NULLHANDLE, &r);
      WinFillRect(ps, &r, CLR_BLACK);
      WinEndPaint(ps);
      return MRFROMLONG(0);
    }
    case WM_USER:
      // After the question: a timer and the clipboard picture.
      g_timer_start = WinGetCurrentTime(g_hab);
      // Timer 1 ticks every 200 ms, so the third tick is due about 600 ms after the start. The
      // clock is read first so that the whole first interval counts.
      WinStartTimer(g_hab, hwnd, 1, 200);
      put_picture();
      return MRFROMLONG(0);
    case WM_TIMER:
      // The test is for exactly 3, so a tick still queued when the timer stops raises the count to
      // 4 and prints nothing.
      if (++g_timer_count == 3) {
        WinStopTimer(g_hab, hwnd, 1);
        say("TIMERS 3 IN %ld MS", static_cast<long>(WinGetCurrentTime(g_hab) - g_timer_start));
      }
      return MRFROMLONG(0);
    case WM_SIZE: {
      say("SIZE %ldx%ld", static_cast<long>(SHORT1FROMMP(mp2)), static_cast<long>(SHORT2FROMMP(mp2)));
      // Once the user made the window taller than 340, the scroll bar goes.
      HWND frame = WinQueryWindow(hwnd, QW_PARENT);
      // Looked up afresh on each resize. Once the bar has another parent the frame no longer finds
      // it, so the detaching happens once; a client height of 340 still keeps the bar, 341 drops
      // it.
      HWND bar = WinWindowFromID(frame, FID_VERTSCROLL);
      if (bar && SHORT2FROMMP(mp2) > 340) {
        WinSetParent(bar, HWND_OBJECT, FALSE);
        // The frame lays out its remaining controls again. A WM_SIZE that results from this finds
        // no bar and does not come back here.
        WinSendMsg(frame, WM_UPDATEFRAME, MPVOID, MPVOID);
        say("DETACHED");
      }
      return MRFROMLONG(0);
    }
    case WM_MINMAXFRAME: {
      const auto* swp = static_cast<const SWP*>(PVOIDFROMMP(mp1));
      // Everything without SWP_MINIMIZE counts as RESTORED, so a maximize and a null pointer print
      // that too.
      say(swp && (swp->fl & SWP_MINIMIZE) ? "MINIMIZED" : "RESTORED");
      return MRFROMLONG(0);
    }
    case WM_BUTTON1DOWN:
      // Capture keeps the mouse messages coming here when a drag leaves the window, including the
      // button's release, which gives the capture back.
      WinSetCapture(HWND_DESKTOP, hwnd);
      say("B1DOWN %ld %ld", x, y);
      return MRFROMLONG(0);
    case WM_BUTTON1UP:
      WinSetCapture(HWND_DESKTOP, NULLHANDLE);
      say("B1UP %ld %ld", x, y);
      return MRFROMLONG(0);
    case WM_BUTTON1CLICK: {
      say("B1CLICK %ld %ld", x, y);
      // Where the pointer and the frame are on the desktop (origin bottom-left).
      POINTL pointer{-1, -1};
      WinQueryPointerPos(HWND_DESKTOP, &pointer);
      say("POINTER %ld %ld", static_cast<long>(pointer.x), static_cast<long>(pointer.y));
      SWP swp;
      // The frame's parent is the desktop, so its position is in the same coordinates as the
      // pointer above and the two can be compared directly.
      WinQueryWindowPos(WinQueryWindow(hwnd, QW_PARENT), &swp);
      say("FRAME AT %ld %ld", static_cast<long>(swp.x), static_cast<long>(swp.y));
      say("FRAME SIZE %ldx%ld", static_cast<long>(swp.cx), static_cast<long>(swp.cy));
      return MRFROMLONG(0);
    }
    case WM_BUTTON2CLICK:
      say("B2CLICK %ld %ld", x, y);
      // The default procedure answers WM_CLOSE with WM_QUIT, which ends the loop in lumivu_main
      // and leads to the EXIT line.
      WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
      return MRFROMLONG(0);
    case WM_MOUSEMOVE:
      // Moves are told only while the capture is held, between B1DOWN and B1UP, so idle pointer
      // motion does not fill the output.
      if (WinQueryCapture(HWND_DESKTOP) == hwnd) say("MOVE %ld %ld", x, y);
      return MRFROMLONG(0);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// ---------------------------------------------------------------- dialog mode

enum : USHORT {
  DLG_PROBE = 300,
  ID_NAME = 301,
  ID_LIST = 302,
  ID_MULTI = 303,
  ID_DROP = 304,
  ID_SLIDER = 305,
  ID_BAR = 306,
  ID_RADIO_A = 307,
  ID_RADIO_B = 308,
  ID_CHECK = 309,
  ID_OTHER = 310,
};

// The order of the entries is the tab order. WS_GROUP starts a group that runs to the next one:
// First opens it, Second belongs to it and Check starts another, so the two radio buttons exclude
// each other. Positions count from the dialog's bottom left, hence the buttons at 4 and the name
// at 150.
const ControlTemplate kControls[] = {
    {CTL_STATIC, 0xFFFF, "~Name:", 8, 150, 40, 8, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_ENTRYFIELD, ID_NAME, "", 50, 150, 90, 10, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 20},
    {CTL_ENTRYFIELD, ID_OTHER, "second", 150, 150, 60, 10, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 20},
    {CTL_GROUPBOX, 0xFFFF, "Choice", 8, 104, 100, 40, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_AUTORADIOBUTTON, ID_RADIO_A, "~First", 14, 122, 80, 10, WS_VISIBLE | WS_TABSTOP | WS_GROUP, 0, 0, 0, 0,
     0},
    {CTL_AUTORADIOBUTTON, ID_RADIO_B, "S~econd", 14, 110, 80, 10, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_AUTOCHECKBOX, ID_CHECK, "~Check", 120, 122, 80, 10, WS_VISIBLE | WS_TABSTOP | WS_GROUP, 0, 0, 0, 0, 0},
    {CTL_DROPDOWNLIST, ID_DROP, "", 120, 104, 90, 12, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_LISTBOX, ID_LIST, "", 8, 50, 90, 48, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
    {CTL_LISTBOX, ID_MULTI, "", 110, 50, 90, 48, WS_VISIBLE | WS_TABSTOP | LS_MULTIPLESEL, 0, 0, 0, 0, 0},
    {CTL_SLIDER, ID_SLIDER, "", 8, 24, 150, 22, WS_VISIBLE | WS_TABSTOP, 5, 0, 0, 0, 0},
    {CTL_SCROLLBAR, ID_BAR, "", 166, 30, 44, 10, WS_VISIBLE, 0, 0, 0, 0, 0},
    {CTL_PUSHBUTTON, DID_OK, "OK", 8, 4, 40, 14, WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFAULT, 0, 0, 0, 0, 0},
    {CTL_PUSHBUTTON, DID_CANCEL, "Cancel", 56, 4, 40, 14, WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0},
};
const DialogTemplate kDialogs[] = {
    {DLG_PROBE, "Probe dialog", 40, 40, 220, 166, FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, kControls,
     static_cast<int>(sizeof kControls / sizeof kControls[0])},
};
const ResourceTable kResources = {nullptr, 0, kDialogs, 1};

// Fills the controls before the dialog shows, then prints the notifications they send. OK and
// Cancel have no case here: the default procedure dismisses the dialog with the button's id, which
// dialog_mode prints as RESULT.
MRESULT PROBEDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: {
      WinSetWindowText(dlg, "Probe dialog (run time)");
      // LIT_END appends, so alpha, beta and gamma get the indexes 0, 1 and 2 in all three lists.
      for (const char* t : {"alpha", "beta", "gamma"}) {
        WinSendDlgItemMsg(dlg, ID_LIST, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t));
        WinSendDlgItemMsg(dlg, ID_MULTI, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t));
        WinSendDlgItemMsg(dlg, ID_DROP, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(t));
      }
      // The drop-down starts on beta. The multiple-selection list gets alpha and gamma, a
      // selection with a gap that an ordinary list could not hold.
      WinSendDlgItemMsg(dlg, ID_DROP, LM_SELECTITEM, MPFROMSHORT(1), MPFROMLONG(TRUE));
      WinSendDlgItemMsg(dlg, ID_MULTI, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE));
      WinSendDlgItemMsg(dlg, ID_MULTI, LM_SELECTITEM, MPFROMSHORT(2), MPFROMLONG(TRUE));
      (void)WinCheckButton(dlg, ID_RADIO_A, 1);
      WinSendDlgItemMsg(dlg, ID_SLIDER, SLM_SETTICKSIZE, MPFROM2SHORT(SMA_SETALLTICKS, 5), MPVOID);
      const char* scale[] = {"0", "25", "50", "75", "100"};
      for (USHORT i = 0; i < 5; ++i)
        WinSendDlgItemMsg(dlg, ID_SLIDER, SLM_SETSCALETEXT, MPFROMSHORT(i), MPFROMP(scale[i]));
      // The arm's position is given in increments, not pels: increment 2 is the one labelled 50.
      WinSendDlgItemMsg(dlg, ID_SLIDER, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
                        MPFROMSHORT(2));
      WinSendDlgItemMsg(dlg, ID_BAR, SBM_SETSCROLLBAR, MPFROMSHORT(30), MPFROM2SHORT(0, 100));
      WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, ID_NAME));
      // TRUE says that the focus was set here; with FALSE the dialog manager would choose the
      // focus control itself.
      return MRFROMLONG(TRUE);
    }
    // The id is tested before the code because the notification codes of different control kinds
    // share numbers. Controls not named below leave what null and print nothing.
    case WM_CONTROL: {
      USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
      const char* what = nullptr;
      if (id == ID_NAME || id == ID_OTHER) {
        if (code == EN_SETFOCUS) what = "EN_SETFOCUS";
        if (code == EN_KILLFOCUS) what = "EN_KILLFOCUS";
        if (code == EN_CHANGE) what = "EN_CHANGE";
      }
      if (id == ID_DROP) {
        if (code == CBN_LBSELECT) what = "CBN_LBSELECT";
        if (code == CBN_ENTER) what = "CBN_ENTER";
      }
      if (id == ID_LIST) {
        if (code == LN_SELECT) what = "LN_SELECT";
        if (code == LN_ENTER) what = "LN_ENTER";
      }
      if (what) {
        // With the selection the control holds when it tells.
        HWND ctl = WinWindowFromID(dlg, id);
        // As a SHORT, LIT_NONE prints as -1. Choosing gamma in the drop-down gives the line
        // CBN_LBSELECT 304 2; entry fields print only the code's name and the id.
        auto sel =
            static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(ctl, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
        if (id == ID_DROP || id == ID_LIST)
          std::printf("%s %u %d\n", what, static_cast<unsigned>(id), static_cast<int>(sel));
        else std::printf("%s %u\n", what, static_cast<unsigned>(id));
        std::fflush(stdout);
      }
      return MRFROMLONG(0);
    }
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
  }
}

// The template table must be registered first, because WinDlgBox finds the dialog by its id. The
// call returns only when the dialog is dismissed.
int dialog_mode() {
  WinRegisterResources(&kResources);
  ULONG r = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, PROBEDLGPROC, NULLHANDLE, DLG_PROBE, nullptr);
  say("RESULT %ld", static_cast<long>(r));
  return 0;
}

}  // namespace

// No options of its own: every argument goes to lumivu_main.
int lumivu_help_or_version(int, char**) { return -1; }

// Every mode needs the anchor block and the message queue, so they come first; paste and dialog
// then return before any probe window exists.
int lumivu_main(int argc, char** argv) {
  g_hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(g_hab, 0);
  if (argc > 1 && std::string(argv[1]) == "paste") return paste();
  if (argc > 1 && std::string(argv[1]) == "dialog") return dialog_mode();
  WinRegisterClass(g_hab, "Probe", probe_proc, 0, 0);
  ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_VERTSCROLL;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "Probe", "Probe", 0, NULLHANDLE, 0, &g_client);
  // The frame was created without a visible style, so it appears only here, already at its final
  // size. Its bottom-left corner goes 100 pels right of and 200 above the desktop's.
  WinSetWindowPos(frame, HWND_TOP, 100, 200, 400, 300, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
  SWP swp;
  WinQueryWindowPos(g_client, &swp);
  say("CLIENT %ldx%ld", static_cast<long>(swp.cx), static_cast<long>(swp.cy));
  say("DECORATION %ld %ld", static_cast<long>(WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER)),
      static_cast<long>(WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR)));
  // Started last, when g_client is set and the window is on screen, because the box takes it as
  // its owner.
  begin_thread(question_thread, 8192, nullptr);
  QMSG q;
  while (WinGetMsg(g_hab, &q, NULLHANDLE, 0, 0)) WinDispatchMsg(g_hab, &q);
  // The window goes before the queue that serves it, and EXIT tells the reader that the loop ended
  // and both are gone.
  WinDestroyWindow(frame);
  WinDestroyMsgQueue(hmq);
  say("EXIT");
  return 0;
}
