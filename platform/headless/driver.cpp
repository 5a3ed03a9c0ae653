// The headless test driver: runs the program on its own thread and plays the
// user by posting input to the core's windows, then waits for the program.
#include "platform/headless/driver.h"

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>

#include "platform/core/core.h"
#include "platform/core/display.h"
#include "platform/core/gpi.h"
#include "platform/core/help.h"
#include "platform/core/help_library.h"
#include "platform/core/surface.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program thread writes exited and status under the core lock, and the driver reads them under
// the same lock. argv points into the strings of args, so args must not change once argv is
// filled.
struct ProgramRun {
  bool exited = false;
  // Stays -1 until the program ends. drv_wait_exit also returns -1 on a timeout, so a program that
  // itself ends with -1 looks the same to a test.
  int status = -1;
  std::vector<std::string> args;
  std::vector<char*> argv;
};

// Everything the driver hands to the program through a message stays owned
// here, so nothing leaks when a message is never handled.
struct DriverStore {
  // Null until the first drv_start and not reset afterwards, so a non-null run also serves as the
  // mark that this process has had its program.
  std::unique_ptr<ProgramRun> run;
  std::thread::id program_tid;
  // Messages carry raw pointers to these objects. Each object has its own allocation, so its
  // address stays the same while the deque grows, and entries are not removed after use.
  std::deque<std::unique_ptr<DrvMenuRequest>> menu_requests;
  std::deque<std::unique_ptr<std::string>> texts;
  std::deque<std::unique_ptr<std::function<void()>>> calls;
};

// Created on first use and never deleted, so the detached program thread can still reach its
// record while the process is shutting down.
DriverStore& store() {
  static auto* s = new DriverStore;
  return *s;
}

constexpr int kInputTimeoutMs = 5000;

