// The window tree: creation and destruction, positions, texts, visibility,
// focus, invalid regions and paint, surfaces, system values and pointers.
#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "core.h"
#include "surface.h"

namespace {

// Surfaces are sized to the window but never beyond this, so a huge window
// size cannot ask for gigabytes.
constexpr LONG kMaxSurfaceSide = 4096;

std::set<HPS> g_paint_ps;  // presentation spaces made by WinBeginPaint

LONG clamp_size(LONG v) { return v < 0 ? 0 : (v > 32767 ? 32767 : v); }

void resize_surface(Window* w) {
  LONG cx = std::min(w->cx, kMaxSurfaceSide), cy = std::min(w->cy, kMaxSurfaceSide);
  try {
    w->surface.assign(static_cast<size_t>(cx) * static_cast<size_t>(cy), 0);
  } catch (const std::bad_alloc&) {
    w->surface.clear();
  }
}

void unlink_child(HWND parent, HWND child) {
  if (Window* p = core_window(parent)) {
    auto& v = p->children;
    v.erase(std::remove(v.begin(), v.end(), child), v.end());
  }
}

void link_child(HWND parent, HWND child) {
  if (Window* p = core_window(parent)) p->children.insert(p->children.begin(), child);
}

POINTL screen_origin(HWND h) {
  POINTL o{0, 0};
  Window* w = core_window(h);
  while (w) {
    o.x += w->x;
    o.y += w->y;
    w = core_window(w->parent);
  }
  return o;
}

RECTL intersect(const RECTL& a, const RECTL& b) {
  RECTL r{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom), std::min(a.xRight, b.xRight),
          std::min(a.yTop, b.yTop)};
  if (r.xRight < r.xLeft) r.xRight = r.xLeft;
  if (r.yTop < r.yBottom) r.yTop = r.yBottom;
  return r;
}

void invalidate_locked(Window* w, const RECTL* rect) {
  RECTL whole{0, 0, w->cx, w->cy};
  RECTL r = rect ? intersect(*rect, whole) : whole;
  if (r.xRight <= r.xLeft || r.yTop <= r.yBottom) return;
  if (!w->invalid) {
    w->invalid_rect = r;
    w->invalid = true;
  } else {
    RECTL& u = w->invalid_rect;
    u = {std::min(u.xLeft, r.xLeft), std::min(u.yBottom, r.yBottom), std::max(u.xRight, r.xRight),
         std::max(u.yTop, r.yTop)};
  }
}

void invalidate_tree_locked(Window* w) {
  invalidate_locked(w, nullptr);
  for (HWND c : w->children)
    if (Window* cw = core_window(c)) invalidate_tree_locked(cw);
}

void destroy_tree(HWND hwnd) {
  std::vector<HWND> children;
  {
    CoreLock lk(core().mu);
    Window* w = core_window(hwnd);
    if (!w || w->destroying) return;
    w->destroying = true;
    children = w->children;
  }
  for (HWND c : children) destroy_tree(c);
  WinSendMsg(hwnd, WM_DESTROY, MPVOID, MPVOID);
  CoreLock lk(core().mu);
  Core& c = core();
  Window* w = core_window(hwnd);
  if (!w) return;
  unlink_child(w->parent, hwnd);
  c.timers.erase(std::remove_if(c.timers.begin(), c.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                 c.timers.end());
  if (c.focus == hwnd) c.focus = 0;
  if (c.active == hwnd) c.active = 0;
  c.message_boxes.erase(std::remove(c.message_boxes.begin(), c.message_boxes.end(), hwnd), c.message_boxes.end());
  c.windows.erase(hwnd);
  // Messages other threads sent to it and that it will never handle now are
  // answered with 0, so their senders go on.
  for (auto& q : c.queues) {
    auto& sent = q->sent;
    for (auto it = sent.begin(); it != sent.end();) {
      if ((*it)->hwnd != hwnd) {
        ++it;
        continue;
      }
      (*it)->result = nullptr;
      (*it)->done = true;
      it = sent.erase(it);
    }
  }
  core_notify();
}

}  // namespace

