// What the screen measures of itself, for the benchmark (no Qt here).
#pragma once

#include <cstdint>

// Longest time (nanoseconds) the GUI thread waited for the core's lock, and
// how many times it took it.
uint64_t qt_max_lock_wait_ns();
uint64_t qt_lock_takes();
void qt_reset_lock_wait();
