// Control-program services: event semaphores with post counts, threads with
// a minimum stack, sleeping, memory sizes and the program's exit.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core.h"

namespace {

// Provides event semaphores, threads, sleeping, memory figures and program exit on top of pthreads
// and the core's lock. A semaphore is a post count in one map, changed under core().mu; posting or
// closing it wakes its waiters, and each waiter then looks the handle up again. begin_thread
// counts a thread as starting before it exists, thread_main registers it and drops that count, and
// thread_finished takes it out of the core's thread table once its entry returns.
struct EventSem {
  ULONG count = 0;
};

std::map<HEV, EventSem>& sems() {
  // Allocated once and not deleted, so threads still running while the process exits don't meet a
  // destroyed map.
  static auto* m = new std::map<HEV, EventSem>;
  return *m;
}
HEV g_next_sem = 1;
int g_starting_threads = 0;
thread_local bool t_queue_finished = false;
std::thread::id g_program_thread;

constexpr size_t kMinStack = 1024 * 1024;

struct ThreadStart {
  THREAD_ENTRY entry;
  void* arg;
};

// Runs its work once per thread, guarded by t_queue_finished. Messages still waiting in the queue
// are marked done, since nobody will answer them and their senders would otherwise wait on.
void thread_finished() {
  CoreLock lk(core().mu);
  if (t_queue_finished) return;
  t_queue_finished = true;
  auto it = core().threads.find(std::this_thread::get_id());
  if (it != core().threads.end()) {
    if (Queue* q = it->second.queue) {
      q->destroyed = true;
      for (SentMsg* s : q->sent) s->done = true;
      q->sent.clear();
    }
    core().threads.erase(it);
  }
  core_notify();
}

// Owns the ThreadStart from begin_thread: it copies the contents and frees the block before the
// entry runs.
void* thread_main(void* p) {
  ThreadStart start = *static_cast<ThreadStart*>(p);
  delete static_cast<ThreadStart*>(p);
  {
    CoreLock lk(core().mu);
    core_this_thread();
    // Registered and uncounted under one lock, so no observer holding the lock finds the thread in
    // neither place.
    --g_starting_threads;
    core_notify();
  }
  start.entry(start.arg);
  thread_finished();
  return nullptr;
}

}  // namespace

int core_starting_threads() { return g_starting_threads; }

// Takes no lock itself; the caller must hold core().mu while the map is read.
bool core_sem_posted(HEV hev) {
  auto it = sems().find(hev);
  return it != sems().end() && it->second.count != 0;
}

bool core_on_program_thread() { return std::this_thread::get_id() == g_program_thread; }
void core_set_program_thread(std::thread::id id) { g_program_thread = id; }
void core_thread_finished() { thread_finished(); }

APIRET DosCreateEventSem(PCSZ, HEV* hev, ULONG, BOOL initially_posted) {
  if (!hev) return ERROR_INVALID_HANDLE;
  CoreLock lk(core().mu);
  HEV h = g_next_sem++;
  sems()[h].count = initially_posted ? 1 : 0;
  *hev = h;
  return NO_ERROR;
}

APIRET DosCloseEventSem(HEV hev) {
  CoreLock lk(core().mu);
  if (!sems().erase(hev)) return ERROR_INVALID_HANDLE;
  core_wake_sem(hev);
  return NO_ERROR;
}

APIRET DosPostEventSem(HEV hev) {
  CoreLock lk(core().mu);
  auto it = sems().find(hev);
  if (it == sems().end()) return ERROR_INVALID_HANDLE;
  // Every post counts, even one that reports ERROR_ALREADY_POSTED: after two posts on a fresh
  // semaphore, DosResetEventSem hands back 2.
  ULONG before = it->second.count++;
  core_wake_sem(hev);  // its waiters only, a window thread's message wait among them
  return before ? ERROR_ALREADY_POSTED : NO_ERROR;
}

APIRET DosResetEventSem(HEV hev, ULONG* post_count) {
  CoreLock lk(core().mu);
  auto it = sems().find(hev);
  if (it == sems().end()) return ERROR_INVALID_HANDLE;
  ULONG count = it->second.count;
  it->second.count = 0;
  if (post_count) *post_count = count;
  return count ? NO_ERROR : ERROR_ALREADY_RESET;
}

// A successful wait leaves the count alone, so the semaphore stays posted until it is reset. The
// count is tested before the time, so a timeout of 0 works as a poll.
APIRET DosWaitEventSem(HEV hev, ULONG timeout_ms) {
  CoreLock lk(core().mu);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  BlockedScope blocked(core_this_thread());
  // Woken by this semaphore only: a worker waiting for its next job sleeps
  // through the messages, paints and progress steps of the other threads.
  for (;;) {
    // Looked up anew after each sleep, because DosCloseEventSem may have erased the entry; the
    // waiter then returns ERROR_INVALID_HANDLE.
    auto it = sems().find(hev);
    if (it == sems().end()) return ERROR_INVALID_HANDLE;
    if (it->second.count) return NO_ERROR;
    if (timeout_ms != SEM_INDEFINITE_WAIT && std::chrono::steady_clock::now() >= deadline) return ERROR_TIMEOUT;
    core_sleep(lk, nullptr, hev, false, timeout_ms == SEM_INDEFINITE_WAIT ? nullptr : &deadline);
  }
}

