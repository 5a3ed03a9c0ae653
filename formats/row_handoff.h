// Rows handed from a reader to helper threads through a ring of slots: the
// reader fills the slots of the next rows and publishes them, each helper
// takes every row in order while the reader decodes on (several helpers
// share the work of a row: each does its part). A reader whose threads
// could not be started takes its rows itself as it publishes them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class RowHandoff {
 public:
  static constexpr uint32_t SLOTS = 64;
  static constexpr unsigned MAX_HELPERS = 4;

  RowHandoff() = default;
  RowHandoff(const RowHandoff&) = delete;
  RowHandoff& operator=(const RowHandoff&) = delete;
  ~RowHandoff() { end(true); }

  // Slots of slot_bytes each for a pass over rows rows.
  void setup(size_t slot_bytes, uint32_t rows);
  uint8_t* slot(uint32_t y) { return slots_.data() + static_cast<size_t>(y % SLOTS) * slot_bytes_; }
  // Starts a pass: take(helper, y) runs on each of helpers threads for rows
  // 0, 1, ... as they are published (without threads, for each helper in
  // turn). take must not throw.
  void begin(std::function<void(unsigned, uint32_t)> take, unsigned helpers = 1);
  // How many of the wanted rows from y (the next unpublished one) have
  // free slots: at least one, after waiting for the helpers if need be.
  uint32_t room(uint32_t y, uint32_t wanted);
  void publish(uint32_t count);
  // Rows every helper has taken (they tell every 16 rows and when idle).
  uint32_t taken();
  // Waits until every published row is taken; stopping, only until the
  // helpers have left (rows not yet taken are dropped).
  void end(bool stopping);

 private:
  void helper_loop(unsigned helper);
  uint32_t least_consumed() const;  // under lock_

  std::vector<uint8_t> slots_;
  size_t slot_bytes_ = 0;
  uint32_t rows_ = 0;
  std::function<void(unsigned, uint32_t)> take_;
  unsigned helpers_ = 1;
  std::mutex lock_;
  std::condition_variable row_ready_, slot_free_;
  uint32_t produced_ = 0;                // under lock_
  uint32_t consumed_[MAX_HELPERS] = {};  // under lock_
  bool stop_ = false;                    // under lock_
  std::vector<std::thread> threads_;
};
