// The overflow-checked size helper and the allocation every buffer sized
// from a file goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

// a * b (* c), or nothing when the product overflows size_t.
std::optional<size_t> checked_size(size_t a, size_t b);
std::optional<size_t> checked_size(size_t a, size_t b, size_t c);

// Bytes of memory the system can give this process now.
// Buffers larger than this count as failed allocations.
size_t available_memory();

// Allocates n bytes, or returns null when n exceeds available_memory() or
// the heap refuses. Large buffers are aligned so the kernel can back them
// with huge pages (far fewer page faults on a fresh picture). Free with
// std::free.
void* checked_alloc(size_t n);

// n rounded up to whole huge pages (2 MiB), or nothing when that overflows.
std::optional<size_t> huge_page_bytes(size_t n);
// Allocates n bytes, a whole number of huge pages (huge_page_bytes), aligned
// and advised for huge pages, so one fault maps 2 MiB; null as checked_alloc.
// Free with std::free.
void* checked_alloc_huge(size_t n);

// Maps in the pages of [p, p + n) now, keeping what they hold: a thread
// with time to spare takes the page faults of a buffer another will fill.
// Advice only; nothing happens where the system cannot.
void prefault_pages(void* p, size_t n);
// A buffer from checked_alloc, freed with it.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using CheckedBuffer = std::unique_ptr<uint8_t, FreeDeleter>;
// checked_alloc as a CheckedBuffer (empty when the allocation failed).
inline CheckedBuffer checked_buffer(size_t n) { return CheckedBuffer(static_cast<uint8_t*>(checked_alloc(n))); }
