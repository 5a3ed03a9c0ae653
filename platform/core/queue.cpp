// Per-thread message queues: posting, sending across threads, retrieval with
// filters, generated WM_PAINT and WM_TIMER, timers and the clock.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "core.h"

namespace {

// Points to the calling thread's queue without owning it: core().queues holds the record, and
// WinDestroyMsgQueue flags it as destroyed instead of erasing it. Read it through core_this_queue,
// which filters out a destroyed one.
thread_local Queue* t_queue = nullptr;

using SteadyClock = std::chrono::steady_clock;

ULONG real_now() {
  static const SteadyClock::time_point start = SteadyClock::now();
  return static_cast<ULONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count());
}

// Gives each due timer its one pending WM_TIMER and moves it to its next period.
void mark_due_timers(ULONG now) {
  for (Timer& t : core().timers) {
    // The signed difference stays right when the clock wraps: now 5 against next_due 0xFFFFFFFB
    // gives 10, so the timer is due.
    if (static_cast<int32_t>(now - t.next_due) < 0) continue;
    t.pending = true;
    // A timeout of 0 counts as 1 ms, because the division below needs a nonzero period.
    ULONG period = t.period ? t.period : 1;
    ULONG late = now - t.next_due;
    // Skips the periods already missed. With period 100, next_due 1000 and now 1250, late is 250
    // and the step is 3 periods, so the next tick is due at 1300 and keeps the original rhythm.
    t.next_due += (late / period + 1) * period;
  }
}

// The queue's next timer as a deadline (real clock), or `until` if sooner.
SteadyClock::time_point next_deadline(Queue* q, SteadyClock::time_point until) {
  Core& c = core();
  // The virtual clock needs no deadline: it moves only in core_advance_clock, which wakes the
  // sleepers itself.
  if (!c.real_clock || !q) return until;
  ULONG now = real_now();
  for (const Timer& t : c.timers) {
    // A timer whose tick is still pending gains nothing from falling due again, so it does not
    // shorten the sleep.
    if (t.queue != q || t.pending) continue;
    int32_t wait_ms = static_cast<int32_t>(t.next_due - now);
    if (wait_ms < 0) wait_ms = 0;
    until = std::min(until, SteadyClock::now() + std::chrono::milliseconds(wait_ms));
  }
  return until;
}

// Sleeps until something for q (or sem), a change, the deadline or the
// queue's next timer.
void wait_locked(CoreLock& lk, Queue* q, HEV sem, const SteadyClock::time_point* deadline) {
  // time_point::max() stands for "no limit" and is passed on as null, so core_sleep takes the wait
  // without a time.
  SteadyClock::time_point until = next_deadline(q, deadline ? *deadline : SteadyClock::time_point::max());
  core_sleep(lk, q, sem, true, until == SteadyClock::time_point::max() ? nullptr : &until);
}

bool in_range(ULONG msg, ULONG first, ULONG last) {
  if (first == 0 && last == 0) return true;
  if (first <= last) return msg >= first && msg <= last;
  // For example, first 0x500 with last 0x100 accepts 0x600 and 0x50 but not 0x300.
  return msg >= first || msg <= last;  // a wrapped range
}

// Accepts the filter window and its descendants by climbing the parents. A message without a
// window fails every nonzero filter, while one for a destroyed window still matches its own
// handle, because the comparison comes before the lookup.
bool matches_window(HWND filter, HWND hwnd) {
  if (!filter) return true;
  for (HWND h = hwnd; h;) {
    if (h == filter) return true;
    Window* w = core_window(h);
    if (!w) return false;
    h = w->parent;
  }
  return false;
}

