// Rows handed from a reader to one helper thread through a ring of slots:
// the reader fills the slots of the next rows and publishes them, the
// helper takes them in order while the reader decodes on. A reader whose
// thread could not be started takes its rows itself as it publishes them.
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

  RowHandoff() = default;
  RowHandoff(const RowHandoff&) = delete;
  RowHandoff& operator=(const RowHandoff&) = delete;
  ~RowHandoff() { end(true); }

  // Slots of slot_bytes each for a pass over rows rows.
  void setup(size_t slot_bytes, uint32_t rows);
  uint8_t* slot(uint32_t y) { return slots_.data() + static_cast<size_t>(y % SLOTS) * slot_bytes_; }
  // Starts a pass: take(y) runs for rows 0, 1, ... as they are published.
  // take must not throw.
  void begin(std::function<void(uint32_t)> take);
  // How many of the wanted rows from y (the next unpublished one) have
  // free slots: at least one, after waiting for the helper if need be.
  uint32_t room(uint32_t y, uint32_t wanted);
  void publish(uint32_t count);
  // Waits until every published row is taken; stopping, only until the
  // helper has left (rows not yet taken are dropped).
  void end(bool stopping);

 private:
  void helper_loop();

  std::vector<uint8_t> slots_;
  size_t slot_bytes_ = 0;
  uint32_t rows_ = 0;
  std::function<void(uint32_t)> take_;
  std::mutex lock_;
  std::condition_variable row_ready_, slot_free_;
  uint32_t produced_ = 0, consumed_ = 0;  // under lock_
  bool stop_ = false;                     // under lock_
  std::thread helper_;
};
