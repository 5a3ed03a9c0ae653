// The window tree: creation and destruction, parents and owners, positions,
// texts, visibility, enabling and focus; the core's lock and its screen hook.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "core.h"
#include "metrics.h"

namespace {

// Window sizes stay within 0 to 32767, so they fit the 16-bit halves that WM_SIZE carries: -5
// becomes 0 and 40000 becomes 32767.
LONG clamp_size(LONG v) { return v < 0 ? 0 : (v > 32767 ? 32767 : v); }

// Does nothing for a parent without a record, so callers need no special case for the desktop or
// object window.
void unlink_child(HWND parent, HWND child) {
  if (Window* p = core_window(parent)) {
    auto& v = p->children;
    v.erase(std::remove(v.begin(), v.end(), child), v.end());
  }
}

// The front of children is the top of the stacking order, so a newly linked window starts above
// its siblings.
void link_child(HWND parent, HWND child) {
  if (Window* p = core_window(parent)) p->children.insert(p->children.begin(), child);
}

// Adds up the positions along the parents: a child at (10, 20) in a frame at (100, 50) gives (110,
// 70). A handle without a record gives (0, 0), which is what the desktop needs.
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

// Destroys the children first, then sends WM_DESTROY while the window still has its record, then
// removes the record and each reference the core keeps to it. The lock is free during the send
// because the procedure may run on another thread.
void destroy_tree(HWND hwnd) {
  std::vector<HWND> children;
  {
    CoreLock lk(core().mu);
    Window* w = core_window(hwnd);
    if (!w || w->destroying) return;
    // A WM_DESTROY handler that destroys the same window again returns at the test above instead
    // of recursing.
    w->destroying = true;
    // A copy, because each destroyed child unlinks itself from the parent's own list.
    children = w->children;
  }
  for (HWND c : children) destroy_tree(c);
  WinSendMsg(hwnd, WM_DESTROY, MPVOID, MPVOID);
  CoreLock lk(core().mu);
  Core& c = core();
  // Looked up again: the record may have changed or gone while the lock was free.
  Window* w = core_window(hwnd);
  if (!w) return;
  unlink_child(w->parent, hwnd);
  c.timers.erase(std::remove_if(c.timers.begin(), c.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                 c.timers.end());
  if (c.focus == hwnd) c.focus = 0;
  if (c.capture == hwnd) c.capture = 0;
  if (c.active == hwnd) c.active = 0;
  c.message_boxes.erase(std::remove(c.message_boxes.begin(), c.message_boxes.end(), hwnd), c.message_boxes.end());
  // Frees the Window, so w must not be used below this line.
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
  // The senders answered above were not notified singly; this wakes them.
  core_notify();
}

}  // namespace

Core& core() {
  // Never destroyed: detached program threads may still wait on it at exit.
  static Core* c = new Core;
  return *c;
}

namespace {
std::atomic<ScreenHook> g_screen_hook{nullptr};
// Set by any number of changes and consumed at the outermost unlock, so a batch of changes under
// one lock costs a single hook call.
std::atomic<bool> g_screen_pending{false};
}  // namespace

void CoreMutex::lock() {
  auto me = std::this_thread::get_id();
  // Relaxed order is enough: owner_ can equal this thread's id only if this thread stored it, and
  // another thread's value merely leads to the real lock.
  if (owner_.load(std::memory_order_relaxed) == me) {
    ++depth_;
    return;
  }
  m_.lock();
  owner_.store(me, std::memory_order_relaxed);
  // Only the owner touches depth_, so it needs no atomic type.
  depth_ = 1;
}

bool CoreMutex::try_lock() {
  auto me = std::this_thread::get_id();
  if (owner_.load(std::memory_order_relaxed) == me) {
    ++depth_;
    return true;
  }
  if (!m_.try_lock()) return false;
  owner_.store(me, std::memory_order_relaxed);
  depth_ = 1;
  return true;
}

namespace {
// Objects that must not be destroyed under the lock. The list is per thread, so it needs no
// locking itself.
thread_local std::vector<std::shared_ptr<void>> t_release_later;
}  // namespace

void core_release_later(std::shared_ptr<void> p) {
  if (p) t_release_later.push_back(std::move(p));
}

// Only the outermost release frees the mutex; then it drops the kept objects and calls the screen
// hook, both without the lock, so they may enter the core again.
void CoreMutex::unlock() {
  if (--depth_ > 0) return;
  // Cleared before the mutex is released: afterwards the next owner may already have stored its
  // id, and this store would wipe it.
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  m_.unlock();
  if (!t_release_later.empty()) {
    std::vector<std::shared_ptr<void>> drop;
    // Swapped into a local first, so a destructor that takes and releases the lock finds an empty
    // list and does not disturb this one.
    drop.swap(t_release_later);
  }
  ScreenHook hook = g_screen_hook.load();
  // The plain load spares the common case a write; the exchange lets just one thread make the
  // call. Without a hook the flag stays set.
  if (hook && g_screen_pending.load() && g_screen_pending.exchange(false)) hook();
}

void core_set_screen_hook(ScreenHook hook) { g_screen_hook = hook; }
void core_screen_changed() { g_screen_pending = true; }

// Call with the lock held, as it walks the waiters. Only sleepers that asked for changes wake, and
// they test their own condition again.
void core_notify() {
  for (Waiter* w : core().waiters)
    if (w->on_changes) w->cv.notify_one();
  core_screen_changed();
}

Window* core_window(HWND h) {
  auto& m = core().windows;
  auto it = m.find(h);
  return it == m.end() ? nullptr : it->second.get();
}

// Climbs to the last window below the desktop or object window. An unknown handle gives 0.
HWND core_top_level(HWND h) {
  Window* w = core_window(h);
  while (w && w->parent != HWND_DESKTOP && w->parent != HWND_OBJECT && core_window(w->parent))
    w = core_window(w->parent);
  return w ? w->h : 0;
}

// A disabled or hidden ancestor blocks input too, whereas WinIsWindowEnabled looks only at the
// window's own flag.
bool core_input_allowed(HWND h) {
  Window* w = core_window(h);
  if (!w) return false;
  for (; w; w = core_window(w->parent)) {
    if (w->style & WS_DISABLED) return false;
    if (!(w->style & WS_VISIBLE)) return false;
  }
  return true;
}

// Registers and links the window under the lock, then sends WM_CREATE without it. A nonzero answer
// refuses the creation: the window is destroyed again and the caller gets 0.
HWND core_create(HWND parent, const char* cls, PFNWP proc, WindowKind kind, const char* text, ULONG style, LONG x,
                 LONG y, LONG cx, LONG cy, HWND owner, ULONG id) {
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
    // The creating thread handles the window's messages. If it has no queue, posts to the window
    // fail and sends run on the sender's thread.
    w->queue = core_this_queue();
    core_resize_surface(w.get());
    if (kind == WK_CONTROL || kind == WK_SCROLLBAR) w->ctl = std::make_unique<ControlState>();
    c.windows[h] = std::move(w);
    link_child(parent, h);
  }
  if (WinSendMsg(h, WM_CREATE, MPVOID, MPVOID) != nullptr) {
    WinDestroyWindow(h);
    return 0;
  }
  CoreLock lk(core().mu);
  // Searched again, since the WM_CREATE handler may have destroyed the window.
  if (Window* w = core_window(h); w && (w->style & WS_VISIBLE)) core_invalidate_locked(w, nullptr);
  core_notify();
  return h;
}

