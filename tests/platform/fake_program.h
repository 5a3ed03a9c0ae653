// A small program for the driver tests: a frame with a menu and scroll bars,
// a client that logs what it receives and paints red, and one dialog.
#pragma once

#include <gtest/gtest.h>

#include <thread>  // operator<< for std::thread::id, which gtest prints

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/gpi.h"
#include "platform/core/pm.h"
#include "platform/core/resource.h"
#include "platform/headless/driver.h"

constexpr int WAIT = 5000;

// Menu ids
enum : USHORT {
  IDM_FIRST = 10,
  IDM_ENABLED = 11,
  IDM_GREYED = 12,  // disabled by WM_INITMENU while `grey_item` is set
  IDM_DIALOG = 13,
  IDM_BOX = 14,
  IDM_EXIT_3 = 15,
  IDM_SECOND = 20,
  IDM_CHECKED = 21,
};

// Dialog ids
enum : USHORT {
  DLG_TEST = 100,
  ID_STATIC = 101,
  ID_RADIO_A = 110,
  ID_RADIO_B = 111,
  ID_RADIO_C = 112,
  ID_RADIO_X = 120,
  ID_RADIO_Y = 121,
  ID_CHECK = 130,
  ID_ENTRY = 140,
  ID_MULTI = 150,
  ID_SINGLE = 151,
  ID_SLIDER = 160,
  ID_READONLY_SLIDER = 161,
  ID_OTHER = 170,
  ID_ENTRY2 = 141,
  ID_SNAP_SLIDER = 162,
};

struct LogEntry {
  HWND hwnd;
  ULONG msg;
  ULONG mp1, mp2;
};

struct FakeState {
  std::mutex mu;
  std::vector<LogEntry> log;
  std::atomic<bool> grey_item{false};
  std::atomic<ULONG> dialog_result{0};
  std::atomic<ULONG> box_result{0};
  std::atomic<int> paints{0};
  std::atomic<bool> dialog_done{false};
  std::atomic<bool> box_done{false};
  HWND client = 0;
};
FakeState& fake();

std::vector<LogEntry> log_of(ULONG msg);  // entries of one message, in order
std::vector<ULONG> log_msgs();            // every logged message id, in order
void clear_log();

int fake_main(int argc, char** argv);
MRESULT TESTDLGPROC(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// Starts the fake program and waits until its frame is up and idle.
inline void start_fake() {
  ASSERT_TRUE(drv_start(fake_main, {"fake"})) << drv_start_error();
  ASSERT_TRUE(drv_wait_until([] { return drv_client() != NULLHANDLE; }, WAIT));
  ASSERT_TRUE(drv_wait_idle(WAIT));
}
