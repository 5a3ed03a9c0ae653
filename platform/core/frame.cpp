// The standard frame window: title bar, menu bar from a menu resource,
// scroll bars and the client, their layout, and the menu and scroll-bar
// controls.
#include <algorithm>
#include <map>

#include "core.h"
#include "help.h"
#include "metrics.h"

namespace {

// The item the user last highlighted in each menu bar while a menu was open
// (WM_MENUSELECT), for F1; guarded by the core's lock.
std::map<HWND, USHORT> g_highlighted;

// Highlights `id` as the user moving onto it: WM_MENUSELECT to the client.
void highlight_item(HWND menu, HWND client, USHORT id) {
  {
    // The lock covers the map alone and is let go before the send, so the client's procedure runs
    // outside this scope.
    CoreLock lk(core().mu);
    g_highlighted[menu] = id;
  }
  if (client) WinSendMsg(client, WM_MENUSELECT, MPFROM2SHORT(id, FALSE), MPFROMHWND(menu));
}

// F1 in the menu: the help instance of the frame shows the item's panel.
void help_key(HWND menu, USHORT id) {
  HWND frame;
  {
    CoreLock lk(core().mu);
    Window* m = core_window(menu);
    if (!m) return;
    frame = m->parent;
    // An id of 0 asks for the item last highlighted in this menu, and it stays 0 if there is none.
    if (!id) {
      auto it = g_highlighted.find(menu);
      id = it == g_highlighted.end() ? 0 : it->second;
    }
  }
  help_for_item(frame, id);
}

// Thickness in pixels of each part around the client; 0 where the part is absent.
struct FrameMetrics {
  LONG border, title, menu, vscroll, hscroll;
};

// What surrounds the client, from the frame's flags and attached children.
FrameMetrics metrics_locked(Window* f) {
  // The border comes from the flags, but the other parts count only while a child with that id is
  // in the frame's list. A bar that is detached thus gives its space to the client. The caller
  // holds core().mu.
  FrameMetrics m{0, 0, 0, 0, 0};
  if (f->frame_flags & (FCF_SIZEBORDER | FCF_DLGBORDER | FCF_BORDER))
    m.border = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  auto attached = [&](ULONG id) {
    for (HWND c : f->children)
      if (Window* w = core_window(c); w && w->id == id) return true;
    return false;
  };
  if (attached(FID_TITLEBAR)) m.title = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  if (attached(FID_MENU)) m.menu = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
  if (attached(FID_VERTSCROLL)) m.vscroll = WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL);
  if (attached(FID_HORZSCROLL)) m.hscroll = WinQuerySysValue(HWND_DESKTOP, SV_CYHSCROLL);
  return m;
}

// The origin is at the bottom left. With border 4, title and menu 20 each, both scroll bars 16 and
// a frame of 400 by 300, the client is 4, 20, 380, 256 as left, bottom, right, top. A frame too
// small for its parts gives an empty rectangle, not an inverted one.
RECTL client_rect(const FrameMetrics& m, LONG cx, LONG cy) {
  RECTL r{m.border, m.border + m.hscroll, cx - m.border - m.vscroll, cy - m.border - m.title - m.menu};
  if (r.xRight < r.xLeft) r.xRight = r.xLeft;
  if (r.yTop < r.yBottom) r.yTop = r.yBottom;
  return r;
}

// Copies the template into the window's own items, so attributes can change per window. Levels
// deeper than 4, counted from 0, are dropped, and separators are disabled and lose their text.
void build_menu(std::vector<MenuItem>& out, const MenuItemTemplate* items, int count, int depth) {
  if (!items || count <= 0 || depth > 4) return;
  for (int i = 0; i < count; ++i) {
    const MenuItemTemplate& t = items[i];
    MenuItem m;
    m.id = t.id;
    m.text = (t.style & MIS_SEPARATOR) || !t.text ? "" : t.text;
    m.style = t.style;
    m.attr = t.attributes;
    if (t.style & MIS_SEPARATOR) m.attr |= MIA_DISABLED;
    build_menu(m.sub, t.submenu, t.submenu_count, depth + 1);
    out.push_back(std::move(m));
  }
}

