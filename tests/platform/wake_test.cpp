// Wake-ups under stress: a thread asleep in the core always wakes for what it
// waits for (a quit, a close, a sent message, a semaphore, a timer), however
// the post falls against its going to sleep, while other threads keep the
// core busy with posts, paints and window changes of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "platform/core/pm.h"
#include "platform/headless/driver.h"

namespace {

MRESULT answer_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_USER) return MRFROMLONG(LONGFROMMP(mp1) * 2);
  if (msg == WM_PAINT) {
    WinEndPaint(WinBeginPaint(hwnd, NULLHANDLE, nullptr));
    return MRFROMLONG(0);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Posts, paints, text changes and semaphore posts of its own, as the other
// threads of the viewer make them, until stopped.
struct Noise {
  std::atomic<bool> stop{false};
  std::thread thread;
  void start() {
    thread = std::thread([this] {
      HAB h = WinInitialize(0);
      HMQ q = WinCreateMsgQueue(h, 64);
      HWND w = WinCreateWindow(HWND_DESKTOP, "Answer", "", WS_VISIBLE, 0, 0, 8, 8, NULLHANDLE, HWND_TOP, 9,
                               nullptr, nullptr);
      HEV own;
      DosCreateEventSem(nullptr, &own, 0, FALSE);
      for (unsigned n = 0; !stop; ++n) {
        WinPostMsg(w, WM_USER + 1, MPVOID, MPVOID);
        WinSetWindowText(w, (n & 1) ? "a" : "b");
        WinInvalidateRect(w, nullptr, FALSE);
        DosPostEventSem(own);
        ULONG count;
        DosResetEventSem(own, &count);
        QMSG m;
        while (WinPeekMsg(h, &m, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(h, &m);
      }
      DosCloseEventSem(own);
      WinDestroyWindow(w);
      WinDestroyMsgQueue(q);
    });
  }
  ~Noise() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

enum Kind { QUIT, CLOSE, SEND, SEMAPHORE, SEM_OR_MESSAGE, TIMER, KIND_COUNT };
const char* const kKindNames[] = {"a posted quit",
                                  "a close",
                                  "a sent message",
                                  "a semaphore",
                                  "a semaphore during a message wait",
                                  "a timer started from another thread"};

// One round: a thread goes to sleep waiting for `kind`; after a random spin
// (before, during or after its falling asleep) the test thread provides it.
// The round's state is shared with the sleeper, which may outlive a failed
// round.
struct Round {
  std::promise<HWND> ready;
  std::promise<bool> woke;
};

bool round_wakes(Kind kind, HEV sem, unsigned spin_us) {
  auto round = std::make_shared<Round>();
  auto woke = round->woke.get_future();
  std::thread sleeper([round, kind, sem] {
    HAB h = WinInitialize(0);
    HMQ q = WinCreateMsgQueue(h, 64);
    HWND w = WinCreateWindow(HWND_OBJECT, "Answer", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    round->ready.set_value(w);
    bool ok = true;
    QMSG m;
    switch (kind) {
      case QUIT:
      case CLOSE:
      case SEND:
        while (WinGetMsg(h, &m, NULLHANDLE, 0, 0)) WinDispatchMsg(h, &m);
        break;
      case TIMER: ok = WinGetMsg(h, &m, NULLHANDLE, 0, 0) && m.msg == WM_TIMER; break;
      case SEMAPHORE: ok = DosWaitEventSem(sem, SEM_INDEFINITE_WAIT) == NO_ERROR; break;
      case SEM_OR_MESSAGE: ok = WinWaitEventSemOrMsg(h, sem, SEM_INDEFINITE_WAIT) == NO_ERROR; break;
      default: break;
    }
    WinDestroyWindow(w);
    WinDestroyMsgQueue(q);
    round->woke.set_value(ok);
  });
  HWND w = round->ready.get_future().get();
  auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spin_us);
  while (std::chrono::steady_clock::now() < until) {
  }
  switch (kind) {
    case QUIT: WinPostMsg(w, WM_QUIT, MPVOID, MPVOID); break;
    case CLOSE: WinPostMsg(w, WM_CLOSE, MPVOID, MPVOID); break;
    case SEND:
      if (LONGFROMMR(WinSendMsg(w, WM_USER, MPFROMLONG(21), MPVOID)) != 42u) {
        sleeper.detach();
        return false;
      }
      WinPostMsg(w, WM_QUIT, MPVOID, MPVOID);
      break;
    case TIMER: WinStartTimer(0, w, 1, 1); break;
    case SEMAPHORE:
    case SEM_OR_MESSAGE: DosPostEventSem(sem); break;
    default: break;
  }
  if (woke.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    sleeper.detach();  // asleep for good: the round failed
    return false;
  }
  sleeper.join();
  ULONG count;
  DosResetEventSem(sem, &count);
  return woke.get();
}

TEST(WakeUps, EveryThreadAsleepInTheCoreWakesForWhatItWaitsFor) {
  drv_use_real_clock();
  WinRegisterClass(0, "Answer", answer_proc, 0, 0);
  HEV sem;
  ASSERT_EQ(DosCreateEventSem(nullptr, &sem, 0, FALSE), (APIRET)NO_ERROR);
  std::mt19937 random(17);
  constexpr int kRounds = 600;
  // Quiet first (nothing else wakes the sleeper by chance), then busy.
  for (bool busy : {false, true}) {
    Noise noise;
    if (busy) noise.start();
    int failed[KIND_COUNT] = {};
    for (int r = 0; r < kRounds; ++r) {
      auto kind = static_cast<Kind>(r % KIND_COUNT);
      if (failed[kind]) continue;  // one sleeper left asleep tells enough
      if (!round_wakes(kind, sem, static_cast<unsigned>(random() % 300))) ++failed[kind];
    }
    for (int k = 0; k < KIND_COUNT; ++k)
      EXPECT_EQ(failed[k], 0) << "threads that never woke for " << kKindNames[k]
                              << (busy ? " (busy)" : " (quiet)");
  }
  DosCloseEventSem(sem);
}

}  // namespace