bool visible(Window* w) {
  for (; w; w = core_window(w->parent))
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

// Handles every message other threads sent to this queue. Unlocks around
// each procedure call.
// Answers a sent message however its handling ends: the procedure's result,
// or 0 when it leaves by DosExit or another unwinding exit, so the sender
// never stays blocked.
struct SentAnswer {
  SentMsg* s;
  CoreLock& lk;
  MRESULT result = nullptr;
  ~SentAnswer() {
    // The procedure ran unlocked. The SentMsg lives on the sender's stack, so the lock must be
    // held from setting done to the notify; otherwise the sender could return and take *s with it.
    if (!lk.owns_lock()) lk.lock();
    s->result = result;
    s->done = true;
    if (s->sender) s->sender->cv.notify_one();
  }
};

// Returns with the lock held again, since each pass ends in SentAnswer's destructor. The result
// tells WinSendMsg that time has passed and its own answer must be checked before it sleeps.
bool process_sent(CoreLock& lk, Queue* q) {
  bool any = false;
  while (!q->sent.empty()) {
    SentMsg* s = q->sent.front();
    // Taken off before the call, so a nested process_sent inside the procedure cannot run the same
    // message twice.
    q->sent.pop_front();
    Window* w = core_window(s->hwnd);
    PFNWP proc = w ? w->proc : nullptr;
    ++core().activity;
    SentAnswer answer{s, lk};
    lk.unlock();
    if (proc) answer.result = proc(s->hwnd, s->msg, s->mp1, s->mp2);
    any = true;
  }
  return any;
}

// Goes by the order of core().windows, not by stacking. A hidden invalid window is passed over but
// keeps its flag, so it gets its paint once it is visible.
Window* paint_candidate(Queue* q, HWND filter) {
  for (auto& [h, w] : core().windows)
    if (w->queue == q && w->invalid && visible(w.get()) && matches_window(filter, h)) return w.get();
  return nullptr;
}

// The next message for the queue, posted first, then WM_PAINT, then WM_TIMER.
bool retrieve(Queue* q, QMSG* out, HWND filter, ULONG first, ULONG last, bool remove) {
  // Messages outside the filter stay in place, so a later match can overtake an earlier message.
  for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
    if (!in_range(it->msg, first, last)) continue;
    if (filter && !matches_window(filter, it->hwnd)) continue;
    if (out) *out = *it;
    if (remove) {
      q->posted.erase(it);
      ++core().activity;
    }
    return true;
  }
  if (in_range(WM_PAINT, first, last)) {
    if (Window* w = paint_candidate(q, filter)) {
      // Built from the invalid flag, which is not cleared here even when removing: WM_PAINT comes
      // back on each retrieval until the window's painting clears the flag, as WinDefWindowProc
      // does.
      if (out) *out = QMSG{w->h, WM_PAINT, MPVOID, MPVOID, core_now(), {0, 0}, 0};
      if (remove) ++core().activity;
      return true;
    }
  }
  if (in_range(WM_TIMER, first, last)) {
    // On the virtual clock core_advance_clock has already marked the due timers.
    if (core().real_clock) mark_due_timers(real_now());
    for (Timer& t : core().timers) {
      if (t.queue != q || !t.pending || !matches_window(filter, t.hwnd)) continue;
      if (out) *out = QMSG{t.hwnd, WM_TIMER, MPFROMSHORT(t.id), MPVOID, core_now(), {0, 0}, 0};
      if (remove) {
        t.pending = false;
        ++core().activity;
      }
      return true;
    }
  }
  return false;
}

Queue* queue_by_handle(HMQ h) {
  for (auto& q : core().queues)
    if (q->h == h && !q->destroyed) return q.get();
  return nullptr;
}

// The caller holds the lock. A null queue is refused here, so callers can pass on a failed lookup
// directly.
bool post_locked(Queue* q, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (!q || q->destroyed) return false;
  q->posted.push_back(QMSG{hwnd, msg, mp1, mp2, core_now(), {0, 0}, 0});
  core_wake_queue(q);
  return true;
}

}  // namespace

Queue* core_this_queue() { return t_queue && !t_queue->destroyed ? t_queue : nullptr; }

namespace {

// Drops the thread's record (and ends its queue) when the thread ends, so a
// finished thread never looks busy to the driver.
struct ThreadExitGuard {
  bool armed = false;
  ~ThreadExitGuard() {
    if (armed) core_thread_finished();
  }
};
thread_local ThreadExitGuard t_exit_guard;

}  // namespace