Core& core() {
  // Never destroyed: detached program threads may still wait on it at exit.
  static Core* c = new Core;
  return *c;
}

void core_notify() { core().cv.notify_all(); }

Window* core_window(HWND h) {
  auto& m = core().windows;
  auto it = m.find(h);
  return it == m.end() ? nullptr : it->second.get();
}

HWND core_top_level(HWND h) {
  Window* w = core_window(h);
  while (w && w->parent != HWND_DESKTOP && w->parent != HWND_OBJECT && core_window(w->parent))
    w = core_window(w->parent);
  return w ? w->h : 0;
}

bool core_input_allowed(HWND h) {
  Window* w = core_window(h);
  if (!w) return false;
  for (; w; w = core_window(w->parent)) {
    if (w->style & WS_DISABLED) return false;
    if (!(w->style & WS_VISIBLE)) return false;
  }
  return true;
}

void core_invalidate_all(HWND h) {
  if (Window* w = core_window(h)) invalidate_tree_locked(w);
  core_notify();
}

HWND core_create(HWND parent, const char* cls, PFNWP proc, WindowKind kind, const char* text, ULONG style,
                 LONG x, LONG y, LONG cx, LONG cy, HWND owner, ULONG id) {
  HWND h;
  {
    CoreLock lk(core().mu);
    Core& c = core();
    if (parent != HWND_DESKTOP && parent != HWND_OBJECT && !core_window(parent)) return 0;
    auto w = std::make_unique<Window>();
    h = w->h = c.next_hwnd++;
    w->kind = kind;
    w->cls = cls ? cls : "";
    w->proc = proc ? proc : WinDefWindowProc;
    w->parent = parent;
    w->owner = owner;
    w->id = id;
    w->style = style;
    w->x = x;
    w->y = y;
    w->cx = clamp_size(cx);
    w->cy = clamp_size(cy);
    w->text = text ? text : "";
    w->queue = core_this_queue();
    resize_surface(w.get());
    if (kind == WK_CONTROL || kind == WK_SCROLLBAR) w->ctl = std::make_unique<ControlState>();
    c.windows[h] = std::move(w);
    link_child(parent, h);
  }
  if (WinSendMsg(h, WM_CREATE, MPVOID, MPVOID) != nullptr) {
    WinDestroyWindow(h);
    return 0;
  }
  CoreLock lk(core().mu);
  if (Window* w = core_window(h); w && (w->style & WS_VISIBLE)) invalidate_locked(w, nullptr);
  core_notify();
  return h;
}

BOOL WinRegisterClass(HAB, PCSZ class_name, PFNWP proc, ULONG, ULONG) {
  if (!class_name || !proc) return FALSE;
  CoreLock lk(core().mu);
  core().classes[class_name] = proc;
  return TRUE;
}

HWND WinCreateWindow(HWND parent, PCSZ class_name, PCSZ text, ULONG style, LONG x, LONG y, LONG cx, LONG cy,
                     HWND owner, HWND insert_behind, ULONG id, PVOID, PVOID) {
  PFNWP proc;
  {
    CoreLock lk(core().mu);
    auto it = core().classes.find(class_name ? class_name : "");
    if (it == core().classes.end()) return 0;
    proc = it->second;
  }
  HWND h = core_create(parent, class_name, proc, WK_GENERIC, text, style, x, y, cx, cy, owner, id);
  if (h && insert_behind == HWND_BOTTOM) WinSetWindowPos(h, HWND_BOTTOM, 0, 0, 0, 0, SWP_ZORDER);
  return h;
}

