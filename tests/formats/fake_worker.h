// Test stand-in for the worker services: records messages and progress,
// answers questions, requests cancel on demand; plus the picture set-up the
// load sequence does before a reader runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "codec/request.h"
#include "codec/services.h"
#include "shell/options.h"

// A load or save request for path with the settings as the options say now.
inline JobRequest job(const std::string& path) {
  extern AppOptions options;
  JobRequest r;
  r.path = path;
  r.eight_bit = options.eight_bit != 0;
  r.dither = options.fs_dither != 0;
  r.two_pass = options.two_pass != 0;
  r.temp_dir = options.temp_dir;
  return r;
}

struct FakeMessage {
  std::string text;
  ULONG style;
};

struct FakeWorker {
  std::vector<FakeMessage> messages;
  std::vector<int> percents;
  uint16_t answer = MBID_YES;     // reply to questions
  int cancel_after_reports = -1;  // cancel once this many percents were reported
  int cancel_checks = 0;
};

inline FakeWorker fake_worker;

inline uint16_t fake_message_box(const char* text, ULONG style) {
  fake_worker.messages.push_back({text, style});
  return (style & MB_YESNO) ? fake_worker.answer : MBID_OK;
}
inline void fake_report_percent(int percent) { fake_worker.percents.push_back(percent); }
inline bool fake_cancel_requested() {
  ++fake_worker.cancel_checks;
  return fake_worker.cancel_after_reports >= 0 &&
         static_cast<int>(fake_worker.percents.size()) >= fake_worker.cancel_after_reports;
}
inline const WorkerServices fake_services{fake_message_box, fake_report_percent, fake_cancel_requested,
                                          fake_message_box};

// Installs the fake services, a cleared info block and default options; frees
// what a reader left at the end.
class WorkerTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_services_ = worker_services;
    worker_services = &fake_services;
    fake_worker = FakeWorker{};
    options = AppOptions{};
    load_failed = false;
    picture.info = static_cast<BITMAPINFO2*>(std::calloc(1, sizeof(BITMAPINFO2)));
    picture.pixels = nullptr;
    picture.pixels_owned = true;
  }
  void TearDown() override {
    free_picture_pixels();
    std::free(picture.info);
    picture.info = nullptr;
    worker_services = saved_services_;
  }
  // The load sequence's clearing between two loads in one test.
  void reset_picture() {
    clear_picture();
    fake_worker.messages.clear();
    fake_worker.percents.clear();
    load_failed = false;
  }
  std::string last_message() const { return fake_worker.messages.empty() ? "" : fake_worker.messages.back().text; }

 private:
  const WorkerServices* saved_services_ = nullptr;
};
