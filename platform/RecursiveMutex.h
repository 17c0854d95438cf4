#pragma once
// The module mutex: recursive for its owning thread, and timed so that a
// timer tick can give up waiting for it once its timer has been stopped.
#include <mutex>

namespace wb {
using RecursiveMutex = std::recursive_timed_mutex;
using ScopedLock = std::lock_guard<RecursiveMutex>;
} // namespace wb
