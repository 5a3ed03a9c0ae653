// Invalid regions and paint, presentation spaces of windows, and window
// surfaces with the changed part each one shows next.
#include <algorithm>
#include <new>
#include <set>
#include <vector>

#include "core.h"
#include "surface.h"

namespace {

// Surfaces are sized to the window but never beyond this, so a huge window
// size cannot ask for gigabytes.
constexpr LONG kMaxSurfaceSide = 4096;

std::set<HPS> g_paint_ps;  // presentation spaces made by WinBeginPaint

// Each thread's locked surfaces, so that the unlock finds what it locked
// even when the window was resized (its surface replaced) meanwhile.
thread_local std::vector<std::pair<HWND, std::shared_ptr<Surface>>> t_locked;

RECTL intersect(const RECTL& a, const RECTL& b) {
  RECTL r{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom), std::min(a.xRight, b.xRight),
          std::min(a.yTop, b.yTop)};
  if (r.xRight < r.xLeft) r.xRight = r.xLeft;
  if (r.yTop < r.yBottom) r.yTop = r.yBottom;
  return r;
}

}  // namespace

namespace {

std::shared_ptr<Surface> make_surface(LONG cx, LONG cy) {
  auto s = std::make_shared<Surface>();
  try {
    s->pels.assign(static_cast<size_t>(cx) * static_cast<size_t>(cy), 0);
    s->cx = cx;
    s->cy = cy;
  } catch (const std::bad_alloc&) {
    s->pels.clear();
  }
  if (s->cx > 0 && s->cy > 0) {
    s->changed = {0, 0, s->cx, s->cy};
    s->has_changed = true;
  }
  return s;
}

}  // namespace

void core_resize_surface(Window* w) {
  // The new surface is made when something first draws or shows it, outside
  // the lock: a large one takes milliseconds to clear. The old one is freed
  // once the lock is released.
  core_release_later(std::move(w->surface));
  w->surface.reset();
}

std::shared_ptr<Surface> core_window_surface(HWND hwnd) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    LONG cx, cy;
    {
      CoreLock lk(core().mu);
      Window* w = core_window(hwnd);
      if (!w) return nullptr;
      cx = std::min(w->cx, kMaxSurfaceSide);
      cy = std::min(w->cy, kMaxSurfaceSide);
      if (w->surface) return w->surface;
    }
    auto fresh = make_surface(cx, cy);
    CoreLock lk(core().mu);
    Window* w = core_window(hwnd);
    if (!w) return nullptr;
    if (w->surface) return w->surface;
    if (std::min(w->cx, kMaxSurfaceSide) == cx && std::min(w->cy, kMaxSurfaceSide) == cy) {
      w->surface = std::move(fresh);
      return w->surface;
    }
  }
  return nullptr;
}

void core_invalidate_locked(Window* w, const RECTL* rect) {
  RECTL whole{0, 0, w->cx, w->cy};
  RECTL r = rect ? intersect(*rect, whole) : whole;
  if (r.xRight <= r.xLeft || r.yTop <= r.yBottom) return;
  if (!w->invalid) {
    w->invalid_rect = r;
    w->invalid = true;
    core_wake_queue(w->queue);  // its WM_PAINT is due
  } else {
    RECTL& u = w->invalid_rect;
    u = {std::min(u.xLeft, r.xLeft), std::min(u.yBottom, r.yBottom), std::max(u.xRight, r.xRight),
         std::max(u.yTop, r.yTop)};
  }
}

void core_invalidate_tree_locked(Window* w) {
  core_invalidate_locked(w, nullptr);
  for (HWND c : w->children)
    if (Window* cw = core_window(c)) core_invalidate_tree_locked(cw);
}

void core_invalidate_all(HWND h) {
  if (Window* w = core_window(h)) core_invalidate_tree_locked(w);
}

