// Splitting the rows of large work (an edit, a reader's count) across a few
// short-lived threads, each joined before the call returns; small work runs
// on the calling thread.
#pragma once

#include <cstdint>
#include <functional>

// Calls fn(first, last) for consecutive ranges covering [0, count). `bytes`
// is the size of the work, which decides whether threads are worth starting.
// Every range is done when this returns; fn must touch only its own rows.
void split_rows(uint32_t count, uint64_t bytes, const std::function<void(uint32_t first, uint32_t last)>& fn);