// Tests the condition before the deadline, so a timeout of 0 still checks once. The condition runs
// with no lock taken here; those that read core state take the core lock themselves, and it is
// free again during each sleep so the program can move on.
bool poll_until(const std::function<bool()>& cond, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (cond()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

// Idle: no thread starting, every other registered thread blocked and its
// queue with nothing to hand out.
bool idle_now(uint64_t* activity) {
  // The activity counter is copied under the same hold of the lock as the thread checks, so number
  // and verdict describe one moment. It is written even when the answer is false.
  CoreLock lk(core().mu);
  *activity = core().activity;
  if (core_starting_threads() > 0) return false;
  auto self = std::this_thread::get_id();
  for (auto& [tid, rec] : core().threads) {
    // The asking thread is running, not blocked, so if it is registered too it would keep the
    // answer false for good.
    if (tid == self) continue;
    if (rec.blocked <= 0) return false;
    // A thread can still count as blocked while a message already waits for it; it has work to do,
    // so that is not idle. A destroyed queue is not looked at.
    if (rec.queue && !rec.queue->destroyed && !core_queue_empty(rec.queue)) return false;
  }
  return true;
}

// The caller must hold the core lock for as long as it uses the returned pointer. Only direct
// children of the dialog are searched, stale handles are skipped, and the first child with the id
// wins.
Window* control(HWND dlg, USHORT id) {
  Window* d = core_window(dlg);
  if (!d) return nullptr;
  for (HWND c : d->children)
    if (Window* w = core_window(c); w && w->id == id) return w;
  return nullptr;
}

// Takes the lock itself and returns a handle, not a pointer, so the result can be kept after the
// lock is released. The window may be gone by then, so users look it up or test it again.
HWND frame_child(ULONG id) {
  CoreLock lk(core().mu);
  Window* f = core_window(core().first_frame);
  if (!f) return 0;
  for (HWND c : f->children)
    if (Window* w = core_window(c); w && w->id == id) return c;
  return 0;
}

// Posts input to a window that accepts it, then waits for the program.
bool post_input(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  {
    // The lock covers only this test. It has to be free again before the wait below, because the
    // program needs it to take the message from its queue.
    CoreLock lk(core().mu);
    if (!core_input_allowed(hwnd)) return false;
  }
  if (!WinPostMsg(hwnd, msg, mp1, mp2)) return false;
  // True means the program came to rest after the input, not that the input had the effect the
  // test wanted.
  return drv_wait_idle(kInputTimeoutMs);
}

// Posts one request to the frame's menu and waits for the answer written into it. With choose and
// help both false it only reads the item's attributes. On an early failure *attr is left as the
// caller set it.
bool menu_request(USHORT id, bool choose, ULONG* attr, bool help = false) {
  HWND menu = frame_child(FID_MENU);
  if (!menu) return false;
  DrvMenuRequest* req;
  {
    CoreLock lk(core().mu);
    if (!core_input_allowed(menu)) return false;
    // The request stays in the store after this function returns, so a menu that answers after the
    // timeout still writes to live memory.
    store().menu_requests.push_back(std::make_unique<DrvMenuRequest>(DrvMenuRequest{id, choose, help}));
    req = store().menu_requests.back().get();
  }
  if (!WinPostMsg(menu, WM_DRV_MENU, MPFROMP(req), MPVOID)) return false;
  bool handled = poll_until(
      [req] {
        CoreLock lk(core().mu);
        return req->done != 0;
      },
      kInputTimeoutMs);
  if (!handled) return false;
  // done only says that the menu has dealt with the request; this second wait lets the program
  // finish what the request set off.
  bool idle = drv_wait_idle(kInputTimeoutMs);
  CoreLock lk(core().mu);
  if (attr) *attr = req->attr;
  // Choosing a disabled item gives false even though the program is idle, because chosen stays
  // unset. For a help or attribute request, idleness alone decides.
  return choose ? req->chosen && idle : idle;
}

// Copies one menu level, so the result stays valid after the lock is released. Drop-downs below an
// item are not entered.
std::vector<std::pair<USHORT, std::string>> items_of(const std::vector<MenuItem>& items) {
  std::vector<std::pair<USHORT, std::string>> out;
  for (const MenuItem& m : items) {
    // A separator's own id and text are replaced, so callers can recognise it by MID_SEPARATOR
    // alone.
    if (m.style & MIS_SEPARATOR) out.emplace_back(MID_SEPARATOR, "");
    else out.emplace_back(m.id, m.text);
  }
  return out;
}

// Body of the program's thread: registers with the core, runs the entry point and publishes the
// exit status. Only ProgramExit is caught; any other exception leaving the thread function ends
// the process through std::terminate.
void program_thread(int (*program_main)(int, char**), ProgramRun* run) {
  {
    CoreLock lk(core().mu);
    core_this_thread();
  }
  int status;
  try {
    status = program_main(static_cast<int>(run->args.size()), run->argv.data());
  } catch (const ProgramExit& e) {
    status = e.status;
  }
  // Comes before exited is set, so once drv_wait_exit sees the flag, the core has already been
  // told that this thread is finished.
  core_thread_finished();
  CoreLock lk(core().mu);
  run->status = status;
  run->exited = true;
  core_notify();
}

}  // namespace

// Clears just the remembered first frame, first client and pointer shape; windows and thread
// records are left alone. Until new windows are recorded, drv_frame and drv_client return 0.
void core_reset() {
  CoreLock lk(core().mu);
  core().first_frame = 0;
  core().first_client = 0;
  core().pointer = SPTR_ARROW;
}

namespace {
std::string g_start_error;
}  // namespace

// Returns a reference to the one stored text, so a later drv_start changes what an earlier caller
// still holds.
const std::string& drv_start_error() { return g_start_error; }

// True means that the thread was launched, not that a window exists yet; a test follows it with
// one of the waits.
bool drv_start(int (*program_main)(int, char**), std::vector<std::string> args) {
  if (!program_main) {
    g_start_error = "drv_start: no program entry point given";
    return false;
  }
  {
    // The program's globals and its permanent threads outlive its main, and
    // a thread of the earlier run may still use that run's record, so a
    // process runs one program: each test in its own process, as ctest does.
    CoreLock lk(core().mu);
    // The record stays after the program has exited, so a second start is refused then as well.
    if (store().run) {
      g_start_error =
          "drv_start: a program was already started in this process; the driver runs one program per "
          "process (run one test per process, e.g. through ctest or --gtest_filter)";
      std::fprintf(stderr, "%s\n", g_start_error.c_str());
      return false;
    }
  }
  g_start_error.clear();
  core_reset();
  auto run = std::make_unique<ProgramRun>();
  run->args = std::move(args);
  // Guarantees the program an argv[0]: an empty list gives argc 1 and argv holding one name
  // followed by a null.
  if (run->args.empty()) run->args.push_back("lumivu");
  // Taken only after args is complete. Adding a string later could move the strings and leave
  // these pointers dangling.
  for (auto& a : run->args) run->argv.push_back(a.data());
  run->argv.push_back(nullptr);
  // Taken before ownership moves into the store. It stays valid for the thread because the stored
  // record is never replaced.
  ProgramRun* r = run.get();
  std::thread t;
  {
    // Held across the creation of the thread. The new thread stops at its own lock until this
    // block ends, so the record, the thread id and the map entry are all in place before the
    // program's first line runs.
    CoreLock lk(core().mu);
    store().run = std::move(run);
    // The thread registers itself under this lock, so the idle test sees it
    // from the start.
    t = std::thread([program_main, r] {
      {
        CoreLock inner(core().mu);
        core_set_program_thread(std::this_thread::get_id());
      }
      program_thread(program_main, r);
    });
    store().program_tid = t.get_id();
    // Creates the map entry if there is none. Without it, an idle test made right after the start
    // could find no program thread to check and report idle at once.
    core().threads[t.get_id()];
  }
  // The thread is never joined; drv_wait_exit watches the exited flag instead. Destroying a
  // std::thread that is neither joined nor detached would end the process.
  t.detach();
  return true;
}

int drv_wait_exit(int timeout_ms) {
  bool done = poll_until(
      [] {
        CoreLock lk(core().mu);
        return store().run && store().run->exited;
      },
      timeout_ms);
  if (!done) return -1;
  CoreLock lk(core().mu);
  return store().run->status;
}

// Takes two idle samples 2 ms apart and wants the same activity count in both. If the count reads
// 41 and then 42, something ran in between although both samples looked idle, so polling goes on.
bool drv_wait_idle(int timeout_ms) {
  return poll_until(
      [] {
        uint64_t a1, a2;
        if (!idle_now(&a1)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return idle_now(&a2) && a1 == a2;
      },
      timeout_ms);
}

bool drv_wait_until(const std::function<bool()>& cond, int timeout_ms) { return poll_until(cond, timeout_ms); }

HWND drv_frame() {
  // The remembered handle may outlive its window, so it is returned only while core_window still
  // finds it.
  CoreLock lk(core().mu);
  return core_window(core().first_frame) ? core().first_frame : 0;
}

HWND drv_client() {
  CoreLock lk(core().mu);
  return core_window(core().first_client) ? core().first_client : 0;
}

// An empty result can mean an empty text or a window that does not exist.
std::string drv_window_text(HWND hwnd) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  return w ? w->text : std::string();
}

std::string drv_frame_title() { return drv_window_text(drv_frame()); }

// Returns without waiting, so whatever fn refers to must live until the program's loop has run it;
// drv_wait_idle can follow. When the program thread has no live queue, the call is dropped without
// a report.
void drv_post_call(std::function<void()> fn) {
  std::function<void()>* call;
  Queue* q;
  {
    CoreLock lk(core().mu);
    auto it = core().threads.find(store().program_tid);
    q = it == core().threads.end() ? nullptr : it->second.queue;
    if (!q || q->destroyed) return;
    store().calls.push_back(std::make_unique<std::function<void()>>(std::move(fn)));
    call = store().calls.back().get();
    // The window handle is 0, as the message is meant for the thread and not for a window. It
    // therefore goes straight into that thread's queue, and the thread must then be woken by hand.
    q->posted.push_back(QMSG{0, WM_DRV_CALL, MPFROMP(call), MPVOID, core_now(), {0, 0}, 0});
    core_wake_queue(q);
  }
}

bool drv_menu_command(USHORT id) { return menu_request(id, true, nullptr); }

bool drv_menu_help(USHORT id) { return menu_request(id, false, nullptr, true); }

bool drv_help_key() {
  HWND menu = frame_child(FID_MENU);
  return menu && post_input(menu, WM_DRV_HELPKEY, MPVOID, MPVOID);
}

bool drv_help_shown(DrvHelp* out) {
  HWND window = 0;
  {
    CoreLock lk(core().mu);
    // The loop does not stop at the first match, so with several help windows the last one in map
    // order is used.
    for (auto& [h, w] : core().windows)
      if (w->kind == WK_HELP) window = h;
  }
  HelpView view;
  // A help window whose panel is 0 counts as showing nothing. *out is untouched whenever the
  // result is false.
  if (!window || !help_window_view(window, &view) || !view.panel) return false;
  if (out) {
    out->window = window;
    out->window_title = drv_window_text(window);
    out->panel = view.panel;
    out->panel_title = view.panel_title;
    out->body = view.body;
    out->contents.assign(view.contents.begin(), view.contents.end());
  }
  return true;
}

// Posts the link only if the shown panel offers it, either in its contents list or as a link in
// its body text, just as a user could click only what is there.
bool drv_help_follow(USHORT panel) {
  DrvHelp help;
  if (!drv_help_shown(&help)) return false;
  bool offered = false;
  for (auto& [id, text] : help.contents) offered |= id == panel;
  std::vector<HelpLink> links;
  help_body_links(help.body, &links);
  for (const HelpLink& l : links) offered |= l.panel == panel;
  return offered && post_input(help.window, WM_DRV_HELPLINK, MPFROMSHORT(panel), MPVOID);
}

// Gives 0 both for an item without attributes and for a request that failed.
ULONG drv_menu_item_attr(USHORT id) {
  ULONG attr = 0;
  menu_request(id, false, &attr);
  return attr;
}

std::vector<std::pair<USHORT, std::string>> drv_menu_bar() {
  HWND menu = frame_child(FID_MENU);
  CoreLock lk(core().mu);
  Window* m = core_window(menu);
  return m ? items_of(m->menu) : std::vector<std::pair<USHORT, std::string>>{};
}

// An id match goes before an index. For 2, a menu-bar item with id 2 and a non-empty drop-down
// wins; otherwise the third item of the bar is taken. An index past the end gives an empty list.
std::vector<std::pair<USHORT, std::string>> drv_submenu(USHORT submenu_id_or_index) {
  HWND menu = frame_child(FID_MENU);
  CoreLock lk(core().mu);
  Window* m = core_window(menu);
  if (!m) return {};
  for (const MenuItem& item : m->menu)
    if (item.id == submenu_id_or_index && !item.sub.empty()) return items_of(item.sub);
  if (submenu_id_or_index < m->menu.size()) return items_of(m->menu[submenu_id_or_index].sub);
  return {};
}

namespace {

HWND find_dialog(ULONG dialog_id, bool need_visible) {
  CoreLock lk(core().mu);
  for (auto& [h, w] : core().windows) {
    // A dismissed dialog can still be among the windows; skipping it keeps a test from finding the
    // one it has just closed.
    if (!w->dlg || w->dlg->template_id != dialog_id || w->dlg->dismissed) continue;
    if (need_visible && !(w->style & WS_VISIBLE)) continue;
    return h;
  }
  return 0;
}

}  // namespace

// On a timeout found still holds the last lookup, which is 0. Only visibility is waited for, not
// idleness.
HWND drv_wait_dialog(ULONG dialog_id, int timeout_ms) {
  HWND found = 0;
  poll_until(
      [&] {
        found = find_dialog(dialog_id, true);
        return found != 0;
      },
      timeout_ms);
  return found;
}

// Counts hidden dialogs too, unlike drv_wait_dialog.
bool drv_dialog_open(ULONG dialog_id) { return find_dialog(dialog_id, false) != 0; }

bool drv_press_button(HWND dlg, USHORT id) {
  HWND h;
  {
    CoreLock lk(core().mu);
    Window* w = control(dlg, id);
    if (!w || !w->ctl) return false;
    ControlKind k = w->ctl->kind;
    // Only controls of these button kinds can be pressed; for any other kind nothing is posted.
    if (k != CTL_PUSHBUTTON && k != CTL_RADIOBUTTON && k != CTL_AUTORADIOBUTTON && k != CTL_CHECKBOX &&
        k != CTL_AUTOCHECKBOX)
      return false;
    h = w->h;
  }
  return post_input(h, WM_DRV_PRESS, MPVOID, MPVOID);
}

bool drv_press_default_button(HWND dlg) {
  HWND h;
  {
    CoreLock lk(core().mu);
    Window* d = core_window(dlg);
    if (!d || !d->dlg || !d->dlg->default_button) return false;
    h = d->dlg->default_button;
  }
  // The 1 lets the receiver tell this press from the one drv_press_button posts with a null
  // parameter.
  return post_input(h, WM_DRV_PRESS, MPFROMLONG(1), MPVOID);
}

bool drv_type_text(HWND dlg, USHORT id, const std::string& text) {
  HWND h;
  const std::string* copy;
  {
    CoreLock lk(core().mu);
    Window* w = control(dlg, id);
    if (!w || !w->ctl || w->ctl->kind != CTL_ENTRYFIELD || (w->style & ES_READONLY)) return false;
    h = w->h;
    // The message carries only a pointer and the caller's string may be gone before it is handled,
    // so a copy is kept in the store.
    store().texts.push_back(std::make_unique<std::string>(text));
    copy = store().texts.back().get();
  }
  return post_input(h, WM_DRV_TYPE, MPFROMP(copy), MPVOID);
}

namespace {

HWND list_control(HWND dlg, USHORT id, int index) {
  CoreLock lk(core().mu);
  Window* w = control(dlg, id);
  if (!w || !w->ctl || (w->ctl->kind != CTL_LISTBOX && w->ctl->kind != CTL_DROPDOWNLIST)) return 0;
  // With three items, indexes 0 to 2 pass. The negative test comes first because the cast would
  // turn -1 into a huge number.
  if (index < 0 || static_cast<size_t>(index) >= w->ctl->items.size()) return 0;
  return w->h;
}

}  // namespace

bool drv_select_list_item(HWND dlg, USHORT id, int index, bool select) {
  HWND h = list_control(dlg, id, index);
  return h && post_input(h, WM_DRV_LISTSEL, MPFROMSHORT(index), MPFROMLONG(select ? 1 : 0));
}

bool drv_enter_list_item(HWND dlg, USHORT id, int index) {
  HWND h = list_control(dlg, id, index);
  return h && post_input(h, WM_DRV_LISTENTER, MPFROMSHORT(index), MPVOID);
}

// The increment is not checked against the slider's range here; it goes to the control as given.
bool drv_set_slider_arm(HWND dlg, USHORT id, int increment) {
  HWND h;
  {
    CoreLock lk(core().mu);
    Window* w = control(dlg, id);
    if (!w || !w->ctl || w->ctl->kind != CTL_SLIDER || (w->style & SLS_READONLY)) return false;
    h = w->h;
  }
  return post_input(h, WM_DRV_SLIDER, MPFROMLONG(increment), MPVOID);
}

namespace {

// A slider the user can move, and the pixel offset of one of its increments.
HWND user_slider(HWND dlg, USHORT id, int* arm, LONG* spacing) {
  CoreLock lk(core().mu);
  Window* w = control(dlg, id);
  if (!w || !w->ctl || w->ctl->kind != CTL_SLIDER || (w->style & SLS_READONLY)) return 0;
  if (arm) *arm = w->ctl->slider.arm;
  if (spacing) *spacing = core_slider_spacing(w->ctl->slider);
  return w->h;
}

}  // namespace

// Posts one track message per increment, then the drop. From arm 2 to increment 5 with a spacing
// of 10, the tracks are at 30, 40 and 50 and the drop is at 50. When the arm is already there,
// only the drop is posted.
bool drv_drag_slider_arm(HWND dlg, USHORT id, int increment) {
  int arm = 0;
  LONG spacing = 0;
  HWND h = user_slider(dlg, id, &arm, &spacing);
  if (!h) return false;
  const int step = increment < arm ? -1 : 1;
  for (int at = arm; at != increment; at += step)
    if (!WinPostMsg(h, WM_DRV_SLIDERTRACK, MPFROMLONG((at + step) * spacing), MPVOID)) return false;
  return post_input(h, WM_DRV_SLIDERDROP, MPFROMLONG(increment * spacing), MPVOID);
}

bool drv_drag_slider_to_pixel(HWND dlg, USHORT id, LONG pixel) {
  HWND h = user_slider(dlg, id, nullptr, nullptr);
  if (!h || !WinPostMsg(h, WM_DRV_SLIDERTRACK, MPFROMLONG(pixel), MPVOID)) return false;
  return post_input(h, WM_DRV_SLIDERDROP, MPFROMLONG(pixel), MPVOID);
}

bool drv_set_focus(HWND dlg, USHORT id) {
  HWND h;
  {
    CoreLock lk(core().mu);
    Window* w = control(dlg, id);
    if (!w) return false;
    h = w->h;
  }
  return post_input(h, WM_DRV_FOCUS, MPFROMLONG(1), MPVOID);
}

// True does not mean that the window has closed; the program may answer the request with a
// question or ignore it.
bool drv_close_window(HWND hwnd) {
  return post_input(hwnd, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, FALSE));
}

