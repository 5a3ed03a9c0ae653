// The controls of dialogs: push, radio and check buttons, entry fields,
// list boxes and drop-down lists, sliders; their messages and notifications.
#include <algorithm>
#include <cstring>

#include "core.h"

namespace {

// Carries out the messages of dialog controls on the ControlState kept in each Window.
// control_proc is the entry: it takes the core's lock, passes scroll bars to scrollbar_proc,
// offers the message to slider_msg or list_msg, then answers button and entry-field messages
// itself and leaves the rest to WinDefWindowProc. State changes under the lock; owners are
// notified after it is released, because their procedures run during the send. Helpers that
// receive `lk` may unlock it for such work and hold it again when they return, so a Window pointer
// from before that may be stale.
bool is_radio(ControlKind k) { return k == CTL_RADIOBUTTON || k == CTL_AUTORADIOBUTTON; }
bool is_button(ControlKind k) {
  return k == CTL_PUSHBUTTON || is_radio(k) || k == CTL_CHECKBOX || k == CTL_AUTOCHECKBOX;
}
bool is_list(ControlKind k) { return k == CTL_LISTBOX || k == CTL_DROPDOWNLIST; }

// The radio buttons of the group `hwnd` belongs to: consecutive controls
// between WS_GROUP marks, in template order.
std::vector<HWND> radio_group_locked(HWND hwnd) {
  std::vector<HWND> group;
  Window* w = core_window(hwnd);
  Window* d = w ? core_window(w->parent) : nullptr;
  // A window that is not in a dialog's template order has an empty group; BM_QUERYCHECKINDEX then
  // answers -1.
  if (!d || !d->dlg) return group;
  const auto& order = d->dlg->order;
  auto it = std::find(order.begin(), order.end(), hwnd);
  if (it == order.end()) return group;
  size_t i = static_cast<size_t>(it - order.begin());
  size_t start = i;
  // With the order A (WS_GROUP), B, C, D (WS_GROUP) and hwnd C, this walks back from 2 to 0 and
  // the loop below collects A, B and C, stopping at D. A button that carries the mark itself
  // starts its own group; with no mark before it, the group starts at the first control.
  while (start > 0) {
    Window* c = core_window(order[start]);
    if (c && (c->style & WS_GROUP)) break;
    --start;
  }
  for (size_t j = start; j < order.size(); ++j) {
    Window* c = core_window(order[j]);
    if (!c) continue;
    // The mark at `start` opens this group; only a later one ends it.
    if (j > start && (c->style & WS_GROUP)) break;
    // Other kinds of control inside the group are left out but do not end it.
    if (c->ctl && is_radio(c->ctl->kind)) group.push_back(order[j]);
  }
  return group;
}

// The send returns only after the owner has handled the message, so callers must have released the
// core's lock. Without an owner the notification is dropped.
void notify(HWND owner, ULONG id, USHORT code, MPARAM mp2) {
  if (owner) WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(id, code), mp2);
}

