// Message boxes: their buttons, answers and the modal wait, on the calling
// thread (with or without a message queue).
#include <algorithm>

#include "core.h"
#include "metrics.h"

// WinMessageBox creates the box window, attaches its state and then waits in core_run_modal until
// that state is marked answered. The answer comes in through core_answer_message_box or as a
// message to msgbox_proc. Both take it only if msgbox_buttons lists it for the box's style, and
// the first accepted answer stands.
std::vector<ULONG> msgbox_buttons(ULONG style) {
  std::vector<ULONG> b;
  // Only the low four bits pick the buttons: MB_YESNO | MB_ICONQUESTION is 0x0014, which masks to
  // 4, Yes and No.
  switch (style & 0x000F) {
    case MB_OK: b = {MBID_OK}; break;
    case MB_OKCANCEL: b = {MBID_OK, MBID_CANCEL}; break;
    case MB_RETRYCANCEL: b = {MBID_RETRY, MBID_CANCEL}; break;
    case MB_ABORTRETRYIGNORE: b = {MBID_ABORT, MBID_RETRY, MBID_IGNORE}; break;
    case MB_YESNO: b = {MBID_YES, MBID_NO}; break;
    case MB_YESNOCANCEL: b = {MBID_YES, MBID_NO, MBID_CANCEL}; break;
    case MB_CANCEL: b = {MBID_CANCEL}; break;
    case MB_ENTER: b = {MBID_ENTER}; break;
    default: b = {MBID_OK}; break;
  }
  return b;
}

bool core_answer_message_box(HWND box, ULONG mbid) {
  CoreLock lk(core().mu);
  Window* w = core_window(box);
  if (!w || !w->mb || w->mb->answered) return false;
  auto buttons = msgbox_buttons(w->mb->style);
  if (std::find(buttons.begin(), buttons.end(), mbid) == buttons.end()) return false;
  w->mb->answered = true;
  w->mb->result = mbid;
  core_notify();
  return true;
}

MRESULT msgbox_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_DRV_ANSWER || msg == WM_SYSCOMMAND || msg == WM_CLOSE) {
    CoreLock lk(core().mu);
    Window* w = core_window(hwnd);
    if (!w || !w->mb || w->mb->answered) return nullptr;
    auto buttons = msgbox_buttons(w->mb->style);
    // No button has id 0, so a WM_SYSCOMMAND other than SC_CLOSE fails the lookup below and is
    // dropped.
    ULONG answer = 0;
    if (msg == WM_DRV_ANSWER) {
      answer = LONGFROMMP(mp1);
    } else if (msg == WM_CLOSE || SHORT1FROMMP(mp1) == SC_CLOSE) {
      // Closing means Cancel where there is one; a box without it cannot be closed.
      answer = MBID_CANCEL;
      // A lone button stands in for Cancel: closing an MB_OK box answers MBID_OK, while MB_YESNO
      // keeps MBID_CANCEL, which is not in its list, so the box stays open.
      if (buttons.size() == 1 && buttons[0] != MBID_CANCEL) answer = buttons[0];
    }
    if (std::find(buttons.begin(), buttons.end(), answer) == buttons.end()) return nullptr;
    w->mb->answered = true;
    w->mb->result = answer;
    core_notify();
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

ULONG WinMessageBox(HWND, HWND owner, PCSZ text, PCSZ title, ULONG window_id, ULONG style) {
  ScreenMetrics sm = metrics_get();
  constexpr LONG kBoxCx = 400, kBoxCy = 200;  // centred on the screen
  // On a 1024 x 768 screen the box's origin is 312, 284.
  HWND box =
      core_create(HWND_DESKTOP, "#msgbox", msgbox_proc, WK_MSGBOX, title, WS_VISIBLE, (sm.screen_cx - kBoxCx) / 2,
                  (sm.screen_cy - kBoxCy) / 2, kBoxCx, kBoxCy, owner, window_id);
  if (!box) return MBID_ERROR;
  HWND prev_focus;
  {
    CoreLock lk(core().mu);
    Window* w = core_window(box);
    w->mb = std::make_unique<MsgBoxState>();
    w->mb->style = style;
    w->mb->body = text ? text : "";
    core().message_boxes.push_back(box);
    // Saved before the box takes the focus, to be given back at the end.
    prev_focus = core().focus;
    core().focus = box;
    core().active = box;
    core_notify();
  }
  bool was_enabled = false;
  HWND top = core_window(owner) ? core_begin_modal(owner, &was_enabled) : 0;
  auto answered = [box] {
    CoreLock lk(core().mu);
    Window* w = core_window(box);
    // A box destroyed while waiting also ends the wait; the result then stays MBID_ERROR.
    return !w || w->mb->answered;
  };
  core_run_modal(answered);
  core_end_modal(top, was_enabled);
  ULONG result = MBID_ERROR;
  {
    CoreLock lk(core().mu);
    Window* w = core_window(box);
    if (w && w->mb->answered) result = w->mb->result;
  }
  WinDestroyWindow(box);
  CoreLock lk(core().mu);
  // The earlier focus window may have gone during the wait.
  if (core_window(prev_focus)) {
    core().focus = prev_focus;
    core().active = core_top_level(prev_focus);
  }
  return result;
}
