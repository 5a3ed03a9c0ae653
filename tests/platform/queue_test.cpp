// Message queues on the test's own thread: posting order, ranges, sending
// across threads, generated WM_PAINT and WM_TIMER; semaphores and threads.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/core/gpi.h"
#include "platform/core/pm.h"
#include "platform/core/surface.h"
#include "platform/headless/driver.h"

namespace {

std::atomic<int> paints{0};
// Holds the thread that last handled WM_USER in either window procedure. It is not atomic, so
// tests read it only after the WinSendMsg that set it has returned.
std::thread::id proc_thread;

// Answers WM_USER with its parameter plus one, while `peer_proc` doubles it, so a reply shows
// which procedure ran. WM_PAINT draws nothing, but still needs the begin and end pair to validate
// the window.
MRESULT plain_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PAINT) {
    HPS ps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
    WinEndPaint(ps);
    ++paints;
    return MRFROMLONG(0);
  }
  if (msg == WM_USER) {
    proc_thread = std::this_thread::get_id();
    return MRFROMLONG(LONGFROMMP(mp1) + 1);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Gives each test a queue and a window on the test's own thread, so nothing is dispatched until
// the test itself reads the queue or waits in a call that serves sent messages.
class Queues : public ::testing::Test {
 protected:
  void SetUp() override {
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 64);
    ASSERT_NE(hmq, NULLHANDLE);
    WinRegisterClass(hab, "Plain", plain_proc, 0, 0);
    // The style is 0, so the window starts hidden and a test that wants paint messages must show
    // it. The 50 by 40 size is checked again by the changed rectangle test.
    hwnd = WinCreateWindow(HWND_DESKTOP, "Plain", "", 0, 0, 0, 50, 40, NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(hwnd, NULLHANDLE);
  }
  void TearDown() override {
    // The window goes before the queue that serves it.
    WinDestroyWindow(hwnd);
    WinDestroyMsgQueue(hmq);
  }
  HAB hab = 0;
  HMQ hmq = 0;
  HWND hwnd = 0;
};

// A mouse loop waits for and takes only the mouse messages; the others
// stay for the main loop.
TEST_F(Queues, TheMouseRangeWaitsForAndTakesOnlyMouseMessages) {
  // WM_USER is posted first so that a wait ignoring its range would find the wrong message at the
  // head of the queue.
  std::thread poster([this] {
    WinPostMsg(hwnd, WM_USER, MPVOID, MPVOID);
    WinPostMsg(hwnd, WM_BUTTON1UP, MPFROM2SHORT(-3, 7), MPVOID);
    WinPostMsg(hwnd, WM_BUTTON1CLICK, MPVOID, MPVOID);
  });
  ASSERT_TRUE(WinWaitMsg(hab, WM_MOUSEFIRST, WM_MOUSELAST));
  // All three messages must be queued before the peeks. Otherwise the failed peek below could
  // merely mean that the click had not been posted yet.
  poster.join();
  QMSG q;
  ASSERT_TRUE(WinPeekMsg(hab, &q, hwnd, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE));
  EXPECT_EQ(q.msg, static_cast<ULONG>(WM_BUTTON1UP));
  // The macro yields an unsigned 16-bit value, so -3 arrives as 65533 and needs the cast to become
  // negative again.
  EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMP(q.mp1)), -3);
  EXPECT_FALSE(WinPeekMsg(hab, &q, hwnd, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) << "a click is not in the range";
  // A range of 0 to 0 means no filter, so the messages left behind come out in posting order.
  ASSERT_TRUE(WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE));
  EXPECT_EQ(q.msg, static_cast<ULONG>(WM_USER));
  ASSERT_TRUE(WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE));
  EXPECT_EQ(q.msg, static_cast<ULONG>(WM_BUTTON1CLICK));
}

