// The ring of row slots between a reader and its helper threads.
#include "formats/row_handoff.h"

#include <algorithm>
#include <system_error>

void RowHandoff::setup(size_t slot_bytes, uint32_t rows) {
  end(true);
  slot_bytes_ = slot_bytes;
  rows_ = rows;
  slots_.assign(slot_bytes * SLOTS, 0);
}

void RowHandoff::begin(std::function<void(unsigned, uint32_t)> take, unsigned helpers) {
  end(true);
  take_ = std::move(take);
  helpers_ = std::clamp(helpers, 1u, MAX_HELPERS);
  produced_ = 0;
  std::fill(std::begin(consumed_), std::end(consumed_), 0u);
  stop_ = false;
  try {
    for (unsigned k = 0; k < helpers_; ++k) threads_.emplace_back(&RowHandoff::helper_loop, this, k);
  } catch (const std::system_error&) {
    // Not all of them: those that started leave; publish takes the rows.
    end(true);
    stop_ = false;
  }
}

uint32_t RowHandoff::least_consumed() const { return *std::min_element(consumed_, consumed_ + helpers_); }

// Every 16 rows a helper tells which rows it is done with, so the reader
// refills their slots while the helpers work on.
void RowHandoff::helper_loop(unsigned helper) {
  uint32_t y = 0, ready = 0;
  while (y < rows_) {
    if (y == ready || y % 16 == 0) {
      std::unique_lock<std::mutex> hold(lock_);
      consumed_[helper] = y;
      slot_free_.notify_one();
      if (y == produced_) row_ready_.wait(hold, [&] { return stop_ || produced_ > y; });
      if (stop_) return;
      ready = produced_;
    }
    take_(helper, y++);
  }
  std::lock_guard<std::mutex> hold(lock_);
  consumed_[helper] = y;
  slot_free_.notify_one();
}

uint32_t RowHandoff::room(uint32_t y, uint32_t wanted) {
  wanted = std::clamp<uint32_t>(wanted, 1, SLOTS);
  if (threads_.empty()) return wanted;
  std::unique_lock<std::mutex> hold(lock_);
  slot_free_.wait(hold, [&] { return y - least_consumed() < SLOTS; });
  return std::min(wanted, SLOTS - (y - least_consumed()));
}

void RowHandoff::publish(uint32_t count) {
  if (threads_.empty()) {
    for (uint32_t y = produced_; y < produced_ + count; ++y)
      for (unsigned k = 0; k < helpers_; ++k) take_(k, y);
    produced_ += count;
    return;
  }
  std::lock_guard<std::mutex> hold(lock_);
  produced_ += count;
  row_ready_.notify_all();
}

uint32_t RowHandoff::taken() {
  if (threads_.empty()) return produced_;
  std::lock_guard<std::mutex> hold(lock_);
  return least_consumed();
}

void RowHandoff::end(bool stopping) {
  if (threads_.empty()) return;
  {
    std::unique_lock<std::mutex> hold(lock_);
    // A pass that published fewer than rows_ rows (the decode ended early)
    // stops its helpers after the last one published.
    if (!stopping) slot_free_.wait(hold, [&] { return least_consumed() >= produced_; });
    stop_ = true;
    row_ready_.notify_all();
  }
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}
