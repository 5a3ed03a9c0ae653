// Dialogs from templates: loading, the one modal loop that dialogs and
// message boxes share, dismissal, the default dialog procedure and the
// dialog-item helpers.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core.h"
#include "metrics.h"

// Builds dialogs from templates, runs them modally and reads and writes their items. WinDlgBox
// chains the steps: WinLoadDlg creates the window and its controls and sends WM_INITDLG,
// WinProcessDlg disables the owner and dispatches messages until the dialog is dismissed or gone,
// and the window is then destroyed. WinDismissDlg just records a flag and a result in the
// DialogState and wakes the loop, which tests the flag through a predicate. core_begin_modal and
// core_end_modal work as a pair, with the handle and the old enabled state carried between them.
HWND core_begin_modal(HWND owner, bool* was_enabled) {
  CoreLock lk(core().mu);
  *was_enabled = false;
  HWND top = core_top_level(owner);
  Window* t = core_window(top);
  if (!t) return 0;
  *was_enabled = !(t->style & WS_DISABLED);
  t->style |= WS_DISABLED;
  return top;
}

void core_end_modal(HWND top, bool was_enabled) {
  CoreLock lk(core().mu);
  // Only the loop that found the window enabled enables it again. With two nested loops on one
  // owner the inner one got was_enabled false, so the window stays disabled for the outer one.
  if (Window* t = core_window(top); t && was_enabled) t->style &= ~WS_DISABLED;
  core_notify();
}

void core_run_modal(const std::function<bool()>& done) {
  {
    CoreLock lk(core().mu);
    if (!core_this_queue()) {
      // A thread without a queue has nothing to dispatch: it waits.
      BlockedScope blocked(core_this_thread());
      while (!done()) core_sleep(lk, nullptr, 0, true, nullptr);
      return;
    }
  }
  QMSG qmsg;
  for (;;) {
    int r = core_modal_get(&qmsg, done);
    if (r == 0) break;
    if (r < 0) {  // the quit stays for the main loop
      WinPostMsg(0, WM_QUIT, MPVOID, MPVOID);
      break;
    }
    WinDispatchMsg(0, &qmsg);
  }
}