TEST_F(Queues, PostedMessagesKeepOrderAndRangesPickOut) {
  // Each message carries its own number as its parameter, so the checks below can tell that the
  // parameter travelled with the right message.
  for (ULONG m = WM_USER + 1; m <= WM_USER + 5; ++m) ASSERT_TRUE(WinPostMsg(hwnd, m, MPFROMLONG(m), MPVOID));
  QMSG q;
  // A range takes the first message inside it, leaving the others in order.
  ASSERT_TRUE(WinPeekMsg(hab, &q, NULLHANDLE, WM_USER + 3, WM_USER + 4, PM_NOREMOVE));
  EXPECT_EQ(q.msg, WM_USER + 3u);
  // The same message is found again because the peek before used PM_NOREMOVE.
  ASSERT_TRUE(WinPeekMsg(hab, &q, NULLHANDLE, WM_USER + 3, WM_USER + 4, PM_REMOVE));
  EXPECT_EQ(q.msg, WM_USER + 3u);
  EXPECT_EQ(LONGFROMMP(q.mp1), WM_USER + 3u);
  EXPECT_EQ(q.hwnd, hwnd);
  // Four messages still wait, but none is inside this range, so the peek fails.
  EXPECT_FALSE(WinPeekMsg(hab, &q, NULLHANDLE, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  const ULONG rest[] = {WM_USER + 1, WM_USER + 2, WM_USER + 4, WM_USER + 5};
  for (ULONG want : rest) {
    ASSERT_TRUE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
    EXPECT_EQ(q.msg, want);
  }
  EXPECT_FALSE(WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE)) << "never blocks when empty";
}

TEST_F(Queues, QuitEndsGetMsgAndWaitMsgHonoursRange) {
  WinPostMsg(hwnd, WM_USER + 9, MPVOID, MPVOID);
  WinPostQueueMsg(hmq, WM_QUIT, MPVOID, MPVOID);
  // The wait sees WM_QUIT although another message is ahead of it, and removes neither of them.
  EXPECT_TRUE(WinWaitMsg(hab, WM_QUIT, WM_QUIT));
  QMSG q;
  ASSERT_TRUE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
  EXPECT_EQ(q.msg, WM_USER + 9u);
  // WinGetMsg returns false for WM_QUIT but still fills in the message, which the next check
  // reads.
  EXPECT_FALSE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
  EXPECT_EQ(q.msg, (ULONG)WM_QUIT);
}

TEST_F(Queues, CloseByDefaultPostsQuit) {
  // `plain_proc` does not handle WM_CLOSE, so it reaches WinDefWindowProc, which posts WM_QUIT.
  WinSendMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
  QMSG q;
  EXPECT_FALSE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
}

TEST_F(Queues, PaintComesOnlyWhenNoPostedMessageWaits) {
  WinShowWindow(hwnd, TRUE);
  QMSG q;
  while (WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
  // Showing the window caused paints of its own. They were dispatched above, so the count now
  // covers only the invalidation below.
  paints = 0;
  RECTL r = {0, 0, 10, 10};
  WinInvalidateRect(hwnd, &r, FALSE);
  // Posted after the invalidation, yet it is fetched first: WM_PAINT is generated from the
  // window's invalid area once no posted message is left.
  WinPostMsg(hwnd, WM_USER + 1, MPVOID, MPVOID);
  ASSERT_TRUE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
  EXPECT_EQ(q.msg, WM_USER + 1u) << "posted before paint";
  ASSERT_TRUE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
  EXPECT_EQ(q.msg, (ULONG)WM_PAINT);
  EXPECT_TRUE(WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_NOREMOVE)) << "still invalid until painted";
  // Fetching WM_PAINT validates nothing. Only this dispatch does, through WinBeginPaint and
  // WinEndPaint in `plain_proc`.
  WinDispatchMsg(hab, &q);
  EXPECT_EQ(paints, 1);
  EXPECT_FALSE(WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE)) << "validated by the paint";
  // A hidden window is not painted.
  WinShowWindow(hwnd, FALSE);
  WinInvalidateRect(hwnd, nullptr, FALSE);
  EXPECT_FALSE(WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE));
}