// Searches depth first and returns the first match, passing over separators. The pointer goes into
// the vector, so it holds only while the caller keeps the lock and the menu isn't rebuilt.
MenuItem* find_item(std::vector<MenuItem>& items, USHORT id, bool include_sub) {
  for (MenuItem& m : items) {
    if (m.id == id && !(m.style & MIS_SEPARATOR)) return &m;
    if (include_sub)
      if (MenuItem* s = find_item(m.sub, id, true)) return s;
  }
  return nullptr;
}

// The top-level item whose drop-down holds `id`.
MenuItem* find_dropdown(std::vector<MenuItem>& items, USHORT id) {
  // Looks below each top-level item, not at the item itself, so the id of a plain menu-bar item
  // normally yields null and the callers use the id itself.
  for (MenuItem& m : items)
    if (!m.sub.empty() && find_item(m.sub, id, true)) return &m;
  return nullptr;
}

// Needs the lock held. If the frame has no FID_CLIENT child, the menu's owner gets the messages
// instead.
HWND frame_client_of(HWND menu) {
  Window* m = core_window(menu);
  if (!m) return 0;
  HWND frame = m->parent;
  if (Window* f = core_window(frame)) {
    for (HWND c : f->children)
      if (Window* w = core_window(c); w && w->id == FID_CLIENT) return c;
  }
  return m->owner;
}

// The child starts with no size; frame_layout gives it its place by its id.
HWND add_child(HWND frame, WindowKind kind, PFNWP proc, ULONG id, const char* text) {
  return core_create(frame, "", proc, kind, text, WS_VISIBLE, 0, 0, 0, 0, frame, id);
}

}  // namespace

// Works in two steps: the places are worked out under the lock, then the windows are moved without
// it, since WinSetWindowPos may change the windows being walked. Children with other ids, such as
// FID_SYSMENU, are not placed.
void frame_layout(HWND frame) {
  struct Place {
    HWND h;
    RECTL r;
  };
  std::vector<Place> places;
  {
    CoreLock lk(core().mu);
    Window* f = core_window(frame);
    if (!f) return;
    FrameMetrics m = metrics_locked(f);
    RECTL c = client_rect(m, f->cx, f->cy);
    for (HWND h : f->children) {
      Window* w = core_window(h);
      if (!w) continue;
      switch (w->id) {
        case FID_TITLEBAR:
          places.push_back({h, {m.border, f->cy - m.border - m.title, f->cx - m.border, f->cy - m.border}});
          break;
        // The menu sits directly on the client's top edge and ends where the title bar begins,
        // which is how client_rect left room for it.
        case FID_MENU: places.push_back({h, {m.border, c.yTop, f->cx - m.border, c.yTop + m.menu}}); break;
        case FID_VERTSCROLL: places.push_back({h, {c.xRight, c.yBottom, c.xRight + m.vscroll, c.yTop}}); break;
        case FID_HORZSCROLL: places.push_back({h, {c.xLeft, m.border, c.xRight, m.border + m.hscroll}}); break;
        case FID_CLIENT: places.push_back({h, c}); break;
        default: break;
      }
    }
  }
  for (const Place& p : places)
    WinSetWindowPos(p.h, 0, p.r.xLeft, p.r.yBottom, p.r.xRight - p.r.xLeft, p.r.yTop - p.r.yBottom,
                    SWP_MOVE | SWP_SIZE);
}