BOOL WinDestroyWindow(HWND hwnd) {
  {
    CoreLock lk(core().mu);
    if (!core_window(hwnd)) return FALSE;
  }
  destroy_tree(hwnd);
  return TRUE;
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CLOSE: {
      CoreLock lk(core().mu);
      Window* w = core_window(hwnd);
      if (w && w->queue) {
        w->queue->posted.push_back(QMSG{0, WM_QUIT, MPVOID, MPVOID, core_now(), {0, 0}, 0});
        core_notify();
      }
      return nullptr;
    }
    case WM_SYSCOMMAND: {
      HWND top;
      {
        CoreLock lk(core().mu);
        top = core_top_level(hwnd);
      }
      switch (SHORT1FROMMP(mp1)) {
        case SC_CLOSE:
          WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
          break;
        case SC_MINIMIZE:
          WinSetWindowPos(top, 0, 0, 0, 0, 0, SWP_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          WinSetWindowPos(top, 0, 0, 0, 0, 0, SWP_MAXIMIZE);
          break;
        case SC_RESTORE:
          WinSetWindowPos(top, 0, 0, 0, 0, 0, SWP_RESTORE);
          break;
        default:
          break;
      }
      return nullptr;
    }
    case WM_PAINT: {
      CoreLock lk(core().mu);
      if (Window* w = core_window(hwnd)) w->invalid = false;
      return nullptr;
    }
    case WM_QUERYWINDOWPARAMS: {
      auto* p = static_cast<WNDPARAMS*>(PVOIDFROMMP(mp1));
      if (!p) return nullptr;
      CoreLock lk(core().mu);
      Window* w = core_window(hwnd);
      if (!w) return nullptr;
      if (p->fsStatus & WPM_CCHTEXT) p->cchText = static_cast<ULONG>(w->text.size());
      if ((p->fsStatus & WPM_TEXT) && p->pszText && p->cchText > 0) {
        size_t n = std::min<size_t>(w->text.size(), p->cchText - 1);
        std::memcpy(p->pszText, w->text.data(), n);
        p->pszText[n] = '\0';
      }
      if (p->fsStatus & WPM_CBCTLDATA) p->cbCtlData = 0;
      return MRFROMLONG(1);
    }
    default:
      (void)mp2;
      return nullptr;
  }
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  if (!w) return 0;
  if (cmd == QW_PARENT) return w->parent;
  if (cmd == QW_OWNER) return w->owner;
  if (cmd == QW_TOP) return w->children.empty() ? 0 : w->children.front();
  if (cmd == QW_BOTTOM) return w->children.empty() ? 0 : w->children.back();
  Window* p = core_window(w->parent);
  if (!p) return 0;
  auto it = std::find(p->children.begin(), p->children.end(), hwnd);
  if (it == p->children.end()) return 0;
  if (cmd == QW_NEXT) return it + 1 == p->children.end() ? 0 : *(it + 1);
  if (cmd == QW_PREV) return it == p->children.begin() ? 0 : *(it - 1);
  return 0;
}

HWND WinWindowFromID(HWND parent, ULONG id) {
  CoreLock lk(core().mu);
  if (parent == HWND_DESKTOP || parent == HWND_OBJECT) {
    for (auto& [h, w] : core().windows)
      if (w->parent == parent && w->id == id) return h;
    return 0;
  }
  Window* p = core_window(parent);
  if (!p) return 0;
  for (HWND c : p->children)
    if (Window* w = core_window(c); w && w->id == id) return c;
  return 0;
}

USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  if (!w || index != QWS_ID) return 0;
  return static_cast<USHORT>(w->id);
}

BOOL WinSetParent(HWND hwnd, HWND parent, BOOL) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  if (!w || (parent != HWND_DESKTOP && parent != HWND_OBJECT && !core_window(parent))) return FALSE;
  if (w->parent == parent) return TRUE;
  unlink_child(w->parent, hwnd);
  w->parent = parent;
  link_child(parent, hwnd);
  core_notify();
  return TRUE;
}

BOOL WinSetOwner(HWND hwnd, HWND owner) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  if (!w) return FALSE;
  w->owner = owner;
  return TRUE;
}

BOOL WinIsWindow(HAB, HWND hwnd) {
  CoreLock lk(core().mu);
  return core_window(hwnd) ? TRUE : FALSE;
}

