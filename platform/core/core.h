// The window core's private state: one lock over the window tree, queues,
// timers and control states, shared by the core's source files and the
// headless driver. Nothing here calls a window procedure with the lock held.
#pragma once

#ifndef LUMIVU_PLATFORM_INTERNAL
#error "core.h is the platform library's private state; the program uses pm.h, gpi.h and resource.h"
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pm.h"
#include "resource.h"

// Private messages the driver posts to the core's own windows; they never
// reach a program procedure.
#define WM_DRV_FIRST 0x0F00
#define WM_DRV_CALL 0x0F00       // queue message: mp1 = std::function<void()>* to run (owned by the driver)
#define WM_DRV_MENU 0x0F01       // to the menu: mp1 = DrvMenuRequest*
#define WM_DRV_PRESS 0x0F02      // to a button: a user click (mp1 = 1: Enter on the dialog's default button)
#define WM_DRV_TYPE 0x0F03       // to an entry field: mp1 = const std::string* (owned by the driver)
#define WM_DRV_LISTSEL 0x0F04    // to a list box: mp1 = index, mp2 = select
#define WM_DRV_LISTENTER 0x0F05  // to a list box: mp1 = index
#define WM_DRV_SLIDER 0x0F06     // to a slider: mp1 = increment
#define WM_DRV_ANSWER 0x0F07     // to a message box: mp1 = MBID_
#define WM_DRV_SETPOS 0x0F08     // to a frame: mp1 = cx, mp2 = cy
#define WM_DRV_MOVESIZE 0x0F09   // to a frame or dialog: mp1 = (x, y), mp2 = (cx, cy); the user moved or sized it
#define WM_DRV_MENUOPEN 0x0F0A   // to the menu: mp1 = drop-down id; WM_INITMENU to the client
#define WM_DRV_MENUCLOSE 0x0F0B  // to the menu: mp1 = drop-down id; WM_MENUEND to the client
#define WM_DRV_FOCUS 0x0F0C      // to a control: mp1 = 1 gained, 0 lost the keyboard focus
#define WM_DRV_SLIDERTRACK 0x0F0D  // to a slider: the user drags the arm; mp1 = pixel offset along the shaft
#define WM_DRV_SLIDERDROP 0x0F0E   // to a slider: the dragged arm is released; mp1 = pixel offset
#define WM_DRV_MENUSELECT 0x0F18   // to the menu: mp1 = item id the user highlighted
#define WM_DRV_HELPKEY 0x0F19      // to the menu: F1; mp1 = highlighted item id, 0 = the one last highlighted
#define WM_DRV_HELPLINK 0x0F1A     // to a help window: mp1 = panel of a link or contents entry chosen
#define WM_DRV_WHEEL \
  0x0F1B  // to a client: mp1 = rotation in 1/120 notches (+ away from the user), mp2 = 1 sideways
#define WM_DRV_LAST 0x0F1F

enum WindowKind {
  WK_GENERIC,
  WK_FRAME,
  WK_TITLEBAR,
  WK_MENU,
  WK_SCROLLBAR,
  WK_DIALOG,
  WK_CONTROL,
  WK_MSGBOX,
  WK_HELP,  // a help instance's help window
};

struct MenuItem {
  USHORT id = 0;
  std::string text;
  ULONG style = 0;
  ULONG attr = 0;
  std::vector<MenuItem> sub;
};

struct SliderState {
  USHORT incr[2] = {0, 0};     // scale 1 and scale 2 increments
  USHORT spacing[2] = {0, 0};  // as given in the control data
  int primary = 0;             // index of the primary scale
  int arm = 0;                 // arm position in increments of the primary scale
  LONG arm_pixel = 0;          // the arm's offset along the shaft (between increments only while dragged, or
                               // after a drag without SLS_SNAPTOINCREMENT)
  bool dragging = false;
  int drag_start = 0;  // the increment the drag started from
  LONG shaft_length = 0, shaft_breadth = 0;
  std::map<int, int> ticks;
  std::vector<int> detents;
  std::map<int, std::string> scale_texts;
};

// Pixels between two increments of the slider's primary scale.
LONG core_slider_spacing(const SliderState& s);

struct ControlState {
  ControlKind kind = CTL_STATIC;
  int check = 0;  // buttons
  bool hilite = false;
  USHORT text_limit = 32;
  bool changed = false;            // entry fields: EM_QUERYCHANGED
  std::vector<std::string> items;  // list boxes
  std::vector<bool> selected;
  int top_index = 0;
  SliderState slider;
  SHORT sb_pos = 0, sb_first = 0, sb_last = 0, sb_visible = 0, sb_total = 0;  // scroll bars
};

struct DialogState {
  ULONG template_id = 0;
  bool dismissed = false;
  bool modal = false;
  ULONG result = 0;
  HWND default_button = 0;
  std::vector<HWND> order;  // controls in template order
  HWND return_focus = 0;    // the focus before the dialog took it: it goes back there
};

