// Checked sizes and allocation.
#include "picture/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "platform/core/pm.h"

namespace {

// Turns sizes into heap blocks: checked_size multiplies without wrapping, then the allocators
// compare the size with the memory available now. Blocks of 8 MiB or more come aligned to 2 MiB
// with huge-page advice. Failure is a null result, not an exception.
constexpr size_t HUGE_PAGE = size_t{2} << 20;

void* aligned_for_huge_pages(size_t n) {
  void* p = nullptr;
  if (posix_memalign(&p, HUGE_PAGE, n) != 0) return nullptr;
  // Advice only: where huge pages are off this changes nothing.
  madvise(p, (n + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE, MADV_HUGEPAGE);
  return p;
}

}  // namespace

void prefault_pages(void* p, size_t n) {
#ifdef MADV_POPULATE_WRITE
  constexpr uintptr_t PAGE = 4096;
  // The start rounds up and the end down, so only pages wholly inside the buffer are touched: p =
  // 5000, n = 10000 gives 8192 to 12288, one page.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + PAGE - 1) & ~(PAGE - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(PAGE - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}

std::optional<size_t> checked_size(size_t a, size_t b) {
  size_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<size_t> checked_size(size_t a, size_t b, size_t c) {
  auto ab = checked_size(a, b);
  if (!ab) return std::nullopt;
  return checked_size(*ab, c);
}

size_t available_memory() {
  uint64_t bytes = query_available_memory();
  return bytes > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(bytes);
}

void* checked_alloc(size_t n) {
  // malloc(0) may return null, which callers would take for a failed allocation.
  if (n == 0) n = 1;
  if (n > available_memory()) return nullptr;
  if (n < 4 * HUGE_PAGE) return std::malloc(n);
  return aligned_for_huge_pages(n);
}

std::optional<size_t> huge_page_bytes(size_t n) {
  if (n == 0) n = 1;
  // Past this bound the rounding sum below would wrap to a small size.
  if (n > SIZE_MAX - (HUGE_PAGE - 1)) return std::nullopt;
  return (n + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
}

void* checked_alloc_huge(size_t n) {
  if (n == 0 || n % HUGE_PAGE != 0 || n > available_memory()) return nullptr;
  return aligned_for_huge_pages(n);
}