// The width at which all menu-bar items fit on one line, or 0 if the window is no frame or has no
// filled menu. With a bar pad of 10, an item pad of 16, texts 30 and 40 wide and a border of 4 it
// is 10 + 46 + 56 + 8 = 120.
LONG frame_min_cx_locked(Window* f) {
  if (!f || f->kind != WK_FRAME) return 0;
  for (HWND c : f->children) {
    Window* m = core_window(c);
    if (!m || m->id != FID_MENU || m->menu.empty()) continue;
    ScreenMetrics sm = metrics_get();
    LONG cx = sm.menu_bar_pad;
    for (const MenuItem& item : m->menu)
      if (!(item.style & MIS_SEPARATOR)) cx += metrics_text_cx(sm, item.text) + sm.menu_item_pad;
    return cx + 2 * metrics_locked(f).border;
  }
  return 0;
}

namespace {

// The frame's scroll bar beside `client` while it is attached (a hidden bar
// scrolls nothing), with its range, position and visible extent.
struct BarState {
  bool client = false;  // the window is a frame's client
  HWND bar = 0;
  SHORT first = 0, last = 0, pos = 0, visible = 0;
};

// Copies the values out under the lock, so callers can send messages afterwards without it. The
// result tells apart a window that is no frame client (client false) from a client without that
// bar (bar 0).
BarState attached_bar(HWND client, ULONG id) {
  CoreLock lk(core().mu);
  BarState b;
  Window* c = core_window(client);
  if (!c || c->id != FID_CLIENT) return b;
  Window* f = core_window(c->parent);
  if (!f || f->kind != WK_FRAME) return b;
  b.client = true;
  for (HWND h : f->children) {
    Window* w = core_window(h);
    if (!w || w->id != id || !w->ctl) continue;
    b.bar = h;
    // The range may be set backwards; ordering the ends here lets callers clamp with first as the
    // lower bound.
    b.first = std::min(w->ctl->sb_first, w->ctl->sb_last);
    b.last = std::max(w->ctl->sb_first, w->ctl->sb_last);
    b.pos = w->ctl->sb_pos;
    b.visible = w->ctl->sb_visible;
  }
  return b;
}

// Each step is a full scroll action, so it is closed with SB_ENDSCROLL, as a client that waits for
// the end of a drag expects.
void send_scroll(HWND client, ULONG id, USHORT command, SHORT pos) {
  ULONG msg = id == FID_VERTSCROLL ? WM_VSCROLL : WM_HSCROLL;
  WinSendMsg(client, msg, MPFROMSHORT(id), MPFROM2SHORT(pos, command));
  WinSendMsg(client, msg, MPFROMSHORT(id), MPFROM2SHORT(0, SB_ENDSCROLL));
}

}  // namespace

// Turns a navigation key into a scroll message and returns true if the key is used up. Key
// releases, Alt combinations and character-only events are left to the caller.
bool frame_client_key(HWND client, MPARAM mp1, MPARAM mp2) {
  const USHORT flags = SHORT1FROMMP(mp1);
  if (!(flags & KC_VIRTUALKEY) || (flags & (KC_KEYUP | KC_ALT))) return false;
  const bool ctrl = (flags & KC_CTRL) != 0;
  ULONG id = FID_VERTSCROLL;
  USHORT command = 0;
  bool to_first = false, to_last = false;
  switch (SHORT2FROMMP(mp2)) {
    case VK_UP: command = SB_LINEUP; break;
    case VK_DOWN: command = SB_LINEDOWN; break;
    case VK_LEFT: id = FID_HORZSCROLL, command = SB_LINELEFT; break;
    case VK_RIGHT: id = FID_HORZSCROLL, command = SB_LINERIGHT; break;
    case VK_PAGEUP: command = SB_PAGEUP; break;
    case VK_PAGEDOWN: command = SB_PAGEDOWN; break;
    case VK_HOME: to_first = true; break;
    case VK_END: to_last = true; break;
    default: return false;
  }
  // Home and End go to the top and bottom, with Ctrl to the left and right ends.
  if ((to_first || to_last) && ctrl) id = FID_HORZSCROLL;
  BarState b = attached_bar(client, id);
  // False here lets a window that isn't a frame's client treat the key its own way.
  if (!b.client) return false;
  if (!b.bar) return true;  // a scroll key with nothing to scroll
  // Home and End carry the target position; line and page commands carry 0, and the client works
  // out the distance itself.
  if (to_first || to_last) send_scroll(client, id, SB_SLIDERPOSITION, to_first ? b.first : b.last);
  else send_scroll(client, id, command, 0);
  return true;
}