std::string drv_control_text(HWND dlg, USHORT id) {
  CoreLock lk(core().mu);
  Window* w = control(dlg, id);
  return w ? w->text : std::string();
}

std::string drv_control_font(HWND dlg, USHORT id) {
  CoreLock lk(core().mu);
  Window* w = control(dlg, id);
  return w ? w->font : std::string();
}

bool drv_is_checked(HWND dlg, USHORT id) {
  CoreLock lk(core().mu);
  Window* w = control(dlg, id);
  // Any non-zero check state counts as checked, not just 1.
  return w && w->ctl && w->ctl->check != 0;
}

// Gives -1 when the control is missing or is not a slider.
int drv_slider_arm(HWND dlg, USHORT id) {
  CoreLock lk(core().mu);
  Window* w = control(dlg, id);
  return w && w->ctl && w->ctl->kind == CTL_SLIDER ? w->ctl->slider.arm : -1;
}

bool drv_is_minimized(HWND hwnd) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  return w && w->minimized;
}

bool drv_is_visible(HWND hwnd) { return WinIsWindowVisible(hwnd) != 0; }

HWND drv_focus() { return WinQueryFocus(HWND_DESKTOP); }

namespace {

HWND top_box(DrvMessageBox* out) {
  CoreLock lk(core().mu);
  // Searched from the back of the list, skipping boxes already answered, so a box on its way out
  // is not taken for the current one. *out is filled only when a box is found.
  for (auto it = core().message_boxes.rbegin(); it != core().message_boxes.rend(); ++it) {
    Window* w = core_window(*it);
    if (!w || !w->mb || w->mb->answered) continue;
    if (out) *out = DrvMessageBox{w->h, w->owner, w->mb->body, w->text, w->mb->style};
    return w->h;
  }
  return 0;
}

}  // namespace

