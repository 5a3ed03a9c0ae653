// Row ranges over a few threads for large work.
#include "picture/rows.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace {

// Below this a thread costs more than it saves.
constexpr uint64_t kThreadedBytes = uint64_t{4} << 20;
constexpr unsigned kMaxThreads = 8;

}  // namespace

void split_rows(uint32_t count, uint64_t bytes, const std::function<void(uint32_t, uint32_t)>& fn) {
  if (count == 0) return;
  unsigned parts =
      bytes < kThreadedBytes ? 1 : std::min(std::max(std::thread::hardware_concurrency(), 1u), kMaxThreads);
  parts = std::min<unsigned>(parts, count);
  if (parts <= 1) {
    fn(0, count);
    return;
  }
  std::vector<std::thread> helpers;
  helpers.reserve(parts - 1);
  uint32_t first = 0;
  for (unsigned i = 0; i < parts; ++i) {
    const uint32_t last = static_cast<uint32_t>(uint64_t{count} * (i + 1) / parts);
    if (i + 1 == parts) {
      fn(first, last);  // the last range on this thread
    } else {
      try {
        helpers.emplace_back(fn, first, last);
      } catch (const std::exception&) {
        fn(first, last);  // no thread (or no memory for one): the same work here
      }
    }
    first = last;
  }
  for (std::thread& t : helpers) t.join();
}