BOOL WinIsWindowVisible(HWND hwnd) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  if (!w) return FALSE;
  for (; w; w = core_window(w->parent))
    if (!(w->style & WS_VISIBLE)) return FALSE;
  return TRUE;
}

BOOL WinShowWindow(HWND hwnd, BOOL show) {
  return WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, show ? SWP_SHOW : SWP_HIDE);
}

BOOL WinEnableWindow(HWND hwnd, BOOL enable) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  if (!w) return FALSE;
  if (enable)
    w->style &= ~WS_DISABLED;
  else
    w->style |= WS_DISABLED;
  core_notify();
  return TRUE;
}

BOOL WinIsWindowEnabled(HWND hwnd) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL WinSetWindowText(HWND hwnd, PCSZ text) {
  HWND notify_owner = 0;
  ULONG id = 0;
  {
    CoreLock lk(core().mu);
    Window* w = core_window(hwnd);
    if (!w) return FALSE;
    std::string t = text ? text : "";
    if (w->ctl && w->ctl->kind == CTL_ENTRYFIELD && t.size() > w->ctl->text_limit) t.resize(w->ctl->text_limit);
    bool changed = t != w->text;
    w->text = t;
    if (w->kind == WK_FRAME)
      if (Window* tb = core_window(WinWindowFromID(hwnd, FID_TITLEBAR))) tb->text = w->text;
    if (w->ctl && w->ctl->kind == CTL_ENTRYFIELD && changed) {
      w->ctl->changed = true;
      notify_owner = w->owner;
      id = w->id;
    }
    if (w->style & WS_VISIBLE) invalidate_locked(w, nullptr);
    core_notify();
  }
  if (notify_owner) WinSendMsg(notify_owner, WM_CONTROL, MPFROM2SHORT(id, EN_CHANGE), MPFROMHWND(hwnd));
  return TRUE;
}

LONG WinQueryWindowText(HWND hwnd, LONG buffer_size, PSZ buffer) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  if (!w || !buffer || buffer_size <= 0) return 0;
  size_t n = std::min<size_t>(w->text.size(), static_cast<size_t>(buffer_size) - 1);
  std::memcpy(buffer, w->text.data(), n);
  buffer[n] = '\0';
  return static_cast<LONG>(n);
}

LONG WinQueryWindowTextLength(HWND hwnd) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  return w ? static_cast<LONG>(w->text.size()) : 0;
}