TEST_F(Queues, TimersFollowTheVirtualClockWithOnePendingEach) {
  // The clock moves only through drv_advance_clock, so the times can be checked exactly: nothing
  // at 99, a timer message at 100.
  ULONG t0 = WinGetCurrentTime(hab);
  ASSERT_EQ(WinStartTimer(hab, hwnd, 5, 100), 5u);
  QMSG q;
  drv_advance_clock(99);
  EXPECT_EQ(WinGetCurrentTime(hab), t0 + 99);
  EXPECT_FALSE(WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE));
  drv_advance_clock(1);
  ASSERT_TRUE(WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE));
  EXPECT_EQ(q.msg, (ULONG)WM_TIMER);
  EXPECT_EQ(SHORT1FROMMP(q.mp1), 5);
  EXPECT_EQ(q.hwnd, hwnd);
  // Ten periods pass: still only one WM_TIMER waits.
  drv_advance_clock(1000);
  EXPECT_TRUE(WinPeekMsg(hab, &q, NULLHANDLE, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_FALSE(WinPeekMsg(hab, &q, NULLHANDLE, WM_TIMER, WM_TIMER, PM_REMOVE));
  // Posted messages come first.
  drv_advance_clock(100);
  // A timer period has already passed at this point, but the message posted now still overtakes
  // it.
  WinPostMsg(hwnd, WM_USER + 2, MPVOID, MPVOID);
  ASSERT_TRUE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
  EXPECT_EQ(q.msg, WM_USER + 2u);
  ASSERT_TRUE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
  EXPECT_EQ(q.msg, (ULONG)WM_TIMER);
  EXPECT_TRUE(WinStopTimer(hab, hwnd, 5));
  drv_advance_clock(500);
  EXPECT_FALSE(WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE));
  // The timer was stopped above, so a second stop has nothing to find and reports false.
  EXPECT_FALSE(WinStopTimer(hab, hwnd, 5));
}

// A second thread with its own queue and window.
struct Peer {
  std::thread thread;
  // Filled in by the second thread and polled by the test, hence atomic. A nonzero value means
  // that the window can receive messages.
  std::atomic<HWND> hwnd{0};
  std::atomic<HWND> back_to{0};  // WM_USER+7 there sends WM_USER to this window
  std::atomic<ULONG> back_result{0};
};
// Lets `peer_proc` reach the test's local Peer. It must point to a live object whenever WM_USER +
// 7 is sent; the WM_USER branch does not use it.
Peer* peer;