struct MsgBoxState {
  ULONG style = 0;
  ULONG result = 0;
  bool answered = false;
  std::string body;
};

struct Queue;

// A window's pels. Drawing holds `mu` (never the core's lock); `changed` is
// what the screen has not shown yet.
struct Surface {
  std::mutex mu;
  std::vector<uint32_t> pels;  // cx * cy, the top row first (row 0 is the bottom one, the last here)
  LONG cx = 0, cy = 0;
  bool has_changed = false;
  RECTL changed{0, 0, 0, 0};
};

struct Window {
  HWND h = 0;
  WindowKind kind = WK_GENERIC;
  std::string cls;
  PFNWP proc = nullptr;
  HWND parent = 0, owner = 0;
  std::vector<HWND> children;  // front (top of the z-order) first
  ULONG id = 0;
  ULONG style = 0;
  LONG x = 0, y = 0, cx = 0, cy = 0;
  std::string text;
  Queue* queue = nullptr;
  bool minimized = false;
  bool maximized = false;
  LONG restore_x = 0, restore_y = 0, restore_cx = 0, restore_cy = 0;
  bool invalid = false;
  RECTL invalid_rect{0, 0, 0, 0};
  std::shared_ptr<Surface> surface;
  ULONG frame_flags = 0;
  std::vector<MenuItem> menu;
  std::unique_ptr<ControlState> ctl;
  std::unique_ptr<DialogState> dlg;
  std::unique_ptr<MsgBoxState> mb;
  std::string font;
  bool destroying = false;
};

// A thread asleep in the core, and what wakes it: its queue's messages,
// paints, timers and end; the one semaphore it waits for; and, unless it
// waits for a semaphore alone, any change of the window state
// (core_notify). Each sleeping thread has its own condition, so a post wakes
// the one thread it is for. Registered only while asleep (lock held).
struct Waiter {
  std::condition_variable_any cv;
  Queue* queue = nullptr;
  HEV sem = 0;
  bool on_changes = true;
};

struct SentMsg {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1, mp2;
  Waiter* sender = nullptr;  // woken when the answer is in
  MRESULT result = nullptr;
  bool done = false;
};

struct Queue {
  HMQ h = 0;
  std::thread::id tid;
  std::deque<QMSG> posted;
  std::deque<SentMsg*> sent;
  bool waiting = false;  // blocked in WinGetMsg / WinWaitMsg
  bool destroyed = false;
};

struct Timer {
  HWND hwnd;
  ULONG id;
  ULONG period;
  ULONG next_due;
  bool pending;
  Queue* queue;
};

// Program threads the driver watches for idleness.
struct ThreadRec {
  Queue* queue = nullptr;
  int blocked = 0;  // > 0 while in a semaphore wait, a sleep or a message wait
};

// The core's lock: recursive, and when a thread releases it for the last
// time after a change, it calls the screen hook (without the lock).
class CoreMutex {
 public:
  void lock();
  void unlock();
  bool try_lock();
  bool held_here() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  int depth() const { return depth_; }  // the owner's count of holds

 private:
  std::mutex m_;
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;
};

struct Core {
  CoreMutex mu;
  std::vector<Waiter*> waiters;  // the threads asleep in the core
  std::map<HWND, std::unique_ptr<Window>> windows;
  HWND next_hwnd = 0x100;
  std::map<std::string, PFNWP> classes;
  std::vector<std::unique_ptr<Queue>> queues;
  HMQ next_hmq = 1;
  std::vector<Timer> timers;
  std::map<std::thread::id, ThreadRec> threads;
  HWND focus = 0, active = 0, capture = 0;
  ULONG pointer = 1;        // SPTR_ARROW
  ULONG clock = 0;          // virtual milliseconds headless
  bool real_clock = false;  // with a screen: milliseconds since the start
  uint64_t activity = 0;    // bumped whenever a message is handled
  HWND first_frame = 0, first_client = 0;
  std::vector<HWND> message_boxes;  // open boxes, newest last
  const ResourceTable* resources = nullptr;
};

Core& core();
using CoreLock = std::unique_lock<CoreMutex>;

// The screen mirror's one notification: called on the thread that releases
// the core's lock after a change, never with the lock held, and it must not
// block. Headless there is none.
using ScreenHook = void (*)();
void core_set_screen_hook(ScreenHook hook);
void core_screen_changed();  // marks a change for the mirror (lock held)
void core_use_real_clock();  // the screen's clock: timers fire on time
// A machine with this many bytes available (tests); 0: what the system says.
void core_set_available_memory(uint64_t bytes);

// Lookups; call with the lock held.
Window* core_window(HWND h);
Queue* core_this_queue();
ThreadRec& core_this_thread();
HWND core_top_level(HWND h);      // the ancestor whose parent is the desktop or object window
bool core_input_allowed(HWND h);  // enabled, visible top level, not behind a modal box
ULONG core_now();                 // the clock behind WinGetCurrentTime (virtual headless)
void core_notify();               // a change of the window state: wakes the waiters on changes, tells the screen
void core_wake_queue(Queue* q);   // the thread waiting for q's messages
void core_wake_sem(HEV hev);      // the threads waiting for this semaphore