bool drv_wait_message_box(DrvMessageBox* out, int timeout_ms) {
  return poll_until([out] { return top_box(out) != 0; }, timeout_ms);
}

bool drv_answer_message_box(ULONG mbid) {
  DrvMessageBox box;
  HWND h = top_box(&box);
  if (!h) return false;
  // The answer is the box's state, so boxes of threads without a queue are
  // answered the same way.
  if (!core_answer_message_box(h, mbid)) return false;
  // Waits for the answered box's window to disappear before testing for idleness, so a following
  // top_box lookup does not depend on how fast it is taken down.
  bool gone = poll_until(
      [h] {
        CoreLock lk(core().mu);
        return core_window(h) == nullptr;
      },
      kInputTimeoutMs);
  return gone && drv_wait_idle(kInputTimeoutMs);
}

bool drv_click(LONG x, LONG y, int button) {
  HWND client = drv_client();
  if (!client || (button != 1 && button != 2)) return false;
  {
    CoreLock lk(core().mu);
    // Tested up front because the first two messages do not go through post_input. If the press
    // itself makes the client refuse input, the last post fails and the result is false, with down
    // and up already sent.
    if (!core_input_allowed(client)) return false;
  }
  MPARAM pt = MPFROM2SHORT(x, y);
  ULONG down = button == 1 ? WM_BUTTON1DOWN : WM_BUTTON2DOWN;
  ULONG up = button == 1 ? WM_BUTTON1UP : WM_BUTTON2UP;
  ULONG click = button == 1 ? WM_BUTTON1CLICK : WM_BUTTON2CLICK;
  WinPostMsg(client, down, pt, MPVOID);
  WinPostMsg(client, up, pt, MPVOID);
  return post_input(client, click, pt, MPVOID);
}