// Returns 0 if the template is unknown, the window can't be created or the procedure destroyed the
// dialog. A control that can't be created is left out without failing the load.
HWND WinLoadDlg(HWND parent, HWND owner, PFNWP proc, HMODULE, ULONG id, PVOID create_params) {
  const DialogTemplate* t = find_dialog_template(id);
  if (!t) return 0;
  const ScreenMetrics sm = metrics_get();
  LONG border = (t->frame_flags & (FCF_DLGBORDER | FCF_SIZEBORDER | FCF_BORDER)) ? sm.dlg_border : 0;
  LONG title = (t->frame_flags & FCF_TITLEBAR) ? WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) : 0;
  if (parent == 0) parent = HWND_DESKTOP;
  // The template sizes the inner area, and the frame is added around it: 200 by 100 pixels with a
  // border of 4 and a title of 20 make a window of 208 by 128.
  HWND dlg = core_create(parent, "#dialog", WinDefDlgProc, WK_DIALOG, t->title, 0, metrics_dlg_x(sm, t->x),
                         metrics_dlg_y(sm, t->y), metrics_dlg_x(sm, t->cx) + 2 * border,
                         metrics_dlg_y(sm, t->cy) + 2 * border + title, owner, t->id);
  if (!dlg) return 0;
  {
    CoreLock lk(core().mu);
    Window* d = core_window(dlg);
    d->dlg = std::make_unique<DialogState>();
    d->dlg->template_id = t->id;
    d->frame_flags = t->frame_flags;
  }
  if (title)
    core_create(dlg, "", nullptr, WK_TITLEBAR, t->title, WS_VISIBLE, border, metrics_dlg_y(sm, t->cy) + border,
                metrics_dlg_x(sm, t->cx), title, dlg, FID_TITLEBAR);
  HWND first_tab = 0, checked_tab = 0;
  for (int i = 0; i < t->count && t->controls; ++i) {
    const ControlTemplate& c = t->controls[i];
    ULONG style = c.style;
    HWND h =
        core_create(dlg, "#control", control_proc, WK_CONTROL, c.text, style, border + metrics_dlg_x(sm, c.x),
                    border + metrics_dlg_y(sm, c.y), metrics_dlg_x(sm, c.cx), metrics_dlg_y(sm, c.cy), dlg, c.id);
    if (!h) continue;
    CoreLock lk(core().mu);
    Window* w = core_window(h);
    ControlState& s = *w->ctl;
    s.kind = c.kind;
    if (c.font) w->font = c.font;
    if (c.kind == CTL_ENTRYFIELD) {
      // A limit of 0 in the template means 32, and a longer initial text is cut: 40 characters
      // become 32.
      s.text_limit = c.text_limit ? c.text_limit : 32;
      if (w->text.size() > s.text_limit) w->text.resize(s.text_limit);
    }
    if (c.kind == CTL_SLIDER) {
      s.slider.incr[0] = c.scale1_increments;
      s.slider.spacing[0] = c.scale1_spacing;
      s.slider.incr[1] = c.scale2_increments;
      s.slider.spacing[1] = c.scale2_spacing;
      s.slider.primary = (style & SLS_PRIMARYSCALE2) && c.scale2_increments ? 1 : 0;
      // A primary scale without increments gives way to the other one: with increments 0 and 11
      // and no style flag, primary goes from 0 to 1.
      if (!s.slider.incr[s.slider.primary]) s.slider.primary = 1 - s.slider.primary;
      bool vertical = (style & SLS_VERTICAL) != 0;
      LONG along = vertical ? w->cy : w->cx;
      s.slider.shaft_length = along > 16 ? along - 16 : along;
      s.slider.shaft_breadth = 8;
    }
    if (c.kind == CTL_PUSHBUTTON && (style & BS_DEFAULT)) core_window(dlg)->dlg->default_button = h;
    core_window(dlg)->dlg->order.push_back(h);
    bool focusable =
        c.kind != CTL_STATIC && c.kind != CTL_GROUPBOX && (style & WS_TABSTOP) && !(style & WS_DISABLED);
    if (focusable && !first_tab) first_tab = h;
    (void)checked_tab;
  }
  {
    CoreLock lk(core().mu);
    // The focus this dialog takes goes back where it was when it closes.
    if (Window* d = core_window(dlg)) d->dlg->return_focus = core().focus;
    // Set after return_focus is saved; the other way round the dialog would save itself.
    core().focus = dlg;
    core().active = dlg;
  }
  if (proc) {
    {
      CoreLock lk(core().mu);
      // Until here the window ran on WinDefDlgProc, so the caller's procedure hears nothing of the
      // controls being built.
      core_window(dlg)->proc = proc;
    }
    WinSendMsg(dlg, WM_INITDLG, MPFROMHWND(first_tab), MPFROMP(create_params));
  }
  // Unless the procedure put the focus elsewhere, the first tab stop takes
  // it (a field hears EN_SETFOCUS).
  if (first_tab) core_move_focus(first_tab, dlg);
  CoreLock lk(core().mu);
  Window* d = core_window(dlg);
  // WM_INITDLG may have dismissed or destroyed the dialog. A dismissed one stays hidden, but its
  // handle is still returned so that WinProcessDlg can fetch the result.
  if (d && !d->dlg->dismissed) {
    d->style |= WS_VISIBLE;
    core_invalidate_all(dlg);
    core_notify();
  }
  return d ? dlg : 0;
}

ULONG WinProcessDlg(HWND dlg) {
  HWND owner;
  {
    CoreLock lk(core().mu);
    Window* d = core_window(dlg);
    if (!d || !d->dlg) return DID_ERROR;
    d->dlg->modal = true;
    owner = d->owner;
    if (!d->dlg->dismissed) {
      d->style |= WS_VISIBLE;
      core().active = dlg;
    }
  }
  bool was_enabled = false;
  HWND top = owner ? core_begin_modal(owner, &was_enabled) : 0;
  auto dismissed = [dlg] {
    CoreLock lk(core().mu);
    Window* d = core_window(dlg);
    return !d || !d->dlg || d->dlg->dismissed;
  };
  core_run_modal(dismissed);
  // Comes before the checks that can return early, so the owner is enabled again even if the
  // dialog was destroyed inside the loop.
  core_end_modal(top, was_enabled);
  CoreLock lk(core().mu);
  Window* d = core_window(dlg);
  if (!d || !d->dlg) return DID_ERROR;
  if (owner) core().active = core_top_level(owner);
  return d->dlg->result;
}

ULONG WinDlgBox(HWND parent, HWND owner, PFNWP proc, HMODULE resources, ULONG id, PVOID create_params) {
  HWND dlg = WinLoadDlg(parent, owner, proc, resources, id, create_params);
  if (!dlg) return DID_ERROR;
  ULONG result = WinProcessDlg(dlg);
  WinDestroyWindow(dlg);
  {
    // The focus went back to where it was before; failing that, the owner.
    CoreLock lk(core().mu);
    core_return_focus_locked(owner);
  }
  return result;
}