// A user click on a button control. The click takes the focus first, so a
// field it leaves reports that before the button's command; Enter pressing a
// dialog's default button (move_focus false) leaves it where the user typed.
void click_button(HWND hwnd, bool move_focus = true) {
  HWND owner;
  ULONG id;
  ControlKind kind;
  // Done before locking, as it sends EN_KILLFOCUS and EN_SETFOCUS to owners. Their handlers may
  // destroy this button, so the window is looked up only afterwards.
  if (move_focus) core_move_focus(hwnd);
  {
    CoreLock lk(core().mu);
    Window* w = core_window(hwnd);
    if (!w || !w->ctl) return;
    // Copied under the lock: once it is released the window may go away.
    owner = w->owner;
    id = w->id;
    kind = w->ctl->kind;
    if (kind == CTL_AUTORADIOBUTTON) {
      for (HWND r : radio_group_locked(hwnd))
        if (Window* rw = core_window(r)) rw->ctl->check = r == hwnd ? 1 : 0;
    } else if (kind == CTL_AUTOCHECKBOX) {
      w->ctl->check = w->ctl->check ? 0 : 1;
    }
    core_notify();
  }
  // The command is posted, so it reaches the owner through its queue after the click is over;
  // BN_CLICKED is sent and has been handled by the time this returns.
  if (kind == CTL_PUSHBUTTON)
    WinPostMsg(owner, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
  else if (is_button(kind)) notify(owner, id, BN_CLICKED, MPFROMHWND(hwnd));
}

LONG slider_spacing(const ControlState& s) { return core_slider_spacing(s.slider); }

// Keeps the arm within 0 to n - 1: with 11 increments, 15 becomes 10 and -3 becomes 0. A scale
// without increments gives 0, which also keeps the upper bound from falling below the lower.
int clamp_increment(const SliderState& s, int increment) {
  int n = s.incr[s.primary];
  return std::clamp(increment, 0, n > 0 ? n - 1 : 0);
}

// Sets the arm (in increments, clamped) at rest and reports SLN_CHANGE.
void set_slider_arm(HWND hwnd, int increment) {
  HWND owner;
  ULONG id;
  LONG pixel;
  {
    CoreLock lk(core().mu);
    Window* w = core_window(hwnd);
    if (!w || !w->ctl) return;
    SliderState& s = w->ctl->slider;
    s.arm = clamp_increment(s, increment);
    s.arm_pixel = s.arm * slider_spacing(*w->ctl);
    // Ends a drag in progress, so the next track records a new starting increment.
    s.dragging = false;
    owner = w->owner;
    id = w->id;
    pixel = s.arm_pixel;
    core_notify();
  }
  notify(owner, id, SLN_CHANGE, MPFROMLONG(pixel));
}

// The user drags the arm to a pixel offset along the shaft: SLN_SLIDERTRACK
// while it moves; at the release one SLN_CHANGE if it ended elsewhere than it
// started. A snapping slider's arm comes to rest on the nearest increment.
void drag_slider_arm(HWND hwnd, LONG pixel, bool release) {
  HWND owner;
  ULONG id;
  USHORT code = 0;
  {
    CoreLock lk(core().mu);
    Window* w = core_window(hwnd);
    if (!w || !w->ctl) return;
    SliderState& s = w->ctl->slider;
    const LONG spacing = slider_spacing(*w->ctl);
    // The farthest offset the arm can have: 11 increments spaced 10 pels apart give 100.
    const LONG last = spacing * std::max(s.incr[s.primary] - 1, 0);
    // The first track of a drag, or a release that had none, records the arm before it is changed
    // below; the release compares against this.
    if (!s.dragging) {
      s.dragging = true;
      s.drag_start = s.arm;
    }
    const LONG at = std::clamp<LONG>(pixel, 0, last);
    // Adding half the spacing rounds to the nearest increment: at a spacing of 10, pel 34 gives 3
    // and pel 35 gives 4. A spacing of 0 must not be divided by.
    s.arm = clamp_increment(s, spacing > 0 ? static_cast<int>((at + spacing / 2) / spacing) : 0);
    s.arm_pixel = at;
    if (!release) {
      code = SLN_SLIDERTRACK;
    } else {
      s.dragging = false;
      // Without this style the arm rests where it was dropped: pel 34 stays 34 instead of becoming
      // 30.
      if (w->style & SLS_SNAPTOINCREMENT) s.arm_pixel = s.arm * spacing;
      // Compares increments, not pels; a drag that returns to its first increment ends without a
      // notification.
      if (s.arm != s.drag_start) code = SLN_CHANGE;
    }
    pixel = s.arm_pixel;
    owner = w->owner;
    id = w->id;
    core_notify();
  }
  if (code) notify(owner, id, code, MPFROMLONG(pixel));
}

// Puts the text and an unselected flag at the same position, since `items` and `selected` must
// stay parallel, and returns that position.
int list_insert(ControlState& s, SHORT where, const char* text) {
  std::string t = text ? text : "";
  size_t pos;
  if (where == LIT_SORTASCENDING) {
    // Relies on the list being sorted already. An equal text goes after those present: "b" into a,
    // b, c lands at 2. The comparison is by character code, so case matters.
    pos = static_cast<size_t>(std::upper_bound(s.items.begin(), s.items.end(), t) - s.items.begin());
  } else if (where == LIT_SORTDESCENDING) {
    pos = static_cast<size_t>(std::upper_bound(s.items.begin(), s.items.end(), t, std::greater<>()) -
                              s.items.begin());
  } else if (where < 0 || static_cast<size_t>(where) > s.items.size()) {
    // Other negative values and positions beyond the end append.
    pos = s.items.size();
  } else {
    pos = static_cast<size_t>(where);
  }
  s.items.insert(s.items.begin() + static_cast<long>(pos), t);
  s.selected.insert(s.selected.begin() + static_cast<long>(pos), false);
  return static_cast<int>(pos);
}

// Selects or deselects an item; notifies LN_SELECT (CBN_LBSELECT for a
// drop-down list). False for a bad index.
bool list_select(HWND hwnd, SHORT index, bool select) {
  HWND owner;
  ULONG id;
  bool dropdown;
  {
    CoreLock lk(core().mu);
    Window* w = core_window(hwnd);
    if (!w || !w->ctl) return false;
    ControlState& s = *w->ctl;
    bool multiple = (w->style & LS_MULTIPLESEL) != 0;
    // Clears the whole selection whatever `select` says, and still notifies the owner.
    if (index == LIT_NONE) {
      std::fill(s.selected.begin(), s.selected.end(), false);
    } else {
      if (index < 0 || static_cast<size_t>(index) >= s.items.size()) return false;
      const size_t at = static_cast<size_t>(index);
      // A single-selection list drops its old choice first, so at most one flag stays set.
      if (select && !multiple) std::fill(s.selected.begin(), s.selected.end(), false);
      s.selected[at] = select;
      // The window text of a drop-down list is its chosen item; deselecting leaves the text as it
      // was.
      if (s.kind == CTL_DROPDOWNLIST && select) w->text = s.items[at];
    }
    owner = w->owner;
    id = w->id;
    dropdown = s.kind == CTL_DROPDOWNLIST;
    core_notify();
  }
  // Sent even when the item already was in the requested state.
  notify(owner, id, dropdown ? CBN_LBSELECT : LN_SELECT, MPFROMHWND(hwnd));
  return true;
}

// WM_QUERYWINDOWPARAMS: the control data is the slider's increments and
// spacings; the text is the window's own.
MRESULT slider_window_params(HWND hwnd, const SliderState& s, MPARAM mp1, MPARAM mp2, CoreLock& lk) {
  auto* p = static_cast<WNDPARAMS*>(PVOIDFROMMP(mp1));
  if (!p) return nullptr;
  // Spacings are reported as stored: a 0 stays 0 here, although core_slider_spacing derives a
  // value for it.
  SLDCDATA data{sizeof(SLDCDATA), s.incr[0], s.spacing[0], s.incr[1], s.spacing[1]};
  if ((p->fsStatus & WPM_CTLDATA) && p->pCtlData)
    std::memcpy(p->pCtlData, &data, std::min<size_t>(p->cbCtlData, sizeof data));
  // Set after the copy, which still needs the caller's value as the size of its buffer.
  if (p->fsStatus & WPM_CBCTLDATA) p->cbCtlData = sizeof data;
  // A copy of the request with only the text flags left, so the default procedure answers for the
  // text and does not see the control data flags.
  WNDPARAMS text = *p;
  text.fsStatus &= WPM_TEXT | WPM_CCHTEXT;
  lk.unlock();
  WinDefWindowProc(hwnd, WM_QUERYWINDOWPARAMS, MPFROMP(&text), mp2);
  lk.lock();
  p->cchText = text.cchText;
  return MRFROMLONG(1);
}

// SLM_QUERYSLIDERINFO: the shaft's and the arm's dimensions and positions.
MRESULT slider_query_info(const SliderState& s, MPARAM mp1) {
  USHORT attr = SHORT1FROMMP(mp1), type = SHORT2FROMMP(mp1);
  if (attr == SMA_SHAFTDIMENSIONS) return MPFROM2SHORT(s.shaft_length, s.shaft_breadth);
  if (attr == SMA_SLIDERARMDIMENSIONS) return MPFROM2SHORT(8, s.shaft_breadth);
  if (attr == SMA_SHAFTPOSITION) return MPFROM2SHORT(8, 0);
  if (attr == SMA_SLIDERARMPOSITION) {
    if (type == SMA_INCREMENTVALUE) return MRFROMSHORT(s.arm);
    // The offset in pels, which may lie between two increments during a drag or after one that did
    // not snap.
    return MPFROM2SHORT(s.arm_pixel, s.shaft_length);
  }
  return nullptr;
}

// SLM_SETSLIDERINFO: the shaft's breadth, or the arm put at rest (by
// increment or by pel, rounded to the nearest increment).
MRESULT slider_set_info(HWND hwnd, ControlState& c, MPARAM mp1, MPARAM mp2, CoreLock& lk) {
  SliderState& s = c.slider;
  USHORT attr = SHORT1FROMMP(mp1), type = SHORT2FROMMP(mp1);
  if (attr == SMA_SHAFTDIMENSIONS) {
    s.shaft_breadth = static_cast<LONG>(LONGFROMMP(mp2) & 0xFFFF);
    return MRFROMLONG(1);
  }
  if (attr == SMA_SLIDERARMPOSITION) {
    // The cast keeps the sign, so a negative position is clamped to 0 by set_slider_arm instead of
    // becoming a large one.
    int inc = static_cast<SHORT>(SHORT1FROMMP(mp2));
    if (type != SMA_INCREMENTVALUE) {
      LONG sp = slider_spacing(c);
      // Rounds as a drag does: pel 47 at a spacing of 10 gives 52 / 10 = 5.
      inc = sp > 0 ? (inc + sp / 2) / sp : 0;
    }
    // set_slider_arm locks for itself and sends SLN_CHANGE. The lock is recursive, so keeping it
    // here would leave it held during that send.
    lk.unlock();
    set_slider_arm(hwnd, inc);
    lk.lock();
    return MRFROMLONG(1);
  }
  return MRFROMLONG(0);
}

// SLM_SETTICKSIZE and SLM_QUERYTICKSIZE.
MRESULT slider_ticks(SliderState& s, ULONG msg, MPARAM mp1) {
  if (msg == SLM_QUERYTICKSIZE) {
    auto it = s.ticks.find(SHORT1FROMMP(mp1));
    // An increment that was never given a tick answers 0.
    return MRFROMSHORT(it == s.ticks.end() ? 0 : it->second);
  }
  USHORT pos = SHORT1FROMMP(mp1);
  int size = SHORT2FROMMP(mp1);
  int n = s.incr[s.primary];
  if (pos == SMA_SETALLTICKS) {
    for (int i = 0; i < n; ++i) s.ticks[i] = size;
  } else if (pos < n) {
    s.ticks[pos] = size;
  } else {
    return MRFROMLONG(0);
  }
  return MRFROMLONG(1);
}

// SLM_ADDDETENT, SLM_QUERYDETENTPOS and SLM_REMOVEDETENT: a detent is known
// by its number from 1; a removed one keeps its number.
MRESULT slider_detents(SliderState& s, ULONG msg, MPARAM mp1) {
  if (msg == SLM_ADDDETENT) {
    s.detents.push_back(SHORT1FROMMP(mp1));
    // The count after the addition is the new detent's number, so the first one gets 1.
    return MRFROMLONG(s.detents.size());
  }
  ULONG i = LONGFROMMP(mp1);
  const bool known = i != 0 && i <= s.detents.size();
  if (msg == SLM_QUERYDETENTPOS) return known ? MPFROM2SHORT(s.detents[i - 1], 0) : nullptr;
  if (!known) return MRFROMLONG(0);
  // The entry is marked, not erased: erasing detent 2 of 3 would turn number 3 into 2 under a
  // program that still holds it.
  s.detents[i - 1] = -1;
  return MRFROMLONG(1);
}

// SLM_SETSCALETEXT and SLM_QUERYSCALETEXT.
MRESULT slider_scale_text(SliderState& s, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == SLM_SETSCALETEXT) {
    USHORT pos = SHORT1FROMMP(mp1);
    if (pos >= s.incr[s.primary]) return MRFROMLONG(0);
    const char* t = static_cast<const char*>(PVOIDFROMMP(mp2));
    s.scale_texts[pos] = t ? t : "";
    return MRFROMLONG(1);
  }
  USHORT pos = SHORT1FROMMP(mp1), size = SHORT2FROMMP(mp1);
  char* buf = static_cast<char*>(PVOIDFROMMP(mp2));
  auto it = s.scale_texts.find(pos);
  std::string t = it == s.scale_texts.end() ? "" : it->second;
  // One byte is kept for the terminator, while the answer below is the full length: 12 characters
  // into a buffer of 5 copy 4 and return 12, so a caller can notice the cut.
  if (buf && size > 0) {
    size_t n = std::min<size_t>(t.size(), size - 1u);
    std::memcpy(buf, t.data(), n);
    buf[n] = '\0';
  }
  return MRFROMLONG(t.size());
}