bool drv_drag(LONG x0, LONG y0, LONG x1, LONG y1) {
  HWND client = drv_client();
  if (!client) return false;
  {
    CoreLock lk(core().mu);
    if (!core_input_allowed(client)) return false;
  }
  WinPostMsg(client, WM_BUTTON1DOWN, MPFROM2SHORT(x0, y0), MPVOID);
  constexpr int kSteps = 4;
  for (int i = 1; i <= kSteps; ++i) {
    // Multiplying before dividing keeps short drags moving: from 10 to 13 the steps are 10, 11, 12
    // and 13, while 3 / 4 taken first would be 0. The last step lands exactly on the end point.
    LONG x = x0 + (x1 - x0) * i / kSteps, y = y0 + (y1 - y0) * i / kSteps;
    WinPostMsg(client, WM_MOUSEMOVE, MPFROM2SHORT(x, y), MPVOID);
  }
  return post_input(client, WM_BUTTON1UP, MPFROM2SHORT(x1, y1), MPVOID);
}

namespace {

// The message goes to the client wherever the point lies, so coordinates outside it reach the same
// window.
bool mouse_input(ULONG msg, LONG x, LONG y) {
  HWND client = drv_client();
  return client && post_input(client, msg, MPFROM2SHORT(x, y), MPVOID);
}

}  // namespace

