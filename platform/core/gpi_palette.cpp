// Palettes: creation, selection into a PS and realization for a window on
// a palette-managed display.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

#include "gpi_internal.h"

using namespace gpi;

// ---------------------------------------------------------------- palettes

HPAL GpiCreatePalette(HAB, ULONG, ULONG format, ULONG count, const ULONG* table) {
  if (format != LCOLF_CONSECRGB || count == 0 || count > 256 || !table) return NULLHANDLE;
  auto pal = std::make_shared<Palette>();
  pal->entries.resize(count);
  // The top byte is dropped so that entries compare equal by colour alone: 0x04FF0000 is stored as
  // 0x00FF0000.
  for (ULONG i = 0; i < count; ++i) pal->entries[i] = table[i] & kRgbMask;
  std::lock_guard<std::mutex> lock(g_lock);
  HPAL h = new_handle();
  g_palettes[h] = pal;
  return h;
}

BOOL GpiDeletePalette(HPAL hpal) {
  std::lock_guard<std::mutex> lock(g_lock);
  auto pal = find_palette(hpal);
  // Refused while a PS still has the palette selected; deselect_palette lowers the count again.
  if (!pal || pal->selections > 0) return FALSE;
  g_palettes.erase(hpal);
  return TRUE;
}

HPAL GpiSelectPalette(HPS hps, HPAL hpal) {
  std::lock_guard<std::mutex> lock(g_lock);
  Ps* ps = find_ps(hps);
  if (!ps) return HPAL_ERROR;
  std::shared_ptr<Palette> pal;
  if (hpal) {
    // The new handle is looked up before the old palette is let go, so a bad handle leaves the
    // selection as it was. A null hpal just deselects.
    pal = find_palette(hpal);
    if (!pal) return HPAL_ERROR;
  }
  HPAL old = ps->palette;
  deselect_palette(*ps);
  if (pal) {
    ++pal->selections;
    ps->palette = hpal;
  }
  return old;
}

HPAL GpiQueryPalette(HPS hps) {
  return query_ps(hps, HPAL_ERROR, [](Ps& ps) { return ps.palette; });
}

LONG WinRealizePalette(HWND hwnd, HPS hps, ULONG* colors) {
  // Locking and at once unlocking tests that the window has a surface. It is done before g_lock is
  // taken, so the two locks are not nested.
  SurfaceView view{};
  if (!hwnd || !core_lock_surface(hwnd, &view)) return PAL_ERROR;
  core_unlock_surface(hwnd, nullptr);
  std::lock_guard<std::mutex> lock(g_lock);
  std::vector<uint32_t> entries;  // empty = the default palette
  if (hps) {
    Ps* ps = find_ps(hps);
    if (!ps) return PAL_ERROR;
    if (ps->palette)
      if (auto pal = find_palette(ps->palette)) entries = pal->entries;
  }
  if (colors) *colors = static_cast<ULONG>(entries.size());
  if (!display_palette_manager()) return 0;
  std::vector<uint32_t>& old = g_realized[hwnd];
  size_t n = std::max(old.size(), entries.size());
  LONG changed = 0;
  // A slot present on one side only counts as changed: from {A, B, C} to {A, D} gives 2, for slots
  // 1 and 2.
  for (size_t i = 0; i < n; ++i)
    if (i >= old.size() || i >= entries.size() || old[i] != entries[i]) ++changed;
  old = entries;
  return changed;
}


// Handles are gathered under the lock and posted to after its release, because the failure path
// locks g_lock again and std::mutex is not recursive. An emptied set makes the next
// WinRealizePalette count all its entries as changed.
void gpi_palette_taken() {
  std::vector<HWND> windows;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (!display_palette_manager()) return;
    for (auto& [hwnd, entries] : g_realized) {
      if (entries.empty()) continue;  // the default palette is always there
      entries.clear();
      windows.push_back(hwnd);
    }
  }
  // Posted, not sent: the taker is not the windows' thread, and the windows
  // realize again in their own time.
  for (HWND hwnd : windows)
    if (!WinPostMsg(hwnd, WM_REALIZEPALETTE, MPVOID, MPVOID)) {
      std::lock_guard<std::mutex> lock(g_lock);
      g_realized.erase(hwnd);  // a window that is gone
    }
}