// The screen's input: a move to rest, a drag's track and its release.
MRESULT slider_input(HWND hwnd, const Window* w, ULONG msg, MPARAM mp1, CoreLock& lk) {
  // Read before unlocking, as `w` may be gone afterwards.
  bool readonly = (w->style & SLS_READONLY) != 0;
  lk.unlock();
  if (!readonly && core_input_allowed(hwnd)) {
    WinSetFocus(HWND_DESKTOP, hwnd);
    const LONG value = static_cast<LONG>(LONGFROMMP(mp1));
    if (msg == WM_DRV_SLIDER) set_slider_arm(hwnd, value);
    else drag_slider_arm(hwnd, value, msg == WM_DRV_SLIDERDROP);
  }
  lk.lock();
  return nullptr;
}

// Sets `handled` to false for messages that sliders have no answer of their own for; control_proc
// then carries on with them.
MRESULT slider_msg(HWND hwnd, Window* w, ULONG msg, MPARAM mp1, MPARAM mp2, CoreLock& lk, bool* handled) {
  *handled = true;
  ControlState& c = *w->ctl;
  switch (msg) {
    case WM_QUERYWINDOWPARAMS: return slider_window_params(hwnd, c.slider, mp1, mp2, lk);
    case SLM_QUERYSLIDERINFO: return slider_query_info(c.slider, mp1);
    case SLM_SETSLIDERINFO: return slider_set_info(hwnd, c, mp1, mp2, lk);
    case SLM_SETTICKSIZE:
    case SLM_QUERYTICKSIZE: return slider_ticks(c.slider, msg, mp1);
    case SLM_ADDDETENT:
    case SLM_QUERYDETENTPOS:
    case SLM_REMOVEDETENT: return slider_detents(c.slider, msg, mp1);
    case SLM_SETSCALETEXT:
    case SLM_QUERYSCALETEXT: return slider_scale_text(c.slider, msg, mp1, mp2);
    case WM_DRV_SLIDER:
    case WM_DRV_SLIDERTRACK:
    case WM_DRV_SLIDERDROP: return slider_input(hwnd, w, msg, mp1, lk);
    default: *handled = false; return nullptr;
  }
}