// The window stays in existence, hidden, so its items can still be read afterwards. A second call
// replaces the result of the first.
BOOL WinDismissDlg(HWND dlg, ULONG result) {
  CoreLock lk(core().mu);
  Window* d = core_window(dlg);
  if (!d || !d->dlg) return FALSE;
  d->dlg->dismissed = true;
  d->dlg->result = result;
  d->style &= ~WS_VISIBLE;
  core_notify();
  return TRUE;
}

// For callers that run their own loop: it neither dispatches the message nor disables an owner.
BOOL WinGetDlgMsg(HWND dlg, QMSG* qmsg) {
  if (!qmsg) return FALSE;
  auto dismissed = [dlg] {
    CoreLock lk(core().mu);
    Window* d = core_window(dlg);
    return !d || !d->dlg || d->dlg->dismissed;
  };
  int r = core_modal_get(qmsg, dismissed);
  // The caller sees the same FALSE for a quit as for a dismissal, so the quit is posted again for
  // an outer loop to find.
  if (r < 0) WinPostMsg(0, WM_QUIT, MPVOID, MPVOID);
  return r > 0 ? TRUE : FALSE;
}

// Closing from the system menu passes through WM_SYSCOMMAND, WM_CLOSE and WM_COMMAND with
// DID_CANCEL, so a procedure that handles WM_COMMAND itself sees it as a cancel.
MRESULT WinDefDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
    case WM_CONTROL: return MRFROMLONG(0);
    case WM_COMMAND: WinDismissDlg(dlg, SHORT1FROMMP(mp1)); return MRFROMLONG(0);
    case WM_CLOSE:
      WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
      return MRFROMLONG(0);
    case WM_SYSCOMMAND:
      if (SHORT1FROMMP(mp1) == SC_CLOSE) {
        WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(0);
      }
      break;
    default: break;
  }
  return WinDefWindowProc(dlg, msg, mp1, mp2);
}

MRESULT WinSendDlgItemMsg(HWND dlg, ULONG id, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND h = WinWindowFromID(dlg, id);
  return h ? WinSendMsg(h, msg, mp1, mp2) : nullptr;
}

BOOL WinSetDlgItemText(HWND dlg, ULONG id, PCSZ text) {
  HWND h = WinWindowFromID(dlg, id);
  return h ? WinSetWindowText(h, text) : FALSE;
}

ULONG WinQueryDlgItemText(HWND dlg, ULONG id, LONG buffer_size, PSZ buffer) {
  HWND h = WinWindowFromID(dlg, id);
  if (!h) {
    // A caller that ignores the returned length still finds a terminated string.
    if (buffer && buffer_size > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<ULONG>(WinQueryWindowText(h, buffer_size, buffer));
}

BOOL WinSetDlgItemShort(HWND dlg, ULONG id, USHORT value, BOOL is_signed) {
  char text[16];
  if (is_signed) std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<SHORT>(value)));
  else std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
  return WinSetDlgItemText(dlg, id, text);
}

// Accepts blanks, one sign, digits and trailing blanks. Other text gives FALSE and leaves *result
// as it was.
BOOL WinQueryDlgItemShort(HWND dlg, ULONG id, SHORT* result, BOOL is_signed) {
  if (!result) return FALSE;
  char text[64];
  if (!WinWindowFromID(dlg, id)) return FALSE;
  WinQueryDlgItemText(dlg, id, sizeof text, text);
  const char* p = text;
  while (*p == ' ') ++p;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    if (!is_signed && *p == '-') return FALSE;
    negative = *p == '-';
    ++p;
  }
  if (*p < '0' || *p > '9') return FALSE;
  long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    // Tested after each digit, so a long row of digits is refused before v can overflow.
    if (v > 65535) return FALSE;
    ++p;
  }
  while (*p == ' ') ++p;
  if (*p) return FALSE;
  if (negative) v = -v;
  // Signed, -32768 passes and 32768 fails. Unsigned, 40000 passes and is stored with the same bits
  // as the SHORT -25536, which the caller casts back.
  if (is_signed ? (v < -32768 || v > 32767) : v > 65535) return FALSE;
  *result = static_cast<SHORT>(v);
  return TRUE;
}

// Only PP_FONTNAMESIZE is stored; other ids are accepted without effect.
BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG size, PVOID value) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  if (!w || !value) return FALSE;
  if (id == PP_FONTNAMESIZE) {
    const char* s = static_cast<const char*>(value);
    w->font.assign(s, strnlen(s, size));
  }
  return TRUE;
}
