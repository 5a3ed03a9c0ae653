// Screen metrics and the system values, pointers and task position read from
// them; the pointer position from the screen.
#include "metrics.h"

#include <atomic>
#include <mutex>

#include "core.h"

namespace {

// Holds the screen metrics under a lock of their own, apart from the core's lock that guards the
// pointer shape and the capture. Readers get a copy of the whole ScreenMetrics, so the values used
// in one calculation belong together. The pointer position is asked for through a replaceable
// function held in an atomic.
std::mutex g_metrics_lock;
ScreenMetrics g_metrics;
std::atomic<PointerQuery> g_pointer_query{nullptr};

}  // namespace

ScreenMetrics metrics_get() {
  std::lock_guard<std::mutex> lk(g_metrics_lock);
  return g_metrics;
}

void metrics_set(const ScreenMetrics& m) {
  std::lock_guard<std::mutex> lk(g_metrics_lock);
  g_metrics = m;
}

void metrics_set_pointer_query(PointerQuery query) { g_pointer_query = query; }

LONG metrics_text_cx(const ScreenMetrics& m, const std::string& text) {
  LONG cx = 0;
  for (char c : text) {
    const auto ch = static_cast<unsigned char>(c);
    if (ch == '~' || (ch & 0xC0) == 0x80) continue;  // a mnemonic mark, a UTF-8 continuation byte
    // The table covers 0x20 to 0x7E; other characters and zero entries take char_cx. A two-byte
    // UTF-8 letter thus counts once, by its first byte.
    uint8_t advance = ch >= 0x20 && ch < 0x7F ? m.text_advance[ch - 0x20] : 0;
    cx += advance ? advance : m.char_cx;
  }
  return cx;
}

// Multiplying first keeps the fraction: 3 units at a char_cx of 6 give 18 / 4 = 4.
LONG metrics_dlg_x(const ScreenMetrics& m, LONG units) { return units * m.char_cx / 4; }
LONG metrics_dlg_y(const ScreenMetrics& m, LONG units) { return units * m.char_cy / 8; }

LONG WinQuerySysValue(HWND, LONG index) {
  ScreenMetrics m = metrics_get();
  switch (index) {
    case SV_CXSCREEN: return m.screen_cx;
    case SV_CYSCREEN: return m.screen_cy;
    case SV_CXVSCROLL: return m.vscroll_cx;
    case SV_CYHSCROLL: return m.hscroll_cy;
    case SV_CYTITLEBAR: return m.titlebar_cy;
    case SV_CXSIZEBORDER: return m.size_border;
    case SV_CYSIZEBORDER: return m.size_border;
    case SV_CYMENU: return m.menu_cy;
    case SV_CXFULLSCREEN: return m.screen_cx;
    case SV_CYFULLSCREEN: return m.screen_cy - m.titlebar_cy;  // a maximised window's client without a menu
    default: return 0;
  }
}

BOOL WinQueryTaskSizePos(HAB, ULONG, SWP* swp) {
  if (!swp) return FALSE;
  // The shell's default: 5/8 of the screen, cascaded from the top-left.
  ScreenMetrics m = metrics_get();
  // A 1024 by 768 screen gives 640 by 480 at x 48, y 240. As y counts from the bottom, the top
  // edge is 48 below the screen's top.
  LONG cx = m.screen_cx * 5 / 8, cy = m.screen_cy * 5 / 8;
  *swp = {SWP_MOVE | SWP_SIZE, cy, cx, m.screen_cy - cy - 48, 48, 0, 0, 0, 0};
  return TRUE;
}

HPOINTER WinQuerySysPointer(HWND, LONG id, BOOL) {
  return id >= SPTR_ARROW && id <= 32 ? static_cast<HPOINTER>(id) : 0;
}

BOOL WinSetPointer(HWND, HPOINTER pointer) {
  CoreLock lk(core().mu);
  core().pointer = static_cast<ULONG>(pointer);
  core_notify();
  return TRUE;
}

HPOINTER WinQueryPointer(HWND) {
  CoreLock lk(core().mu);
  return core().pointer;
}

BOOL WinQueryPointerPos(HWND, POINTL* pt) {
  if (!pt) return FALSE;
  *pt = {0, 0};
  // With no query set the position stays 0, 0 and the call still succeeds.
  if (PointerQuery query = g_pointer_query.load()) query(pt);
  return TRUE;
}

HWND WinQueryCapture(HWND) {
  CoreLock lk(core().mu);
  // A capture window that no longer exists reads as no capture.
  return core_window(core().capture) ? core().capture : 0;
}

BOOL WinSetCapture(HWND, HWND hwnd) {
  CoreLock lk(core().mu);
  // Handle 0 is let through, as it releases the capture.
  if (hwnd && !core_window(hwnd)) return FALSE;
  core().capture = hwnd;
  core_notify();
  return TRUE;
}