ThreadRec& core_this_thread() {
  // Arming also makes sure the thread-local guard is constructed, so its destructor runs when this
  // thread ends and drops the record inserted here.
  t_exit_guard.armed = true;
  return core().threads[std::this_thread::get_id()];
}


ULONG core_now() {
  // Virtual headless (only the driver moves it); real with a screen.
  if (core().real_clock) return real_now();
  return core().clock;
}

void core_use_real_clock() {
  CoreLock lk(core().mu);
  core().real_clock = true;
}

// One waiter per thread is enough, since a thread sleeps in one place at a time. Other threads
// reach it through core().waiters and through the sender field of a SentMsg.
Waiter& core_this_waiter() {
  thread_local Waiter waiter;
  return waiter;
}

// Sleeps with the lock released and returns with it held. A return proves nothing about the
// reason, as condition variables can wake spuriously, so callers loop and test their condition
// again.
void core_sleep(CoreLock& lk, Queue* q, HEV sem, bool on_changes, const SteadyClock::time_point* until) {
  // A wait releases one hold only: held twice, the lock would stay taken
  // while this thread sleeps, and no other thread could wake it.
  if (core().mu.depth() != 1) {
    std::fputs("lumivu: internal error: a wait with the core's lock held twice\n", stderr);
    std::abort();
  }
  Waiter& w = core_this_waiter();
  w.queue = q;
  w.sem = sem;
  w.on_changes = on_changes;
  auto& list = core().waiters;
  // Listed while the lock is still held: a waker needs the lock to walk the list, so no wake can
  // slip in between the caller's last check and the wait.
  list.push_back(&w);
  if (until) w.cv.wait_until(lk, *until);
  else w.cv.wait(lk);
  list.erase(std::find(list.begin(), list.end(), &w));
}

void core_wake_queue(Queue* q) {
  // Without this test a null queue would match each waiter that sleeps without one.
  if (!q) return;
  for (Waiter* w : core().waiters)
    if (w->queue == q) w->cv.notify_one();
}

void core_wake_sem(HEV hev) {
  for (Waiter* w : core().waiters)
    if (w->sem == hev) w->cv.notify_one();
}

void core_wait(CoreLock& lk, Queue* q, HEV sem) { wait_locked(lk, q, sem, nullptr); }

HMQ WinCreateMsgQueue(HAB, LONG) {
  CoreLock lk(core().mu);
  if (core_this_queue()) return core_this_queue()->h;
  auto q = std::make_unique<Queue>();
  q->h = core().next_hmq++;
  q->tid = std::this_thread::get_id();
  // The plain pointers are taken before the move below empties q, and the return reads the handle
  // through t_queue for the same reason.
  t_queue = q.get();
  core_this_thread().queue = q.get();
  core().queues.push_back(std::move(q));
  return t_queue->h;
}

// Ends the queue but keeps its record, because windows and sleeping threads still point to it. Its
// timers go, and senders waiting on it are released.
BOOL WinDestroyMsgQueue(HMQ hmq) {
  CoreLock lk(core().mu);
  Queue* q = queue_by_handle(hmq);
  if (!q) return FALSE;
  q->destroyed = true;
  q->posted.clear();
  for (SentMsg* s : q->sent) s->done = true;
  q->sent.clear();
  auto& timers = core().timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.queue == q; }),
               timers.end());
  if (t_queue == q) t_queue = nullptr;
  auto it = core().threads.find(q->tid);
  if (it != core().threads.end() && it->second.queue == q) it->second.queue = nullptr;
  // Wakes the senders marked done above: they sleep in WinSendMsg with on_changes set and are not
  // notified one by one.
  core_notify();
  return TRUE;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  CoreLock lk(core().mu);
  if (!hwnd) return post_locked(core_this_queue(), 0, msg, mp1, mp2) ? TRUE : FALSE;
  Window* w = core_window(hwnd);
  if (!w) return FALSE;
  return post_locked(w->queue, hwnd, msg, mp1, mp2) ? TRUE : FALSE;
}

BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
  CoreLock lk(core().mu);
  return post_locked(queue_by_handle(hmq), 0, msg, mp1, mp2) ? TRUE : FALSE;
}

