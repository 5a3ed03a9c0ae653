// The clipboard store: one CF_BITMAP handle, opened by one thread at a time.
// Headless it is all there is; with a screen it is exchanged with the
// system clipboard through the screen's slots.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "clipboard_screen.h"
#include "gpi.h"
#include "pm.h"

namespace {

std::mutex g_clip_lock;
std::condition_variable g_clip_closed;
bool g_clip_open = false;
std::thread::id g_clip_owner;
HBITMAP g_clip_bitmap = NULLHANDLE;
ClipboardScreen g_screen{nullptr, nullptr};

// With a screen, a picture another program put on the system clipboard
// replaces the store's; called with g_clip_lock held.
void take_system_bitmap() {
  if (!g_screen.take) return;
  HBITMAP theirs = g_screen.take();
  if (!theirs) return;
  if (!gpi_set_clipboard_owned(theirs, true)) {
    gpi_force_delete_bitmap(theirs);
    return;
  }
  if (g_clip_bitmap) gpi_force_delete_bitmap(g_clip_bitmap);
  g_clip_bitmap = theirs;
}

bool opened_by_caller() { return g_clip_open && g_clip_owner == std::this_thread::get_id(); }

void drop_bitmap() {
  if (!g_clip_bitmap) return;
  gpi_force_delete_bitmap(g_clip_bitmap);
  g_clip_bitmap = NULLHANDLE;
}

}  // namespace

// Waits while another thread has the clipboard open.
BOOL WinOpenClipbrd(HAB) {
  std::unique_lock<std::mutex> lock(g_clip_lock);
  if (opened_by_caller()) return TRUE;
  g_clip_closed.wait(lock, [] { return !g_clip_open; });
  g_clip_open = true;
  g_clip_owner = std::this_thread::get_id();
  return TRUE;
}

BOOL WinCloseClipbrd(HAB) {
  std::lock_guard<std::mutex> lock(g_clip_lock);
  if (!opened_by_caller()) return FALSE;
  g_clip_open = false;
  g_clip_owner = std::thread::id();
  g_clip_closed.notify_all();
  return TRUE;
}

BOOL WinEmptyClipbrd(HAB) {
  std::lock_guard<std::mutex> lock(g_clip_lock);
  if (!opened_by_caller()) return FALSE;
  drop_bitmap();
  return TRUE;
}

// CF_BITMAP with CFI_HANDLE only; the clipboard owns the bitmap from then on
// and deletes the one it held before.
BOOL WinSetClipbrdData(HAB, ULONG data, ULONG format, ULONG format_info) {
  std::lock_guard<std::mutex> lock(g_clip_lock);
  if (!opened_by_caller() || format != CF_BITMAP || !(format_info & CFI_HANDLE)) return FALSE;
  HBITMAP hbm = static_cast<HBITMAP>(data);
  if (hbm == g_clip_bitmap && hbm) return TRUE;
  if (hbm && !gpi_set_clipboard_owned(hbm, true)) return FALSE;
  drop_bitmap();
  g_clip_bitmap = hbm;
  if (g_screen.put && hbm) g_screen.put(hbm);
  return TRUE;
}

void clipboard_set_screen(const ClipboardScreen& screen) {
  std::lock_guard<std::mutex> lock(g_clip_lock);
  g_screen = screen;
}

ULONG WinQueryClipbrdData(HAB, ULONG format) {
  std::lock_guard<std::mutex> lock(g_clip_lock);
  if (!opened_by_caller() || format != CF_BITMAP) return 0;
  take_system_bitmap();
  return static_cast<ULONG>(g_clip_bitmap);
}

// Needs no open clipboard: tells whether the format is there.
BOOL WinQueryClipbrdFmtInfo(HAB, ULONG format, ULONG* format_info) {
  std::lock_guard<std::mutex> lock(g_clip_lock);
  if (format == CF_BITMAP) take_system_bitmap();
  if (format != CF_BITMAP || !g_clip_bitmap) return FALSE;
  if (format_info) *format_info = CFI_HANDLE;
  return TRUE;
}