bool drv_mouse_down(LONG x, LONG y) { return mouse_input(WM_BUTTON1DOWN, x, y); }
bool drv_mouse_move(LONG x, LONG y) { return mouse_input(WM_MOUSEMOVE, x, y); }
bool drv_mouse_up(LONG x, LONG y) { return mouse_input(WM_BUTTON1UP, x, y); }

bool drv_mouse_hold_and_release(LONG x, LONG y, int passes) {
  HWND client = drv_client();
  if (!client || passes < 0) return false;
  {
    // Queued under one hold of the lock, so the loop finds each move
    // waiting when it looks for the next.
    CoreLock lk(core().mu);
    if (!core_input_allowed(client)) return false;
    // With 0 passes only the release is queued.
    for (int i = 0; i < passes; ++i)
      if (!WinPostMsg(client, WM_MOUSEMOVE, MPFROM2SHORT(x, y), MPVOID)) return false;
    if (!WinPostMsg(client, WM_BUTTON1UP, MPFROM2SHORT(x, y), MPVOID)) return false;
  }
  // Has to stay outside the block above: the program cannot take the queued moves while the lock
  // is held.
  return drv_wait_idle(kInputTimeoutMs);
}

bool drv_scroll(USHORT scroll_bar_id, USHORT code, SHORT position) {
  HWND client = drv_client();
  if (!client || (scroll_bar_id != FID_HORZSCROLL && scroll_bar_id != FID_VERTSCROLL)) return false;
  ULONG msg = scroll_bar_id == FID_HORZSCROLL ? WM_HSCROLL : WM_VSCROLL;
  return post_input(client, msg, MPFROMSHORT(scroll_bar_id), MPFROM2SHORT(position, code));
}