MRESULT peer_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_USER) {
    proc_thread = std::this_thread::get_id();
    return MRFROMLONG(LONGFROMMP(mp1) * 2);
  }
  if (msg == WM_USER + 7) {
    // Sends back to the sender's thread while the sender waits for us.
    peer->back_result = LONGFROMMR(WinSendMsg(peer->back_to, WM_USER, MPFROMLONG(40), MPVOID));
    return MRFROMLONG(99);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(Queues, SendAcrossThreadsRunsOnTheReceiverAndServesTheSender) {
  Peer p;
  peer = &p;
  WinRegisterClass(hab, "Peer", peer_proc, 0, 0);
  p.thread = std::thread([&p] {
    HAB h = WinInitialize(0);
    HMQ q = WinCreateMsgQueue(h, 64);
    // An object window takes messages but never appears on the screen. It must be created on this
    // thread, because messages sent to a window are handled by the thread that owns it.
    p.hwnd = WinCreateWindow(HWND_OBJECT, "Peer", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 2, nullptr, nullptr);
    QMSG m;
    while (WinGetMsg(h, &m, NULLHANDLE, 0, 0)) WinDispatchMsg(h, &m);
    WinDestroyWindow(p.hwnd);
    WinDestroyMsgQueue(q);
  });
  ASSERT_TRUE(drv_wait_until([&] { return p.hwnd.load() != NULLHANDLE; }, 5000));
  // Preset to the test's own thread, so the check below can pass only if `peer_proc` really ran on
  // the other one.
  proc_thread = std::this_thread::get_id();
  EXPECT_EQ(LONGFROMMR(WinSendMsg(p.hwnd, WM_USER, MPFROMLONG(21), MPVOID)), 42u);
  EXPECT_EQ(proc_thread, p.thread.get_id());
  // The receiver sends back to us during our send: handled while we wait.
  p.back_to = hwnd;
  // The peer handles this by sending 40 back to `hwnd`. This thread, still inside WinSendMsg, runs
  // `plain_proc` and answers 41; the peer stores that and returns 99. If a waiting sender did not
  // serve incoming sends, both threads would block forever.
  EXPECT_EQ(LONGFROMMR(WinSendMsg(p.hwnd, WM_USER + 7, MPVOID, MPVOID)), 99u);
  EXPECT_EQ(p.back_result, 41u);
  EXPECT_EQ(proc_thread, std::this_thread::get_id());
  // Posts from here arrive there in order; sent messages go before them.
  WinPostMsg(p.hwnd, WM_QUIT, MPVOID, MPVOID);
  p.thread.join();
}

// A window whose thread destroys it without handling a message another
// thread sent it, then blocks elsewhere: the sender gets 0 and goes on.
TEST(SentMessages, DestroyingTheWindowAnswersWhatWasSentToIt) {
  // `go` lets the owner destroy its window, and `finish` lets it leave the blocked state that
  // follows.
  HEV go, finish;
  DosCreateEventSem(nullptr, &go, 0, FALSE);
  DosCreateEventSem(nullptr, &finish, 0, FALSE);
  std::atomic<HWND> target{0};
  // `peer_proc` would answer 42 to the 21 sent below, so a result of 0 shows that the message was
  // never handled.
  WinRegisterClass(0, "Doomed", peer_proc, 0, 0);
  std::thread owner([&] {
    HAB h = WinInitialize(0);
    HMQ q = WinCreateMsgQueue(h, 64);
    target = WinCreateWindow(HWND_OBJECT, "Doomed", "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 3, nullptr, nullptr);
    // A plain semaphore wait does not serve sent messages, so the send stays unanswered until the
    // window is destroyed.
    DosWaitEventSem(go, SEM_INDEFINITE_WAIT);
    WinDestroyWindow(target);
    // Blocked without reading its queue, as a worker waiting for its next job.
    DosWaitEventSem(finish, 5000);
    QMSG m;
    while (WinPeekMsg(h, &m, NULLHANDLE, 0, 0, PM_REMOVE)) {
    }
    WinDestroyMsgQueue(q);
  });
  ASSERT_TRUE(drv_wait_until([&] { return target.load() != NULLHANDLE; }, 5000));
  // The sender holds its own references to both values, so they outlive this function if it is
  // still blocked. The starting 1234 makes a returned 0 distinguishable from no answer at all.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto result = std::make_shared<std::atomic<ULONG>>(1234);
  HWND to = target;
  std::thread sender([answered, result, to] {
    *result = LONGFROMMR(WinSendMsg(to, WM_USER, MPFROMLONG(21), MPVOID));
    *answered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the send is queued by now
  EXPECT_FALSE(answered->load());
  DosPostEventSem(go);
  // The limit of 2000 is shorter than the owner's 5000 wait on `finish`, so the answer must come
  // from destroying the window and not from the owner later emptying its queue.
  EXPECT_TRUE(drv_wait_until([&] { return answered->load(); }, 2000))
      << "the sender stayed blocked after the window was destroyed";
  EXPECT_EQ(result->load(), 0u);
  DosPostEventSem(finish);
  sender.join();
  owner.join();
}

TEST_F(Queues, WaitForAMessageOrASemaphoreWakesForEither) {
  HEV hev;
  DosCreateEventSem(nullptr, &hev, 0, FALSE);
  EXPECT_EQ(WinWaitEventSemOrMsg(hab, hev, 0), (APIRET)ERROR_TIMEOUT);
  // A message from another thread ends the wait without touching the semaphore.
  std::thread poster([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    WinPostMsg(hwnd, WM_USER + 3, MPVOID, MPVOID);
  });
  // Despite the endless wait, ERROR_TIMEOUT is the result here: it also stands for a wait ended by
  // a message. NO_ERROR is kept for the semaphore.
  EXPECT_EQ(WinWaitEventSemOrMsg(hab, hev, SEM_INDEFINITE_WAIT), (APIRET)ERROR_TIMEOUT);
  poster.join();
  QMSG q;
  // The wait only reports the message; it is still in the queue and has to be removed.
  ASSERT_TRUE(WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE));
  EXPECT_EQ(q.msg, WM_USER + 3u);
  // Paint is pending for the new window: take it so the queue is empty.
  while (WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
  // The queue must be empty by now, or a leftover message would end the next wait before the
  // semaphore is posted.
  std::thread post_sem([hev] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    DosPostEventSem(hev);
  });
  EXPECT_EQ(WinWaitEventSemOrMsg(hab, hev, SEM_INDEFINITE_WAIT), (APIRET)NO_ERROR);
  post_sem.join();
  DosCloseEventSem(hev);
}

TEST_F(Queues, WithTheRealClockTimersFireOnTimeWhileTheThreadSleeps) {
  drv_use_real_clock();
  QMSG q;
  while (WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
  ULONG start = WinGetCurrentTime(hab);
  ASSERT_TRUE(WinStartTimer(hab, hwnd, 4, 60));
  // Blocks with an empty queue, so the call itself has to wake when the 60 ms period ends.
  ASSERT_TRUE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
  ULONG elapsed = WinGetCurrentTime(hab) - start;
  EXPECT_EQ(q.msg, (ULONG)WM_TIMER);
  // The lower bound leaves 5 ms for clock granularity, and the wide upper one allows for a busy
  // machine.
  EXPECT_GE(elapsed, 55u);
  EXPECT_LT(elapsed, 2000u);
  WinStopTimer(hab, hwnd, 4);
}

// Drawing into a window holds its surface, not the core: other threads post
// and query windows meanwhile.
TEST_F(Queues, DrawingIntoASurfaceLeavesTheCoreFree) {
  SurfaceView view;
  ASSERT_TRUE(core_lock_surface(hwnd, &view));
  std::atomic<bool> posted{false};
  std::thread other([&] {
    WinPostMsg(hwnd, WM_USER + 4, MPVOID, MPVOID);
    posted = true;
  });
  // The outcome is kept and checked last. The surface has to be unlocked and the thread joined
  // first, because destroying a joinable std::thread ends the process.
  bool done = drv_wait_until([&] { return posted.load(); }, 2000);
  core_unlock_surface(hwnd, nullptr);
  other.join();
  EXPECT_TRUE(done);
}

std::atomic<int> hook_calls{0};
std::atomic<int> hook_calls_locked{0};
// Runs wherever the screen is told of a change, and also counts the calls made while the current
// thread holds the core's lock.
void counting_hook() {
  ++hook_calls;
  if (drv_core_locked_here()) ++hook_calls_locked;
}

TEST_F(Queues, TheScreenHookRunsAfterTheLockIsReleased) {
  drv_set_screen_hook(counting_hook);
  hook_calls = 0;
  WinPostMsg(hwnd, WM_USER + 5, MPVOID, MPVOID);
  WinSetWindowText(hwnd, "changed");
  // The hook is global, so it is removed before the checks and cannot count later work.
  drv_set_screen_hook(nullptr);
  EXPECT_GE(hook_calls.load(), 2);
  EXPECT_EQ(hook_calls_locked.load(), 0) << "the hook ran with the core's lock held";
}

TEST_F(Queues, ScrollBarChangesReachTheScreen) {
  ULONG flags = FCF_VERTSCROLL;
  HWND client = NULLHANDLE;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "Plain", "", 0, NULLHANDLE, 0, &client);
  ASSERT_NE(frame, NULLHANDLE);
  HWND bar = WinWindowFromID(frame, FID_VERTSCROLL);
  ASSERT_NE(bar, NULLHANDLE);
  drv_set_screen_hook(counting_hook);
  hook_calls = 0;
  // Sets position 5 in a range of 0 to 100. The move to 50 below is therefore a real change inside
  // the range, and must add at least one call to the count saved in between.
  WinSendMsg(bar, SBM_SETSCROLLBAR, MPFROMSHORT(5), MPFROM2SHORT(0, 100));
  int after_range = hook_calls;
  WinSendMsg(bar, SBM_SETPOS, MPFROMSHORT(50), MPVOID);
  int after_pos = hook_calls;
  drv_set_screen_hook(nullptr);
  EXPECT_GE(after_range, 1);
  EXPECT_GT(after_pos, after_range);
  WinDestroyWindow(frame);
}

TEST_F(Queues, OnlyTheDrawnRectangleIsShownAgain) {
  // A new surface is shown whole once.
  RECTL whole = drv_take_changed_rect(hwnd);
  EXPECT_EQ(whole.xRight - whole.xLeft, 50);
  EXPECT_EQ(whole.yTop - whole.yBottom, 40);
  // Taking the rectangle also clears it, so a second take with no drawing in between is empty.
  RECTL none = drv_take_changed_rect(hwnd);
  EXPECT_EQ(none.xRight - none.xLeft, 0);
  HPS ps = WinGetPS(hwnd);
  // The fields are left, bottom, right, top: a box 7 wide and 3 high. The same four values must
  // come back, not the whole 50 by 40 surface.
  RECTL box{5, 6, 12, 9};
  WinFillRect(ps, &box, CLR_RED);
  WinReleasePS(ps);
  RECTL changed = drv_take_changed_rect(hwnd);
  EXPECT_EQ(changed.xLeft, 5);
  EXPECT_EQ(changed.yBottom, 6);
  EXPECT_EQ(changed.xRight, 12);
  EXPECT_EQ(changed.yTop, 9);
}

TEST(Semaphores, PostCountsResetAndTimeouts) {
  HEV hev;
  ASSERT_EQ(DosCreateEventSem(nullptr, &hev, 0, FALSE), (APIRET)NO_ERROR);
  // Starts at 99 so that the 0 checked below must have been written by the query.
  ULONG count = 99;
  EXPECT_EQ(DosQueryEventSem(hev, &count), (APIRET)NO_ERROR);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DosWaitEventSem(hev, 0), (APIRET)ERROR_TIMEOUT);
  // The number is written out to pin the value of ERROR_TIMEOUT itself, not just its name.
  EXPECT_EQ(DosWaitEventSem(hev, 5), (APIRET)640);
  EXPECT_EQ(DosResetEventSem(hev, &count), (APIRET)ERROR_ALREADY_RESET);
  EXPECT_EQ(DosPostEventSem(hev), (APIRET)NO_ERROR);
  // A repeated post returns an error code but is still counted, which is why the query below gives
  // 2.
  EXPECT_EQ(DosPostEventSem(hev), (APIRET)ERROR_ALREADY_POSTED);
  DosQueryEventSem(hev, &count);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(DosWaitEventSem(hev, 0), (APIRET)NO_ERROR) << "still posted";
  // Waiting does not consume the post, so even an endless wait returns at once until the semaphore
  // is reset.
  EXPECT_EQ(DosWaitEventSem(hev, SEM_INDEFINITE_WAIT), (APIRET)NO_ERROR);
  // The reset hands back the number of posts since the last one and starts again from zero.
  EXPECT_EQ(DosResetEventSem(hev, &count), (APIRET)NO_ERROR);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(DosWaitEventSem(hev, 0), (APIRET)ERROR_TIMEOUT);
  EXPECT_EQ(DosCloseEventSem(hev), (APIRET)NO_ERROR);
  EXPECT_EQ(DosPostEventSem(hev), (APIRET)ERROR_INVALID_HANDLE);

  HEV posted;
  // The final TRUE creates the semaphore already posted, and that counts as one post.
  DosCreateEventSem(nullptr, &posted, DC_SEM_SHARED, TRUE);
  DosQueryEventSem(posted, &count);
  EXPECT_EQ(count, 1u);
}

std::atomic<size_t> seen_stack{0};
HEV started_sem;

void stack_probe(void* arg) {
  pthread_attr_t attr;
  size_t size = 0;
  // Reads the real attributes of the running thread, through a GNU extension. On failure the size
  // stays 0, which makes the test fail.
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  seen_stack = size;
  *static_cast<int*>(arg) = 1;
  // Posted last, so the size and the flag are both stored before the waiting test wakes and reads
  // them.
  DosPostEventSem(started_sem);
}

TEST(Threads, SmallStackRequestsGetAtLeastOneMebibyteAndWaitsWake) {
  DosCreateEventSem(nullptr, &started_sem, 0, FALSE);
  // Static, so the pointer given to the thread stays valid even if the test returns early.
  static int flag = 0;
  ASSERT_GE(begin_thread(stack_probe, 8192, &flag), 0);
  EXPECT_EQ(DosWaitEventSem(started_sem, 5000), (APIRET)NO_ERROR);
  EXPECT_EQ(flag, 1);
  EXPECT_GE(seen_stack.load(), 1024u * 1024u);
}

TEST(SysInfo, MemorySizesAndBadBuffers) {
  ULONG v[3] = {0, 0, 0};
  // The range covers three consecutive values, one array element each; the first and last are
  // checked.
  ASSERT_EQ(DosQuerySysInfo(QSV_TOTPHYSMEM, QSV_TOTAVAILMEM, v, sizeof v), (APIRET)NO_ERROR);
  EXPECT_GT(v[0], 0u);
  EXPECT_GT(v[2], 0u);
  // One byte short of three values must be refused, as must a reversed range and a null buffer
  // below.
  EXPECT_NE(DosQuerySysInfo(QSV_TOTPHYSMEM, QSV_TOTAVAILMEM, v, sizeof v - 1), (APIRET)NO_ERROR);
  EXPECT_NE(DosQuerySysInfo(QSV_TOTAVAILMEM, QSV_TOTPHYSMEM, v, sizeof v), (APIRET)NO_ERROR);
  EXPECT_NE(DosQuerySysInfo(QSV_TOTPHYSMEM, QSV_TOTPHYSMEM, nullptr, 4), (APIRET)NO_ERROR);
}

}  // namespace