// Calls the procedure directly when the window belongs to this thread or has no live queue;
// otherwise its thread runs the procedure in process_sent while this one waits. Call it without
// holding the lock, which would stay held through the procedure or make core_sleep abort.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  CoreLock lk(core().mu);
  Window* w = core_window(hwnd);
  if (!w) return nullptr;
  Queue* target = w->queue && !w->queue->destroyed ? w->queue : nullptr;
  Queue* mine = core_this_queue();
  if (!target || target == mine) {
    PFNWP proc = w->proc;
    ++core().activity;
    lk.unlock();
    return proc(hwnd, msg, mp1, mp2);
  }
  // Another thread's window: queue it there and keep handling what others
  // send to us meanwhile.
  Waiter& me = core_this_waiter();
  // The target queue stores a pointer to this local, so the function must not return before done
  // is set.
  SentMsg s{hwnd, msg, mp1, mp2, &me};
  target->sent.push_back(&s);
  core_wake_queue(target);
  ThreadRec& rec = core_this_thread();
  BlockedScope blocked(rec);
  while (!s.done) {
    // Serving incoming messages while waiting lets two threads send to each other without
    // deadlock. Our answer may have arrived meanwhile, hence the jump back to the test.
    if (mine && process_sent(lk, mine)) continue;
    if (s.done) break;
    core_sleep(lk, mine, 0, true, nullptr);
  }
  return s.result;
}

// Runs sent messages before looking for a queued one, and sleeps when there is neither. FALSE
// means WM_QUIT, which is removed and stored in qmsg, or a missing queue or qmsg.
BOOL WinGetMsg(HAB, QMSG* qmsg, HWND filter, ULONG first, ULONG last) {
  CoreLock lk(core().mu);
  Queue* q = core_this_queue();
  if (!q || !qmsg) return FALSE;
  for (;;) {
    process_sent(lk, q);
    // A procedure run by process_sent may have destroyed this queue.
    if (q->destroyed) return FALSE;
    if (retrieve(q, qmsg, filter, first, last, true)) return qmsg->msg == WM_QUIT ? FALSE : TRUE;
    BlockedScope blocked(core_this_thread());
    q->waiting = true;
    core_wait(lk, q);
    q->waiting = false;
  }
}

BOOL WinPeekMsg(HAB, QMSG* qmsg, HWND filter, ULONG first, ULONG last, ULONG options) {
  CoreLock lk(core().mu);
  Queue* q = core_this_queue();
  if (!q) return FALSE;
  // Peeking also runs the procedures of sent messages, even when it then finds nothing.
  process_sent(lk, q);
  QMSG m;
  if (!retrieve(q, &m, filter, first, last, (options & PM_REMOVE) != 0)) return FALSE;
  if (qmsg) *qmsg = m;
  return TRUE;
}

BOOL WinWaitMsg(HAB, ULONG first, ULONG last) {
  CoreLock lk(core().mu);
  Queue* q = core_this_queue();
  if (!q) return FALSE;
  for (;;) {
    process_sent(lk, q);
    if (q->destroyed) return FALSE;
    if (retrieve(q, nullptr, 0, first, last, false)) return TRUE;
    BlockedScope blocked(core_this_thread());
    q->waiting = true;
    core_wait(lk, q);
    q->waiting = false;
  }
}

MRESULT WinDispatchMsg(HAB, QMSG* qmsg) {
  if (!qmsg) return nullptr;
  if (!qmsg->hwnd) {
    // A windowless WM_DRV_CALL carries a pointer to a function that runs here on the queue's
    // thread, without the lock. The function object must live until then.
    if (qmsg->msg == WM_DRV_CALL) {
      auto* fn = static_cast<std::function<void()>*>(PVOIDFROMMP(qmsg->mp1));
      if (fn) (*fn)();
    }
    return nullptr;
  }
  PFNWP proc;
  {
    CoreLock lk(core().mu);
    Window* w = core_window(qmsg->hwnd);
    if (!w) return nullptr;
    // Copied so that the lock is free during the call: the procedure may send messages or destroy
    // its own window.
    proc = w->proc;
  }
  return proc(qmsg->hwnd, qmsg->msg, qmsg->mp1, qmsg->mp2);
}