// Window creation used by the frame, dialog and message-box code. Runs
// WM_CREATE (on the calling thread) after the record is in the tree.
HWND core_create(HWND parent, const char* cls, PFNWP proc, WindowKind kind, const char* text, ULONG style, LONG x,
                 LONG y, LONG cx, LONG cy, HWND owner, ULONG id);
void core_invalidate_all(HWND h);  // the window and its descendants
void core_invalidate_locked(Window* w, const RECTL* rect);
void core_invalidate_tree_locked(Window* w);
void core_resize_surface(Window* w);  // drops the surface; a new, black one comes on first use
// The window's surface, made (outside the lock) when it has none; lock not held.
std::shared_ptr<Surface> core_window_surface(HWND hwnd);
// Keeps `p` until the calling thread releases the core's lock, so a large
// buffer is never freed with the lock held.
void core_release_later(std::shared_ptr<void> p);
// Sleeps until a wake-up for queue q, semaphore sem or (on_changes) a
// change, or until `until` (null: no deadline). Held once by the caller, the
// lock is released while asleep; held on return.
void core_sleep(CoreLock& lk, Queue* q, HEV sem, bool on_changes,
                const std::chrono::steady_clock::time_point* until);
// The calling thread's waiter (one a thread, as it sleeps in one place at a time).
Waiter& core_this_waiter();
// Sleeps until something for queue q (or semaphore sem) or a change, or
// until the queue's next timer is due (real clock); lock held.
void core_wait(CoreLock& lk, Queue* q, HEV sem = 0);
bool core_sem_posted(HEV hev);  // lock held
// A focus gone with its window goes to `to` (and its top level becomes the
// active one) while `to` exists; a focus still on a window stays (lock held).
void core_return_focus_locked(HWND to);
// Moves the keyboard focus (0: to no window); lock not held. An entry field
// that loses it tells its owner EN_KILLFOCUS, then one that gains it
// EN_SETFOCUS, each sent after the change. Nothing happens when the focus is
// already there, or (with `only_from`) when it is not on that window.
void core_move_focus(HWND to, HWND only_from = 0);
// Answers a message box as the user pressing `mbid`; false when the box has
// no such button or was answered. Any thread (the screen's included).
bool core_answer_message_box(HWND box, ULONG mbid);

// Window procedures of the core's own windows.
MRESULT frame_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT menu_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT scrollbar_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT control_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT msgbox_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void frame_layout(HWND frame);
// The narrowest a frame may be: its borders and its whole menu bar (lock held).
LONG frame_min_cx_locked(Window* frame);
// Scroll keys and the wheel on a frame's client, as the frame's scroll bars
// would scroll: WM_VSCROLL / WM_HSCROLL sent to the client. False when the
// window is no frame's client or the key is not a scroll key.
bool frame_client_key(HWND client, MPARAM mp1, MPARAM mp2);
bool frame_client_wheel(HWND client, LONG rotation, bool sideways);
// Files the user dropped on a window: kept under a number and announced with
// DM_DROPFILES; false when the window takes no input now. Any thread.
bool core_drop_files(HWND hwnd, const std::vector<std::string>& paths);

// Blocking waits mark the thread as blocked for the driver's idle test.
struct BlockedScope {
  ThreadRec& rec;
  explicit BlockedScope(ThreadRec& r) : rec(r) { ++rec.blocked; }
  ~BlockedScope() { --rec.blocked; }
};

// The driver's program thread: DosExit unwinds to it through this type.
struct ProgramExit {
  int status;
};
bool core_on_program_thread();
void core_set_program_thread(std::thread::id id);

struct DrvMenuRequest {
  USHORT id;
  bool choose;
  bool help = false;  // highlight the item (a menu-bar item too) and press F1 instead of choosing it
  int done = 0;       // 1 when handled
  bool chosen = false;
  ULONG attr = 0;
};

// Modal message loop step used by dialogs and message boxes: 1 = a message
// was taken, 0 = `stop` became true, -1 = WM_QUIT was taken.
int core_modal_get(QMSG* qmsg, const std::function<bool()>& stop);
// The one modal loop of dialogs and message boxes: dispatches the calling
// thread's messages until `done`; a WM_QUIT taken here is put back for the
// main loop. A thread without a queue only waits.
void core_run_modal(const std::function<bool()>& done);
bool core_queue_empty(Queue* q);
void core_advance_clock(ULONG ms);
int core_starting_threads();
void core_thread_finished();
// Disables the top level of `owner` for a modal window; returns what to hand
// back to core_end_modal.
HWND core_begin_modal(HWND owner, bool* was_enabled);
void core_end_modal(HWND top, bool was_enabled);
std::vector<ULONG> msgbox_buttons(ULONG style);