bool frame_client_wheel(HWND client, LONG rotation, bool sideways) {
  const ULONG id = sideways ? FID_HORZSCROLL : FID_VERTSCROLL;
  BarState b = attached_bar(client, id);
  // Without a bar the wheel is left to the caller; a bar with no rotation counts as handled.
  if (!b.bar || rotation == 0) return b.bar != 0;
  // A tenth of the window per notch (120 units), away from the user scrolls up.
  LONG step = std::max<LONG>(b.visible / 10, 1);
  // With 50 visible the step is 5, so one notch of 120 gives -5 and a turn of -48 gives 2.
  LONG move = -rotation * step / 120;
  // A small turn that the division rounds to 0 still moves by one: 30 with a step of 1 gives -1.
  if (move == 0) move = rotation > 0 ? -1 : 1;
  LONG pos = std::clamp<LONG>(b.pos + move, b.first, b.last);
  // At the end of the range nothing is sent, but the turn still counts as handled.
  if (pos != b.pos) send_scroll(client, id, SB_SLIDERPOSITION, static_cast<SHORT>(pos));
  return true;
}

MRESULT frame_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_UPDATEFRAME: frame_layout(hwnd); return MRFROMLONG(1);
    case WM_DRV_SETPOS:
      // mp1 and mp2 are the new width and height; with SWP_SIZE alone the zero position is not
      // applied.
      WinSetWindowPos(hwnd, 0, 0, 0, static_cast<LONG>(LONGFROMMP(mp1)), static_cast<LONG>(LONGFROMMP(mp2)),
                      SWP_SIZE);
      return nullptr;
    case WM_SYSCOMMAND:
      if (SHORT1FROMMP(mp1) == SC_CLOSE) {
        HWND client = WinWindowFromID(hwnd, FID_CLIENT);
        // Posted, not sent, so the close is handled after the current message. The client decides
        // on it; a frame without one gets it itself.
        WinPostMsg(client ? client : hwnd, WM_CLOSE, MPVOID, MPVOID);
        return nullptr;
      }
      break;
    case WM_INITMENU:
    case WM_MENUEND:
    case WM_COMMAND:
    case WM_CONTROL:
    case WM_HSCROLL:
    case WM_VSCROLL:
      // The frame hands what its controls report to the client.
      if (HWND client = WinWindowFromID(hwnd, FID_CLIENT)) return WinSendMsg(client, msg, mp1, mp2);
      return nullptr;
    default: break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT menu_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case MM_SETITEMATTR: {
      CoreLock lk(core().mu);
      Window* w = core_window(hwnd);
      // A nonzero upper half of mp1 extends the search into the submenus.
      MenuItem* m = w ? find_item(w->menu, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0) : nullptr;
      if (!m) return MRFROMLONG(0);
      USHORT mask = SHORT1FROMMP(mp2), data = SHORT2FROMMP(mp2);
      // Only bits in the mask change: attributes 0x6000 with mask 0x2000 and data 0 become 0x4000.
      ULONG attr = (m->attr & ~static_cast<ULONG>(mask)) | (data & mask);
      if (attr != m->attr) {
        m->attr = attr;
        core_notify();  // an open drop-down shows it at once
      }
      return MRFROMLONG(1);
    }
    case MM_QUERYITEMATTR: {
      CoreLock lk(core().mu);
      Window* w = core_window(hwnd);
      MenuItem* m = w ? find_item(w->menu, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0) : nullptr;
      if (!m) return MRFROMLONG(0);
      return MRFROMSHORT(static_cast<USHORT>(m->attr & SHORT1FROMMP(mp2)));
    }
    case MM_QUERYITEMCOUNT: {
      CoreLock lk(core().mu);
      Window* w = core_window(hwnd);
      // Counts the top level only, separators included, which matches the positions
      // MM_ITEMIDFROMPOSITION accepts.
      return MRFROMSHORT(w ? static_cast<USHORT>(w->menu.size()) : 0);
    }
    case MM_ITEMIDFROMPOSITION: {
      CoreLock lk(core().mu);
      Window* w = core_window(hwnd);
      SHORT pos = static_cast<SHORT>(SHORT1FROMMP(mp1));
      if (!w || pos < 0 || static_cast<size_t>(pos) >= w->menu.size()) return MRFROMSHORT(MIT_ERROR);
      return MRFROMSHORT(w->menu[static_cast<size_t>(pos)].id);
    }
    case WM_DRV_MENUSELECT: {
      HWND client;
      {
        CoreLock lk(core().mu);
        client = frame_client_of(hwnd);
      }
      highlight_item(hwnd, client, SHORT1FROMMP(mp1));
      return nullptr;
    }
    case WM_DRV_HELPKEY: help_key(hwnd, SHORT1FROMMP(mp1)); return nullptr;
    case WM_DRV_MENUOPEN:
    case WM_DRV_MENUCLOSE: {
      // A drop-down opened or closed on the screen; the drop-down's own item
      // is highlighted while it is open.
      HWND client;
      {
        CoreLock lk(core().mu);
        client = frame_client_of(hwnd);
        // Recorded before WM_INITMENU goes out, so F1 has an item to look up even before the user
        // moves the highlight.
        if (msg == WM_DRV_MENUOPEN) g_highlighted[hwnd] = SHORT1FROMMP(mp1);
        else g_highlighted.erase(hwnd);
      }
      if (client)
        WinSendMsg(client, msg == WM_DRV_MENUOPEN ? WM_INITMENU : WM_MENUEND, MPFROMSHORT(SHORT1FROMMP(mp1)),
                   MPFROMHWND(hwnd));
      return nullptr;
    }
    // Plays a whole menu visit for one request: WM_INITMENU, the choice or the help, then
    // WM_MENUEND. The results go into the request, and done is set on every path that has a
    // request, so the one waiting for it is released.
    case WM_DRV_MENU: {
      auto* req = static_cast<DrvMenuRequest*>(PVOIDFROMMP(mp1));
      if (!req) return nullptr;
      HWND client;
      USHORT dropdown_id = 0;
      bool known;
      {
        CoreLock lk(core().mu);
        Window* w = core_window(hwnd);
        client = frame_client_of(hwnd);
        MenuItem* item = w ? find_item(w->menu, req->id, true) : nullptr;
        MenuItem* drop = w ? find_dropdown(w->menu, req->id) : nullptr;
        // F1 is pressed on any item, a menu-bar item with its drop-down included.
        known = item != nullptr && (item->sub.empty() || req->help);
        // WM_INITMENU and WM_MENUEND name the drop-down that holds the item; a top-level item
        // stands for itself.
        dropdown_id = drop ? drop->id : req->id;
      }
      // An unknown item, an item that just opens a drop-down, or a window that may not take input
      // ends the request before the client hears of it.
      if (!known || !core_input_allowed(hwnd)) {
        CoreLock lk(core().mu);
        req->done = 1;
        core_notify();
        return nullptr;
      }
      WinSendMsg(client, WM_INITMENU, MPFROMSHORT(dropdown_id), MPFROMHWND(hwnd));
      ULONG attr = 0;
      {
        // Read after WM_INITMENU because the client may enable or disable items while handling it.
        // The item is looked up again since the earlier pointer was only good under the earlier
        // lock.
        CoreLock lk(core().mu);
        Window* w = core_window(hwnd);
        if (MenuItem* item = w ? find_item(w->menu, req->id, true) : nullptr) attr = item->attr;
      }
      bool chosen = req->choose && !req->help && !(attr & MIA_DISABLED);
      // Posted, so the command waits in the queue while WM_MENUEND is sent below.
      if (chosen) WinPostMsg(client, WM_COMMAND, MPFROMSHORT(req->id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
      if (req->help) {
        highlight_item(hwnd, client, req->id);
        // The 0 makes help_key use the item highlighted on the line before.
        help_key(hwnd, 0);
      }
      {
        CoreLock lk(core().mu);
        g_highlighted.erase(hwnd);
      }
      WinSendMsg(client, WM_MENUEND, MPFROMSHORT(dropdown_id), MPFROMHWND(hwnd));
      CoreLock lk(core().mu);
      // The results are written before done under the same lock, so a waiter that sees done also
      // sees them.
      req->attr = attr;
      req->chosen = chosen;
      req->done = 1;
      core_notify();
      return nullptr;
    }
    default: break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT scrollbar_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  ControlState* s = w ? w->ctl.get() : nullptr;
  if (!s) return nullptr;
  core_screen_changed();  // range, position or thumb size: shown once the lock is released
  // Orders the two ends first, because std::clamp needs its lower bound below the upper one and a
  // range may be given backwards.
  auto clamp_pos = [&](SHORT p) {
    return std::clamp<SHORT>(p, std::min(s->sb_first, s->sb_last), std::max(s->sb_first, s->sb_last));
  };
  switch (msg) {
    case SBM_SETSCROLLBAR:
      s->sb_first = static_cast<SHORT>(SHORT1FROMMP(mp2));
      s->sb_last = static_cast<SHORT>(SHORT2FROMMP(mp2));
      // The range must be stored first, since clamp_pos reads it: position 150 with a new range of
      // 0 to 100 becomes 100.
      s->sb_pos = clamp_pos(static_cast<SHORT>(SHORT1FROMMP(mp1)));
      return MRFROMLONG(1);
    case SBM_SETPOS: s->sb_pos = clamp_pos(static_cast<SHORT>(SHORT1FROMMP(mp1))); return MRFROMLONG(1);
    case SBM_QUERYPOS: return MRFROMSHORT(s->sb_pos);
    case SBM_QUERYRANGE: return MPFROM2SHORT(s->sb_first, s->sb_last);
    case SBM_SETTHUMBSIZE:
      // The visible extent also sets the wheel step in frame_client_wheel.
      s->sb_visible = static_cast<SHORT>(SHORT1FROMMP(mp1));
      s->sb_total = static_cast<SHORT>(SHORT2FROMMP(mp1));
      return MRFROMLONG(1);
    default: break;
  }
  // Released first so that the default procedure runs without this lock.
  lk.unlock();
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Builds the frame hidden, adds its controls, lays them out, creates the client at its final size
// and only then shows the whole. Returns 0 if the client class or the menu template is unknown, or
// if a window can't be created.
HWND WinCreateStdWindow(HWND parent, ULONG style, ULONG* frame_flags, PCSZ client_class, PCSZ title,
                        ULONG client_style, HMODULE, ULONG id, HWND* client_out) {
  ULONG flags = frame_flags ? *frame_flags : 0;
  PFNWP client_proc = nullptr;
  const MenuTemplate* menu = nullptr;
  if (client_class && *client_class) {
    CoreLock lk(core().mu);
    auto it = core().classes.find(client_class);
    // Class and menu are checked before the frame exists, so these failures leave nothing to
    // destroy.
    if (it == core().classes.end()) return 0;
    client_proc = it->second;
  }
  if (flags & FCF_MENU) {
    menu = find_menu_template(id);
    if (!menu) return 0;
  }
  SWP pos{0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (flags & FCF_SHELLPOSITION) WinQueryTaskSizePos(0, 0, &pos);
  // WS_VISIBLE is held back here and acted on at the end, so the frame doesn't appear half built.
  HWND frame = core_create(parent, "#frame", frame_proc, WK_FRAME, title, style & ~WS_VISIBLE, pos.x, pos.y,
                           pos.cx, pos.cy, 0, id);
  if (!frame) return 0;
  {
    CoreLock lk(core().mu);
    core_window(frame)->frame_flags = flags;
  }
  if (flags & FCF_TITLEBAR) add_child(frame, WK_TITLEBAR, nullptr, FID_TITLEBAR, title);
  if (flags & FCF_SYSMENU) add_child(frame, WK_GENERIC, nullptr, FID_SYSMENU, "");
  if (flags & (FCF_MINBUTTON | FCF_MAXBUTTON)) add_child(frame, WK_GENERIC, nullptr, FID_MINMAX, "");
  if (menu) {
    HWND m = add_child(frame, WK_MENU, menu_proc, FID_MENU, "");
    CoreLock lk(core().mu);
    if (Window* w = core_window(m)) build_menu(w->menu, menu->items, menu->count, 0);
  }
  for (ULONG fid : {ULONG{FID_VERTSCROLL}, ULONG{FID_HORZSCROLL}}) {
    if (!(flags & (fid == FID_VERTSCROLL ? FCF_VERTSCROLL : FCF_HORZSCROLL))) continue;
    HWND sb = add_child(frame, WK_SCROLLBAR, scrollbar_proc, fid, "");
    CoreLock lk(core().mu);
    if (Window* w = core_window(sb)) w->ctl->kind = CTL_SCROLLBAR;
  }
  // Must follow the controls, whose presence decides the space they take. The client doesn't exist
  // yet; it gets its rectangle directly when it is created below.
  frame_layout(frame);
  {
    CoreLock lk(core().mu);
    if (!core().first_frame) core().first_frame = frame;
  }
  HWND client = 0;
  if (client_proc) {
    RECTL r;
    {
      CoreLock lk(core().mu);
      Window* f = core_window(frame);
      r = client_rect(metrics_locked(f), f->cx, f->cy);
    }
    client = core_create(frame, client_class, client_proc, WK_GENERIC, "", client_style | WS_VISIBLE, r.xLeft,
                         r.yBottom, r.xRight - r.xLeft, r.yTop - r.yBottom, frame, FID_CLIENT);
    if (!client) {
      // The frame and the controls already made are of no use to the caller without the client, so
      // they go too.
      WinDestroyWindow(frame);
      return 0;
    }
    CoreLock lk(core().mu);
    if (core().first_frame == frame && !core().first_client) core().first_client = client;
  }
  if (style & WS_VISIBLE) {
    WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER);
    CoreLock lk(core().mu);
    // Focus is taken only if no existing window has it, so a second frame doesn't pull it away
    // from the first.
    if (!core_window(core().focus)) core().focus = client ? client : frame;
  }
  if (client_out) *client_out = client;
  return frame;
}

// With client set, turns a frame rectangle into its client rectangle, otherwise the reverse; the
// two undo each other. With border 4, title 20 and menu 20 the top moves by 44. Unlike client_rect
// it doesn't stop a small rectangle from turning inside out.
BOOL WinCalcFrameRect(HWND frame, RECTL* rect, BOOL client) {
  CoreLock lk(core().mu);
  Window* f = core_window(frame);
  if (!f || !rect) return FALSE;
  FrameMetrics m = metrics_locked(f);
  LONG left = m.border, right = m.border + m.vscroll, bottom = m.border + m.hscroll,
       top = m.border + m.title + m.menu;
  if (client) {
    rect->xLeft += left, rect->xRight -= right, rect->yBottom += bottom, rect->yTop -= top;
  } else {
    rect->xLeft -= left, rect->xRight += right, rect->yBottom -= bottom, rect->yTop += top;
  }
  return TRUE;
}
