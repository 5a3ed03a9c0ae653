// The ring of row slots between a reader and its helper thread.
#include "formats/row_handoff.h"

#include <algorithm>
#include <system_error>

void RowHandoff::setup(size_t slot_bytes, uint32_t rows) {
  end(true);
  slot_bytes_ = slot_bytes;
  rows_ = rows;
  slots_.assign(slot_bytes * SLOTS, 0);
}

void RowHandoff::begin(std::function<void(uint32_t)> take) {
  end(true);
  take_ = std::move(take);
  produced_ = consumed_ = 0;
  stop_ = false;
  try {
    helper_ = std::thread(&RowHandoff::helper_loop, this);
  } catch (const std::system_error&) {
    // No helper: publish takes the rows.
  }
}

// Every 16 rows the helper frees the slots it is done with, so the reader
// fills them while it works on.
void RowHandoff::helper_loop() {
  uint32_t y = 0, ready = 0;
  while (y < rows_) {
    if (y == ready || y % 16 == 0) {
      std::unique_lock<std::mutex> hold(lock_);
      consumed_ = y;
      slot_free_.notify_one();
      if (y == produced_) row_ready_.wait(hold, [&] { return stop_ || produced_ > y; });
      if (stop_) return;
      ready = produced_;
    }
    take_(y++);
  }
  std::lock_guard<std::mutex> hold(lock_);
  consumed_ = y;
  slot_free_.notify_one();
}

uint32_t RowHandoff::room(uint32_t y, uint32_t wanted) {
  wanted = std::clamp<uint32_t>(wanted, 1, SLOTS);
  if (!helper_.joinable()) return wanted;
  std::unique_lock<std::mutex> hold(lock_);
  slot_free_.wait(hold, [&] { return y - consumed_ < SLOTS; });
  return std::min(wanted, SLOTS - (y - consumed_));
}

void RowHandoff::publish(uint32_t count) {
  if (!helper_.joinable()) {
    for (uint32_t y = produced_; y < produced_ + count; ++y) take_(y);
    produced_ += count;
    return;
  }
  std::lock_guard<std::mutex> hold(lock_);
  produced_ += count;
  row_ready_.notify_one();
}

void RowHandoff::end(bool stopping) {
  if (!helper_.joinable()) return;
  if (stopping) {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
    row_ready_.notify_one();
  } else {
    // The helper leaves once it has taken rows_ rows; a pass that published
    // fewer (the decode ended early) stops it after the last one published.
    std::unique_lock<std::mutex> hold(lock_);
    slot_free_.wait(hold, [&] { return consumed_ >= produced_; });
    stop_ = true;
    row_ready_.notify_one();
  }
  helper_.join();
}