ULONG WinStartTimer(HAB, HWND hwnd, ULONG id, ULONG timeout_ms) {
  CoreLock lk(core().mu);
  Queue* q = nullptr;
  if (hwnd) {
    Window* w = core_window(hwnd);
    if (!w) return 0;
    q = w->queue;
  } else {
    q = core_this_queue();
  }
  if (!q) return 0;
  auto& timers = core().timers;
  auto it =
      std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  Timer t{hwnd, id, timeout_ms, core_now() + timeout_ms, false, q};
  // Starting an existing timer again replaces the whole record, which also drops a tick still
  // pending.
  if (it != timers.end()) *it = t;
  else timers.push_back(t);
  core_wake_queue(q);  // its thread may sleep until an earlier deadline
  // 0 reports failure, so a timer with id 0 answers 1.
  return id ? id : 1;
}

BOOL WinStopTimer(HAB, HWND hwnd, ULONG id) {
  CoreLock lk(core().mu);
  auto& timers = core().timers;
  auto it =
      std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == timers.end()) return FALSE;
  // The pending tick lives in the record, so no WM_TIMER of this timer can be retrieved after
  // this.
  timers.erase(it);
  return TRUE;
}

ULONG WinGetCurrentTime(HAB) {
  CoreLock lk(core().mu);
  return core_now();
}

// Moves the virtual clock; each due timer gets one pending WM_TIMER.
void core_advance_clock(ULONG ms) {
  CoreLock lk(core().mu);
  Core& c = core();
  if (c.real_clock) return;
  c.clock += ms;
  // One jump gives one tick however far it goes: 500 ms with a 100 ms timer makes a single
  // WM_TIMER.
  mark_due_timers(c.clock);
  core_notify();
}

// True when the queue has nothing to hand out: used by the idle test.
bool core_queue_empty(Queue* q) {
  return q->posted.empty() && q->sent.empty() && !retrieve(q, nullptr, 0, 0, 0, false);
}

// Returns 1 with a message, -1 for WM_QUIT, and 0 when stop says so or the queue is missing or
// destroyed. Since stop is asked before each retrieval, messages still queued when it turns true
// stay for the outer loop.
int core_modal_get(QMSG* qmsg, const std::function<bool()>& stop) {
  CoreLock lk(core().mu);
  Queue* q = core_this_queue();
  if (!q) return 0;
  for (;;) {
    process_sent(lk, q);
    if (q->destroyed) return 0;
    if (stop()) return 0;  // takes the (recursive) lock itself
    if (retrieve(q, qmsg, 0, 0, 0, true)) return qmsg->msg == WM_QUIT ? -1 : 1;
    if (!q->sent.empty()) continue;  // sent while we were unlocked for `stop`
    BlockedScope blocked(core_this_thread());
    q->waiting = true;
    core_wait(lk, q);
    q->waiting = false;
  }
}

// A posted semaphore wins over a waiting message. ERROR_TIMEOUT also reports a message, which
// stays queued for the caller to fetch. A timeout of 0 checks once without sleeping.
APIRET WinWaitEventSemOrMsg(HAB, HEV hev, ULONG timeout_ms) {
  CoreLock lk(core().mu);
  Queue* q = core_this_queue();
  auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (q) process_sent(lk, q);
    if (core_sem_posted(hev)) return NO_ERROR;
    if (q && !q->destroyed && retrieve(q, nullptr, 0, 0, 0, false)) return ERROR_TIMEOUT;
    if (timeout_ms != SEM_INDEFINITE_WAIT && SteadyClock::now() >= deadline) return ERROR_TIMEOUT;
    BlockedScope blocked(core_this_thread());
    if (q) q->waiting = true;
    wait_locked(lk, q, hev, timeout_ms == SEM_INDEFINITE_WAIT ? nullptr : &deadline);
    if (q) q->waiting = false;
  }
}