MRESULT list_msg(HWND hwnd, Window* w, ULONG msg, MPARAM mp1, MPARAM mp2, CoreLock& lk, bool* handled) {
  *handled = true;
  ControlState& s = *w->ctl;
  // Signed, so that the negative LIT_ values can be told from real indexes.
  SHORT index = static_cast<SHORT>(SHORT1FROMMP(mp1));
  auto valid = [&](SHORT i) { return i >= 0 && static_cast<size_t>(i) < s.items.size(); };
  const size_t at = static_cast<size_t>(index);  // used once valid(index)
  switch (msg) {
    case LM_INSERTITEM: return MRFROMLONG(list_insert(s, index, static_cast<const char*>(PVOIDFROMMP(mp2))));
    case LM_DELETEITEM:
      if (valid(index)) {
        s.items.erase(s.items.begin() + index);
        s.selected.erase(s.selected.begin() + index);
      }
      // The number of items left; a bad index removes nothing and still gets the count.
      return MRFROMLONG(s.items.size());
    case LM_DELETEALL:
      s.items.clear();
      s.selected.clear();
      // The text showed an item that no longer exists.
      if (s.kind == CTL_DROPDOWNLIST) w->text.clear();
      return MRFROMLONG(1);
    case LM_QUERYITEMCOUNT: return MRFROMLONG(s.items.size());
    case LM_SELECTITEM: {
      bool select = LONGFROMMP(mp2) != 0;
      // list_select locks for itself and notifies the owner, which must not happen with the lock
      // held.
      lk.unlock();
      bool ok = list_select(hwnd, index, select);
      lk.lock();
      return MRFROMLONG(ok ? 1 : 0);
    }
    case LM_QUERYSELECTION: {
      // LIT_FIRST starts the walk; with several selections each call passes
      // the previous index.
      size_t from = index == LIT_FIRST ? 0 : static_cast<size_t>(index < 0 ? 0 : index + 1);
      // The search starts after the index passed in: 2 looks from 3 on. LIT_NONE ends the walk.
      for (size_t i = from; i < s.items.size(); ++i)
        if (s.selected[i]) return MRFROMSHORT(static_cast<USHORT>(i));
      return MRFROMSHORT(static_cast<USHORT>(LIT_NONE));
    }
    case LM_QUERYITEMTEXT: {
      USHORT size = SHORT2FROMMP(mp1);
      char* buf = static_cast<char*>(PVOIDFROMMP(mp2));
      if (!valid(index) || !buf || size == 0) return MRFROMLONG(0);
      // Unlike SLM_QUERYSCALETEXT, this returns the number of characters copied: 12 into a buffer
      // of 5 returns 4.
      size_t n = std::min<size_t>(s.items[at].size(), size - 1u);
      std::memcpy(buf, s.items[at].data(), n);
      buf[n] = '\0';
      return MRFROMLONG(n);
    }
    case LM_QUERYITEMTEXTLENGTH:
      // LIT_ERROR keeps a bad index apart from an empty item, whose length is 0.
      return valid(index) ? MRFROMLONG(s.items[at].size()) : MRFROMSHORT(static_cast<USHORT>(LIT_ERROR));
    case LM_SETITEMTEXT: {
      if (!valid(index)) return MRFROMLONG(0);
      const char* t = static_cast<const char*>(PVOIDFROMMP(mp2));
      s.items[at] = t ? t : "";
      return MRFROMLONG(1);
    }
    case LM_SETTOPINDEX:
      if (valid(index)) s.top_index = index;
      return MRFROMLONG(valid(index) ? 1 : 0);
    case WM_DRV_LISTSEL:
    case WM_DRV_LISTENTER: {
      HWND owner = w->owner;
      ULONG id = w->id;
      // WM_DRV_LISTENTER carries no flag and always selects.
      bool select = msg == WM_DRV_LISTENTER || LONGFROMMP(mp2) != 0;
      bool dropdown = s.kind == CTL_DROPDOWNLIST;
      lk.unlock();
      if (core_input_allowed(hwnd)) {
        WinSetFocus(HWND_DESKTOP, hwnd);
        // The selection is reported first and the enter after it; a bad index sends neither.
        if (list_select(hwnd, index, select)) {
          // A user's choice in a drop-down list is a confirmed selection.
          if (dropdown && select) notify(owner, id, CBN_ENTER, MPFROMHWND(hwnd));
          else if (!dropdown && msg == WM_DRV_LISTENTER) notify(owner, id, LN_ENTER, MPFROMHWND(hwnd));
        }
      }
      lk.lock();
      return nullptr;
    }
    default: *handled = false; return nullptr;
  }
}

}  // namespace