BOOL WinInvalidateRect(HWND hwnd, const RECTL* rect, BOOL include_children) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  if (!w) return FALSE;
  if (include_children) core_invalidate_tree_locked(w);
  else core_invalidate_locked(w, rect);
  return TRUE;
}

BOOL WinUpdateWindow(HWND hwnd) {
  bool invalid;
  {
    CoreLock lk(core().mu);
    Window* w = core_window(hwnd);
    if (!w) return FALSE;
    invalid = w->invalid;
  }
  if (invalid) WinSendMsg(hwnd, WM_PAINT, MPVOID, MPVOID);
  return TRUE;
}

HPS WinBeginPaint(HWND hwnd, HPS hps, RECTL* update_rect) {
  RECTL clip;
  {
    CoreLock lk(core().mu);
    Window* w = core_window(hwnd);
    if (!w) return 0;
    clip = w->invalid ? w->invalid_rect : RECTL{0, 0, w->cx, w->cy};
    w->invalid = false;
  }
  if (update_rect) *update_rect = clip;
  if (hps) {
    // The program's own PS draws only into the update rectangle until WinEndPaint.
    if (!gpi_begin_paint_clip(hps, clip)) return 0;
    return hps;
  }
  HPS ps = gpi_create_window_ps(hwnd, &clip);
  if (ps) {
    CoreLock lk(core().mu);
    g_paint_ps.insert(ps);
  }
  return ps;
}

BOOL WinEndPaint(HPS hps) {
  bool made_here;
  {
    CoreLock lk(core().mu);
    made_here = g_paint_ps.erase(hps) != 0;
  }
  if (!hps) return FALSE;
  // Outside the core's lock, as the PS is made in WinBeginPaint.
  if (made_here) gpi_destroy_window_ps(hps);
  else gpi_end_paint_clip(hps);
  return TRUE;
}

HPS WinGetPS(HWND hwnd) {
  {
    CoreLock lk(core().mu);
    if (!core_window(hwnd)) return 0;
  }
  return gpi_create_window_ps(hwnd, nullptr);
}

BOOL WinReleasePS(HPS hps) {
  if (!hps) return FALSE;
  gpi_destroy_window_ps(hps);
  return TRUE;
}

bool core_lock_surface(HWND hwnd, SurfaceView* view) {
  if (!view) return false;
  std::shared_ptr<Surface> s = core_window_surface(hwnd);
  if (!s) return false;
  // Drawing holds only the surface, never the core's lock, so the screen
  // mirror and other threads go on while a large picture is drawn.
  s->mu.lock();
  const bool empty = s->pels.empty();
  view->cx = empty ? 0 : s->cx;
  view->cy = empty ? 0 : s->cy;
  view->stride = -static_cast<ptrdiff_t>(view->cx);
  view->pixels =
      empty ? nullptr : s->pels.data() + static_cast<size_t>(view->cy - 1) * static_cast<size_t>(view->cx);
  t_locked.emplace_back(hwnd, std::move(s));
  return true;
}

void core_unlock_surface(HWND hwnd, const RECTL* changed) {
  auto it = std::find_if(t_locked.rbegin(), t_locked.rend(), [hwnd](const auto& e) { return e.first == hwnd; });
  if (it == t_locked.rend()) return;
  std::shared_ptr<Surface> s = std::move(it->second);
  t_locked.erase(std::next(it).base());
  bool tell = false;
  if (changed && changed->xRight > changed->xLeft && changed->yTop > changed->yBottom) {
    RECTL& u = s->changed;
    if (!s->has_changed) {
      u = *changed;
    } else {
      u = {std::min(u.xLeft, changed->xLeft), std::min(u.yBottom, changed->yBottom),
           std::max(u.xRight, changed->xRight), std::max(u.yTop, changed->yTop)};
    }
    s->has_changed = true;
    tell = true;
  }
  s->mu.unlock();
  if (tell) {
    CoreLock lk(core().mu);
    core_screen_changed();
  }
}