APIRET DosQueryEventSem(HEV hev, ULONG* post_count) {
  CoreLock lk(core().mu);
  auto it = sems().find(hev);
  if (it == sems().end()) return ERROR_INVALID_HANDLE;
  if (post_count) *post_count = it->second.count;
  return NO_ERROR;
}

APIRET DosSleep(ULONG ms) {
  {
    CoreLock lk(core().mu);
    // Counts the thread as blocked for the length of the sleep, which itself runs without the lock
    // so that other threads can go on.
    ++core_this_thread().blocked;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  CoreLock lk(core().mu);
  --core_this_thread().blocked;
  return NO_ERROR;
}

int begin_thread(THREAD_ENTRY entry, ULONG stack_size, void* argument) {
  if (!entry) return -1;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return -1;
  // A smaller request is raised to 1 MiB; 8192 becomes 1048576.
  size_t stack = stack_size < kMinStack ? kMinStack : stack_size;
  pthread_attr_setstacksize(&attr, stack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* start = new ThreadStart{entry, argument};
  {
    CoreLock lk(core().mu);
    // Counted before pthread_create, since the new thread may reach its decrement before that call
    // returns. A failed create takes the count back below.
    ++g_starting_threads;
  }
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, thread_main, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    CoreLock lk(core().mu);
    --g_starting_threads;
    return -1;
  }
  // The ids are just a running number for threads that started, from 2 upwards.
  static int next_tid = 2;
  CoreLock lk(core().mu);
  return next_tid++;
}

namespace {

// A line "Name:   N kB" of /proc/meminfo in bytes, 0 when absent.
uint64_t meminfo_bytes(const char* name) {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  char line[256];
  uint64_t value = 0;
  size_t n = std::strlen(name);
  while (std::fgets(line, sizeof line, f)) {
    // The colon test makes the whole name match, not just a prefix. "MemFree:  2048 kB" gives 2048
    // * 1024 = 2097152.
    if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
      value = std::strtoull(line + n + 1, nullptr, 10) * 1024;
      break;
    }
  }
  std::fclose(f);
  return value;
}

ULONG clamp32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(v); }

}  // namespace

namespace {
std::atomic<uint64_t> g_memory_override{0};
}  // namespace

void core_set_available_memory(uint64_t bytes) { g_memory_override = bytes; }

uint64_t query_available_memory() {
  if (uint64_t fixed = g_memory_override.load()) return fixed;
  // Allocation checks ask this once per buffer; re-reading /proc/meminfo
  // every time would dominate small loads, so the answer is kept briefly.
  using clock = std::chrono::steady_clock;
  static std::mutex mu;
  static clock::time_point stamp;
  static uint64_t cached = 0;
  std::lock_guard<std::mutex> lk(mu);
  clock::time_point now = clock::now();
  // A cached value of 0 means nothing has been read yet. The fallback below of 1 << 32 bytes keeps
  // it nonzero even when /proc/meminfo gives nothing.
  if (cached == 0 || now - stamp > std::chrono::milliseconds(500)) {
    uint64_t avail = meminfo_bytes("MemAvailable");
    if (avail == 0) avail = meminfo_bytes("MemFree");
    cached = avail ? avail : uint64_t{1} << 32;
    stamp = now;
  }
  return cached;
}

// Fills one ULONG for each index from first to last, both included, so 17 to 19 needs room for
// three. An index without a case reports 0.
APIRET DosQuerySysInfo(ULONG first, ULONG last, PVOID buffer, ULONG buffer_size) {
  if (!buffer || first > last || first < 1 || last > 64) return 87;  // ERROR_INVALID_PARAMETER
  uint64_t count = static_cast<uint64_t>(last - first + 1);
  if (count * sizeof(ULONG) > buffer_size) return 111;  // ERROR_BUFFER_OVERFLOW
  auto* out = static_cast<ULONG*>(buffer);
  for (ULONG i = first; i <= last; ++i) {
    ULONG v = 0;
    switch (i) {
      case QSV_TOTPHYSMEM: v = clamp32(meminfo_bytes("MemTotal")); break;
      case QSV_TOTRESMEM: v = 0; break;
      case QSV_TOTAVAILMEM:
      case QSV_MAXPRMEM: {
        v = clamp32(query_available_memory());
        break;
      }
      default: break;
    }
    out[i - first] = v;
  }
  return NO_ERROR;
}

void DosExit(ULONG, ULONG result) {
  // Headless the driver's program thread catches this and records the status;
  // any other thread ends the process.
  if (core_on_program_thread()) throw ProgramExit{static_cast<int>(result)};
  // _Exit doesn't flush stdio buffers, so pending output must be written first.
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(result));
}