BOOL WinSetWindowPos(HWND hwnd, HWND insert_behind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  bool sized = false, minmax = false, is_frame = false, shown = false;
  LONG old_cx = 0, old_cy = 0, new_cx = 0, new_cy = 0;
  HWND minmax_target = 0;
  SWP swp{};
  {
    CoreLock lk(core().mu);
    Core& c = core();
    Window* w = core_window(hwnd);
    if (!w) return FALSE;
    is_frame = w->kind == WK_FRAME;
    old_cx = w->cx;
    old_cy = w->cy;
    if ((fl & SWP_MINIMIZE) && !w->minimized) {
      if (!w->maximized) {
        w->restore_x = w->x, w->restore_y = w->y, w->restore_cx = w->cx, w->restore_cy = w->cy;
      }
      w->minimized = true;
      minmax = true;
    } else if ((fl & SWP_MAXIMIZE) && !w->maximized) {
      if (!w->minimized) {
        w->restore_x = w->x, w->restore_y = w->y, w->restore_cx = w->cx, w->restore_cy = w->cy;
      }
      w->minimized = false;
      w->maximized = true;
      w->x = 0, w->y = 0, w->cx = 1024, w->cy = 768;
      minmax = true;
    } else if ((fl & SWP_RESTORE) && (w->minimized || w->maximized)) {
      if (w->maximized) {
        w->x = w->restore_x, w->y = w->restore_y, w->cx = w->restore_cx, w->cy = w->restore_cy;
      }
      w->minimized = w->maximized = false;
      minmax = true;
      invalidate_tree_locked(w);
    }
    if (fl & SWP_MOVE) w->x = x, w->y = y;
    if (fl & SWP_SIZE) w->cx = clamp_size(cx), w->cy = clamp_size(cy);
    if (w->cx != old_cx || w->cy != old_cy) {
      sized = true;
      new_cx = w->cx;
      new_cy = w->cy;
      resize_surface(w);
      invalidate_locked(w, nullptr);
    }
    if (fl & SWP_ZORDER) {
      if (Window* p = core_window(w->parent)) {
        auto& v = p->children;
        v.erase(std::remove(v.begin(), v.end(), hwnd), v.end());
        auto pos = v.begin();
        if (insert_behind == HWND_BOTTOM) {
          pos = v.end();
        } else if (insert_behind != HWND_TOP) {
          auto it = std::find(v.begin(), v.end(), insert_behind);
          pos = it == v.end() ? v.begin() : it + 1;
        }
        v.insert(pos, hwnd);
      }
    }
    if ((fl & SWP_SHOW) && !(w->style & WS_VISIBLE)) {
      w->style |= WS_VISIBLE;
      invalidate_tree_locked(w);
      shown = true;
    }
    if ((fl & SWP_HIDE) && (w->style & WS_VISIBLE)) w->style &= ~WS_VISIBLE;
    if (fl & SWP_ACTIVATE) c.active = core_top_level(hwnd);
    if (minmax) {
      swp = {fl & (SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE), w->cy, w->cx, w->y, w->x, 0, hwnd, 0, 0};
      minmax_target = is_frame ? WinWindowFromID(hwnd, FID_CLIENT) : hwnd;
      if (!minmax_target) minmax_target = hwnd;
    }
    core_notify();
  }
  (void)shown;
  if (minmax) WinSendMsg(minmax_target, WM_MINMAXFRAME, MPFROMP(&swp), MPVOID);
  if (sized) {
    if (is_frame) frame_layout(hwnd);
    WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(old_cx, old_cy), MPFROM2SHORT(new_cx, new_cy));
  }
  return TRUE;
}

BOOL WinQueryWindowPos(HWND hwnd, SWP* swp) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  if (!w || !swp) return FALSE;
  ULONG fl = 0;
  if (w->minimized) fl |= SWP_MINIMIZE;
  if (w->maximized) fl |= SWP_MAXIMIZE;
  if (!(w->style & WS_VISIBLE)) fl |= SWP_HIDE;
  *swp = {fl, w->cy, w->cx, w->y, w->x, 0, hwnd, 0, 0};
  return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, RECTL* rect) {
  CoreLock lk(core().mu);
  if (!rect) return FALSE;
  if (hwnd == HWND_DESKTOP) {
    *rect = {0, 0, 1024, 768};
    return TRUE;
  }
  Window* w = core_window(hwnd);
  if (!w) return FALSE;
  *rect = {0, 0, w->cx, w->cy};
  return TRUE;
}

BOOL WinMapWindowPoints(HWND from, HWND to, POINTL* points, LONG count) {
  CoreLock lk(core().mu);
  if (!points || count < 0) return FALSE;
  if ((from != HWND_DESKTOP && !core_window(from)) || (to != HWND_DESKTOP && !core_window(to))) return FALSE;
  POINTL a = screen_origin(from), b = screen_origin(to);
  for (LONG i = 0; i < count; ++i) {
    points[i].x += a.x - b.x;
    points[i].y += a.y - b.y;
  }
  return TRUE;
}

BOOL WinQueryTaskSizePos(HAB, ULONG, SWP* swp) {
  if (!swp) return FALSE;
  // The shell's default: 5/8 of the screen, cascaded from the top-left.
  *swp = {SWP_MOVE | SWP_SIZE, 480, 640, 768 - 480 - 48, 48, 0, 0, 0, 0};
  return TRUE;
}