// The rotation is narrowed to 16 bits, so it has to fit a SHORT; one notch away from the user is
// 120.
bool drv_wheel(LONG rotation, bool sideways) {
  HWND client = drv_client();
  return client &&
         post_input(client, WM_DRV_WHEEL, MPFROMSHORT(static_cast<SHORT>(rotation)), MPFROMLONG(sideways ? 1 : 0));
}

// The key goes to the window with the focus, which may be a dialog control and not the client.
// KC_VIRTUALKEY is always added, and the character code is 0.
bool drv_virtual_key(USHORT vk, ULONG kc_flags) {
  HWND target = drv_focus();
  if (!target) return false;
  return post_input(target, WM_CHAR, MPFROMSHORT(static_cast<USHORT>(KC_VIRTUALKEY | kc_flags)),
                    MPFROM2SHORT(0, vk));
}

bool drv_drop_files(const std::vector<std::string>& paths) {
  HWND client = drv_client();
  return client && core_drop_files(client, paths) && drv_wait_idle(kInputTimeoutMs);
}

bool drv_resize_frame(LONG cx, LONG cy) {
  HWND frame = drv_frame();
  if (!frame || cx < 0 || cy < 0) return false;
  return post_input(frame, WM_DRV_SETPOS, MPFROMLONG(cx), MPFROMLONG(cy));
}