// A spacing given in the control data wins; otherwise the shaft is divided among the gaps between
// increments: 201 pels with 11 increments give 201 / 10 = 20, and 5 pels give 1. With fewer than
// two increments the result is 0, so callers must check before dividing by it.
LONG core_slider_spacing(const SliderState& s) {
  int p = s.primary;
  if (s.spacing[p]) return s.spacing[p];
  int n = s.incr[p];
  // At least a pel, so every increment has a position of its own.
  return n > 1 ? std::max<LONG>(s.shaft_length / (n - 1), 1) : 0;
}

MRESULT control_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  if (!w || !w->ctl) return nullptr;
  // Whatever the message changed (items, ticks, texts, checks), the screen
  // looks again once the lock is released.
  core_screen_changed();
  ControlState& s = *w->ctl;
  if (s.kind == CTL_SCROLLBAR) {
    lk.unlock();
    return scrollbar_proc(hwnd, msg, mp1, mp2);
  }
  bool handled = false;
  MRESULT r = nullptr;
  if (s.kind == CTL_SLIDER) r = slider_msg(hwnd, w, msg, mp1, mp2, lk, &handled);
  if (is_list(s.kind)) r = list_msg(hwnd, w, msg, mp1, mp2, lk, &handled);
  // Messages the slider and list handlers declined go on to the cases below and to the default
  // procedure.
  if (handled) return r;
  w = core_window(hwnd);  // may have changed while unlocked
  if (!w) return nullptr;
  switch (msg) {
    case BM_SETCHECK: {
      int prev = s.check;
      // Sets this button alone: the other radio buttons of its group keep their checks and the
      // owner is not notified.
      s.check = static_cast<int>(SHORT1FROMMP(mp1));
      core_notify();
      return MRFROMLONG(prev);
    }
    case BM_QUERYCHECK: return MRFROMLONG(s.check);
    // The index counts only the radio buttons of the group, from 0; -1 means none is checked.
    case BM_QUERYCHECKINDEX: {
      auto group = radio_group_locked(hwnd);
      for (size_t i = 0; i < group.size(); ++i)
        if (Window* g = core_window(group[i]); g && g->ctl->check) return MRFROMSHORT(static_cast<USHORT>(i));
      return MRFROMSHORT(static_cast<USHORT>(-1));
    }
    case BM_SETHILITE: {
      bool prev = s.hilite;
      s.hilite = SHORT1FROMMP(mp1) != 0;
      return MRFROMLONG(prev);
    }
    case BM_QUERYHILITE: return MRFROMLONG(s.hilite);
    case BM_SETDEFAULT:
      // Turning the default off counts only while this button still holds it, so a button that
      // lost it to another cannot clear the new one.
      if (Window* d = core_window(w->parent); d && d->dlg) {
        if (SHORT1FROMMP(mp1)) d->dlg->default_button = hwnd;
        else if (d->dlg->default_button == hwnd) d->dlg->default_button = 0;
      }
      return MRFROMLONG(1);
    // The program's own click: it skips the core_input_allowed test that a user's press has to
    // pass below.
    case BM_CLICK:
      lk.unlock();
      click_button(hwnd);
      return nullptr;
    case WM_DRV_PRESS:
      lk.unlock();
      if (core_input_allowed(hwnd)) click_button(hwnd, LONGFROMMP(mp1) == 0);
      return nullptr;
    case WM_DRV_FOCUS: {
      // The screen (Tab, a click) moved the keyboard focus to or from this control.
      bool gained = LONGFROMMP(mp1) != 0;
      lk.unlock();
      // A loss names this control as `only_from`, so it does nothing when the focus has already
      // moved to another window.
      if (gained) core_move_focus(hwnd);
      else core_move_focus(0, hwnd);
      return nullptr;
    }
    case EM_SETTEXTLIMIT:
      s.text_limit = SHORT1FROMMP(mp1);
      // A lower limit cuts the text already in the field at once.
      if (w->text.size() > s.text_limit) w->text.resize(s.text_limit);
      return MRFROMLONG(1);
    // Reading the flag resets it, so each answer covers the time since the last query.
    case EM_QUERYCHANGED: {
      bool changed = s.changed;
      s.changed = false;
      return MRFROMLONG(changed);
    }
    case WM_DRV_TYPE: {
      const auto* text = static_cast<const std::string*>(PVOIDFROMMP(mp1));
      bool readonly = (w->style & ES_READONLY) != 0;
      lk.unlock();
      if (text && !readonly && core_input_allowed(hwnd)) {
        WinSetFocus(HWND_DESKTOP, hwnd);
        // What was typed replaces the whole text of the field, through the same call a program
        // would use, which needs the lock released.
        WinSetWindowText(hwnd, text->c_str());
      }
      return nullptr;
    }
    default: break;
  }
  lk.unlock();
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