BOOL WinRegisterClass(HAB, PCSZ class_name, PFNWP proc, ULONG, ULONG) {
  if (!class_name || !proc) return FALSE;
  CoreLock lk(core().mu);
  // Registering a name again replaces the procedure for later windows; existing ones keep the copy
  // made at creation.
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
  // New windows start on top, so only HWND_BOTTOM needs a move; other values of insert_behind have
  // no effect here.
  if (h && insert_behind == HWND_BOTTOM) WinSetWindowPos(h, HWND_BOTTOM, 0, 0, 0, 0, SWP_ZORDER);
  return h;
}

BOOL WinDestroyWindow(HWND hwnd) {
  HWND give_back = 0;
  {
    CoreLock lk(core().mu);
    Window* w = core_window(hwnd);
    if (!w) return FALSE;
    // A dialog that has the focus hands it back to the window it took it from.
    if (w->dlg && w->dlg->return_focus != hwnd) {
      // Climbs from the focus window to see whether it lies inside the dialog. This must happen
      // before destroy_tree, which removes both the parent links and the dialog's return_focus.
      for (Window* f = core_window(core().focus); f; f = core_window(f->parent))
        if (f->h == hwnd) give_back = w->dlg->return_focus;
    }
  }
  destroy_tree(hwnd);
  if (give_back) {
    CoreLock lk(core().mu);
    core_return_focus_locked(give_back);
  }
  return TRUE;
}