BOOL WinInvalidateRect(HWND hwnd, const RECTL* rect, BOOL include_children) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  if (!w) return FALSE;
  if (include_children)
    invalidate_tree_locked(w);
  else
    invalidate_locked(w, rect);
  core_notify();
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
    core_notify();
  }
  if (update_rect) *update_rect = clip;
  if (hps) return hps;
  HPS ps = gpi_create_window_ps(hwnd, &clip);
  if (ps) {
    CoreLock lk(core().mu);
    g_paint_ps.insert(ps);
  }
  return ps;
}

BOOL WinEndPaint(HPS hps) {
  {
    CoreLock lk(core().mu);
    if (!g_paint_ps.erase(hps)) return hps ? TRUE : FALSE;
  }
  gpi_destroy_window_ps(hps);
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
  core().mu.lock();
  Window* w = core_window(hwnd);
  if (!w || !view) {
    core().mu.unlock();
    return false;
  }
  view->pixels = w->surface.empty() ? nullptr : w->surface.data();
  view->cx = w->surface.empty() ? 0 : std::min(w->cx, kMaxSurfaceSide);
  view->cy = w->surface.empty() ? 0 : std::min(w->cy, kMaxSurfaceSide);
  return true;
}

void core_unlock_surface(HWND, const RECTL*) {
  // Headless there is no mirror to tell about the changed part.
  core().mu.unlock();
}

HWND WinQueryFocus(HWND) {
  CoreLock lk(core().mu);
  return core_window(core().focus) ? core().focus : 0;
}

BOOL WinSetFocus(HWND, HWND hwnd) {
  CoreLock lk(core().mu);
  if (hwnd && !core_window(hwnd)) return FALSE;
  core().focus = hwnd;
  if (hwnd) core().active = core_top_level(hwnd);
  core_notify();
  return TRUE;
}

HWND WinQueryActiveWindow(HWND) {
  CoreLock lk(core().mu);
  return core_window(core().active) ? core().active : 0;
}

LONG WinQuerySysValue(HWND, LONG index) {
  switch (index) {
    case SV_CXSCREEN: return 1024;
    case SV_CYSCREEN: return 768;
    case SV_CXVSCROLL: return 16;
    case SV_CYHSCROLL: return 16;
    case SV_CYTITLEBAR: return 20;
    case SV_CXSIZEBORDER: return 4;
    case SV_CYSIZEBORDER: return 4;
    case SV_CYMENU: return 20;
    case SV_CXFULLSCREEN: return 1024;
    case SV_CYFULLSCREEN: return 768 - 20;  // a maximised window's client without a menu
    default: return 0;
  }
}

HPOINTER WinQuerySysPointer(HWND, LONG id, BOOL) {
  return id >= SPTR_ARROW && id <= 32 ? static_cast<HPOINTER>(id) : 0;
}

BOOL WinSetPointer(HWND, HPOINTER pointer) {
  CoreLock lk(core().mu);
  core().pointer = static_cast<ULONG>(pointer);
  return TRUE;
}

HPOINTER WinQueryPointer(HWND) {
  CoreLock lk(core().mu);
  return core().pointer;
}

BOOL WinQueryPointerPos(HWND, POINTL* pt) {
  if (!pt) return FALSE;
  *pt = {0, 0};
  return TRUE;
}

HAB WinInitialize(ULONG) { return 1; }
BOOL WinTerminate(HAB) { return TRUE; }

void WinRegisterResources(const ResourceTable* table) {
  CoreLock lk(core().mu);
  core().resources = table;
}

const MenuTemplate* find_menu_template(ULONG id) {
  CoreLock lk(core().mu);
  const ResourceTable* t = core().resources;
  if (!t) return nullptr;
  for (int i = 0; i < t->menu_count; ++i)
    if (t->menus[i].id == id) return &t->menus[i];
  return nullptr;
}

const DialogTemplate* find_dialog_template(ULONG id) {
  CoreLock lk(core().mu);
  const ResourceTable* t = core().resources;
  if (!t) return nullptr;
  for (int i = 0; i < t->dialog_count; ++i)
    if (t->dialogs[i].id == id) return &t->dialogs[i];
  return nullptr;
}