bool drv_minimize_frame() {
  HWND frame = drv_frame();
  return frame && post_input(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_MINIMIZE), MPFROM2SHORT(CMDSRC_MENU, FALSE));
}

bool drv_restore_frame() {
  HWND frame = drv_frame();
  return frame && post_input(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_RESTORE), MPFROM2SHORT(CMDSRC_MENU, FALSE));
}

// Gives 0 for a black pixel, for a point outside the client and when there is no surface, so a
// test that expects black should check drv_client_size too.
uint32_t drv_client_pixel(LONG x, LONG y) {
  HWND client = drv_client();
  SurfaceView view;
  if (!client || !core_lock_surface(client, &view)) return 0;
  uint32_t p = 0;
  // A point out of range skips the read but does not return early, because the surface locked
  // above must still be unlocked.
  if (view.pixels && x >= 0 && y >= 0 && x < view.cx && y < view.cy) p = view.row(y)[x] & 0x00FFFFFF;
  core_unlock_surface(client, nullptr);
  return p;
}

SIZEL drv_client_size() {
  CoreLock lk(core().mu);
  Window* w = core_window(core().first_client);
  return w ? SIZEL{w->cx, w->cy} : SIZEL{0, 0};
}

ULONG drv_current_pointer() {
  CoreLock lk(core().mu);
  return core().pointer;
}

void drv_advance_clock(ULONG ms) {
  core_advance_clock(ms);
  // Lets the program handle the timers that came due. A timeout here is not reported.
  drv_wait_idle(kInputTimeoutMs);
}

void drv_set_display(ULONG colors, bool palette_manager) { display_configure(colors, palette_manager); }

void drv_use_real_clock() { core_use_real_clock(); }

void drv_set_available_memory(uint64_t bytes) { core_set_available_memory(bytes); }

void drv_palette_taken() { gpi_palette_taken(); }

void drv_set_screen_hook(void (*hook)()) { core_set_screen_hook(hook); }

bool drv_core_locked_here() { return core().mu.held_here(); }

RECTL drv_take_changed_rect(HWND hwnd) {
  // The shared pointer keeps the surface alive even if the window is destroyed meanwhile. The
  // rectangle is guarded by the surface's own mutex, not by the core lock.
  std::shared_ptr<Surface> s = core_window_surface(hwnd);
  RECTL r{0, 0, 0, 0};
  if (!s) return r;
  std::lock_guard<std::mutex> lk(s->mu);
  if (s->has_changed) r = s->changed;
  // Only the flag is cleared; the old rectangle stays but is not read until the flag is set again.
  // A second call with no drawing in between returns an all-zero rectangle.
  s->has_changed = false;
  return r;
}