void core_return_focus_locked(HWND to) {
  // Leaves the focus alone if a live window holds it by now, for instance one that a WM_DESTROY
  // handler chose.
  if (core_window(core().focus) || !core_window(to)) return;
  core().focus = to;
  core().active = core_top_level(to);
  core_notify();
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CLOSE: {
      CoreLock lk(core().mu);
      Window* w = core_window(hwnd);
      if (w && w->queue) {
        // The default close ends the message loop rather than the window: WM_QUIT makes WinGetMsg
        // return FALSE, and destroying the window stays with the program.
        w->queue->posted.push_back(QMSG{0, WM_QUIT, MPVOID, MPVOID, core_now(), {0, 0}, 0});
        core_wake_queue(w->queue);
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
        // Closing is posted to the window itself, so its own procedure can answer WM_CLOSE first;
        // the size commands act on the top-level window.
        case SC_CLOSE: WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID); break;
        case SC_MINIMIZE: WinSetWindowPos(top, 0, 0, 0, 0, 0, SWP_MINIMIZE); break;
        case SC_MAXIMIZE: WinSetWindowPos(top, 0, 0, 0, 0, 0, SWP_MAXIMIZE); break;
        case SC_RESTORE: WinSetWindowPos(top, 0, 0, 0, 0, 0, SWP_RESTORE); break;
        default: break;
      }
      return nullptr;
    }
    case WM_PAINT: {
      CoreLock lk(core().mu);
      // Counts as painted. With the flag left set, retrieve would generate WM_PAINT again without
      // end.
      if (Window* w = core_window(hwnd)) w->invalid = false;
      return nullptr;
    }
    case WM_CHAR:
      // A frame's client scrolls with the keys its scroll bars would take.
      return MRFROMLONG(frame_client_key(hwnd, mp1, mp2) ? 1 : 0);
    case WM_DRV_WHEEL:
      frame_client_wheel(hwnd, static_cast<SHORT>(SHORT1FROMMP(mp1)), LONGFROMMP(mp2) != 0);
      return nullptr;
    case WM_DRV_MOVESIZE: {
      // The user moved or sized the window on the screen (frames, dialogs).
      LONG x = static_cast<SHORT>(SHORT1FROMMP(mp1)), y = static_cast<SHORT>(SHORT2FROMMP(mp1));
      LONG cx = SHORT1FROMMP(mp2), cy = SHORT2FROMMP(mp2);
      WinSetWindowPos(hwnd, 0, x, y, cx, cy, SWP_MOVE | SWP_SIZE);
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
    default: (void)mp2; return nullptr;
  }
}

// Children are listed from top to bottom, so QW_NEXT goes down the stack and QW_PREV goes up.
// Siblings are found through the parent's record, and without one the answer is 0.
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
  // These two parents keep no list of children, so all windows are searched. Under a normal parent
  // only direct children count, and the topmost wins when ids repeat.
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
  // Returning early keeps the window's place in the stack, which linking again would move to the
  // top.
  if (w->parent == parent) return TRUE;
  unlink_child(w->parent, hwnd);
  // The position is not converted: x and y now count from the new parent's origin.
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
  core_screen_changed();  // the screen keeps an owned window over its owner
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
  if (enable) w->style &= ~WS_DISABLED;
  else w->style |= WS_DISABLED;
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
    // Text set by the program obeys the field's limit too: with a limit of 8, ten characters are
    // cut to the first eight.
    if (w->ctl && w->ctl->kind == CTL_ENTRYFIELD && t.size() > w->ctl->text_limit) t.resize(w->ctl->text_limit);
    bool changed = t != w->text;
    w->text = t;
    // The title bar child holds its own copy of the frame's text, which must follow each change.
    if (w->kind == WK_FRAME)
      if (Window* tb = core_window(WinWindowFromID(hwnd, FID_TITLEBAR))) tb->text = w->text;
    // Notifies only on a real change, so an owner that writes the same text back from its
    // EN_CHANGE handler does not start an endless exchange.
    if (w->ctl && w->ctl->kind == CTL_ENTRYFIELD && changed) {
      w->ctl->changed = true;
      notify_owner = w->owner;
      id = w->id;
    }
    if (w->style & WS_VISIBLE) core_invalidate_locked(w, nullptr);
    core_notify();
  }
  // Sent after the lock is released, since the owner's procedure may call the core or run on
  // another thread.
  if (notify_owner) WinSendMsg(notify_owner, WM_CONTROL, MPFROM2SHORT(id, EN_CHANGE), MPFROMHWND(hwnd));
  return TRUE;
}

LONG WinQueryWindowText(HWND hwnd, LONG buffer_size, PSZ buffer) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  if (!w || !buffer || buffer_size <= 0) return 0;
  // Reserves one byte for the terminator: "Hello" into a buffer of 4 stores "Hel" and returns 3.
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

// Applies the flags under one lock in a fixed order: minimize, maximize or restore, then move,
// size, stacking, visibility and activation. The messages follow after the unlock, WM_MINMAXFRAME
// before WM_SIZE, so handlers see the finished state.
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
      // The restore rectangle is saved only from the normal state. Minimizing a maximized window
      // thus keeps the rectangle from before it was maximized.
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
      ScreenMetrics sm = metrics_get();
      w->x = 0, w->y = 0, w->cx = sm.screen_cx, w->cy = sm.screen_cy;
      minmax = true;
    } else if ((fl & SWP_RESTORE) && (w->minimized || w->maximized)) {
      // Minimizing sets only a flag and leaves the rectangle alone, so coordinates need putting
      // back only after maximizing. Both flags are cleared, so a window minimized while maximized
      // returns straight to its normal size.
      if (w->maximized) {
        w->x = w->restore_x, w->y = w->restore_y, w->cx = w->restore_cx, w->cy = w->restore_cy;
      }
      w->minimized = w->maximized = false;
      minmax = true;
      core_invalidate_tree_locked(w);
    }
    if (fl & SWP_MOVE) w->x = x, w->y = y;
    if (fl & SWP_SIZE) {
      // A frame keeps its whole menu bar in view.
      if (is_frame) cx = std::max(cx, frame_min_cx_locked(w));
      w->cx = clamp_size(cx), w->cy = clamp_size(cy);
    }
    // Compares with the size at entry, so maximizing, restoring and SWP_SIZE share this path, and
    // a plain move causes no new surface and no WM_SIZE.
    if (w->cx != old_cx || w->cy != old_cy) {
      sized = true;
      new_cx = w->cx;
      new_cy = w->cy;
      core_resize_surface(w);
      core_invalidate_locked(w, nullptr);
    }
    if (fl & SWP_ZORDER) {
      if (Window* p = core_window(w->parent)) {
        auto& v = p->children;
        // Removed before the new place is sought. With children A, B, C, putting A behind B first
        // leaves B, C and then gives B, A, C. An unknown sibling puts the window on top.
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
      // The whole tree is marked, since none of its windows could receive WM_PAINT while this
      // ancestor was hidden.
      core_invalidate_tree_locked(w);
      shown = true;
    }
    if ((fl & SWP_HIDE) && (w->style & WS_VISIBLE)) w->style &= ~WS_VISIBLE;
    if (fl & SWP_ACTIVATE) c.active = core_top_level(hwnd);
    if (minmax) {
      // SWP lists cy before cx and y before x, so the order of these values matters.
      swp = {fl & (SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE), w->cy, w->cx, w->y, w->x, 0, hwnd, 0, 0};
      // A frame's client hears of the change in the frame's place; a frame without a client gets
      // the message itself.
      minmax_target = is_frame ? WinWindowFromID(hwnd, FID_CLIENT) : hwnd;
      if (!minmax_target) minmax_target = hwnd;
    }
    core_notify();
  }
  (void)shown;
  // Passing the address of a local is fine because WinSendMsg returns only after the message has
  // been answered.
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
  // Both flags can be reported together, for a window that was minimized while maximized.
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
    ScreenMetrics sm = metrics_get();
    *rect = {0, 0, sm.screen_cx, sm.screen_cy};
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
  // Goes through screen coordinates: the point (5, 5) in a window at (100, 50) becomes (105, 55)
  // on the desktop.
  POINTL a = screen_origin(from), b = screen_origin(to);
  for (LONG i = 0; i < count; ++i) {
    points[i].x += a.x - b.x;
    points[i].y += a.y - b.y;
  }
  return TRUE;
}


HWND WinQueryFocus(HWND) {
  CoreLock lk(core().mu);
  // A stored handle whose window is gone is reported as no focus.
  return core_window(core().focus) ? core().focus : 0;
}

// Changes focus and active window under the lock, and afterwards tells the owners of the entry
// fields involved, the loser before the gainer. With `to` 0 the focus is cleared and the active
// window stays.
void core_move_focus(HWND to, HWND only_from) {
  struct Notice {
    HWND owner = 0, field = 0;
    ULONG id = 0;
  } lost, gained;
  // Must run under the lock. It copies what the message needs, since the field may be gone by the
  // time it is sent; for other windows the owner stays 0 and nothing is sent.
  auto entry_notice = [](HWND h) {
    Notice n;
    Window* w = core_window(h);
    if (w && w->ctl && w->ctl->kind == CTL_ENTRYFIELD) n = {w->owner, h, w->id};
    return n;
  };
  {
    CoreLock lk(core().mu);
    if (to && !core_window(to)) return;
    HWND from = core_window(core().focus) ? core().focus : 0;
    // Tested under the same lock as the change, so a focus that has meanwhile moved elsewhere is
    // not taken away.
    if (only_from && from != only_from) return;
    core().focus = to;
    if (to) core().active = core_top_level(to);
    core_notify();
    // Setting the focus where it already is still refreshes the active window but sends no
    // notices.
    if (from == to) return;
    lost = entry_notice(from);
    gained = entry_notice(to);
  }
  if (lost.owner) WinSendMsg(lost.owner, WM_CONTROL, MPFROM2SHORT(lost.id, EN_KILLFOCUS), MPFROMHWND(lost.field));
  if (gained.owner)
    WinSendMsg(gained.owner, WM_CONTROL, MPFROM2SHORT(gained.id, EN_SETFOCUS), MPFROMHWND(gained.field));
}

BOOL WinSetFocus(HWND, HWND hwnd) {
  {
    CoreLock lk(core().mu);
    // Checked here only for the return value; core_move_focus checks again, since the lock is free
    // in between.
    if (hwnd && !core_window(hwnd)) return FALSE;
  }
  core_move_focus(hwnd);
  return TRUE;
}

HWND WinQueryActiveWindow(HWND) {
  CoreLock lk(core().mu);
  return core_window(core().active) ? core().active : 0;
}


HAB WinInitialize(ULONG) { return 1; }
BOOL WinTerminate(HAB) { return TRUE; }

void WinRegisterResources(const ResourceTable* table) {
  CoreLock lk(core().mu);
  // Only the pointer is kept, and the find functions return pointers into the table, so it must
  // stay alive and unchanged while the program uses its resources.
  core().resources = table;
}

// Gives null when no table is registered or the id is unknown; the first entry wins if an id
// appears twice.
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

const HelpTableTemplate* find_help_table(ULONG id) {
  CoreLock lk(core().mu);
  const ResourceTable* t = core().resources;
  // Help tables are optional: a ResourceTable that leaves them out has a null pointer here.
  if (!t || !t->help_tables) return nullptr;
  for (int i = 0; i < t->help_table_count; ++i)
    if (t->help_tables[i].id == id) return &t->help_tables[i];
  return nullptr;
}

const HelpSubTableTemplate* find_help_subtable(ULONG id) {
  CoreLock lk(core().mu);
  const ResourceTable* t = core().resources;
  if (!t || !t->help_subtables) return nullptr;
  for (int i = 0; i < t->help_subtable_count; ++i)
    if (t->help_subtables[i].id == id) return &t->help_subtables[i];
  return nullptr;
}
