// The futex calls under the layer's waits and locks.
#pragma once

#include "LayerInternal.h"

#include <atomic>
#include <chrono>
#include <cstdint>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

POMREL_LAYER_NAMESPACE_BEGIN

using WaitClock = std::chrono::steady_clock;  // CLOCK_MONOTONIC, as the futex deadlines

inline long long WaitClockNs(WaitClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Sleeps while *pWord holds nExpected, until woken or (if pDeadline) the
// deadline. Spurious returns are allowed: callers test again. False when it
// did not sleep or its time ran out.
inline bool FutexWait(std::atomic<uint32_t>* pWord, uint32_t nExpected,
                      const WaitClock::time_point* pDeadline) {
    struct timespec ts;
    struct timespec* pts = nullptr;
    if (pDeadline != nullptr) {
        const long long ns = WaitClockNs(*pDeadline);
        ts.tv_sec = static_cast<time_t>(ns / 1000000000);
        ts.tv_nsec = static_cast<long>(ns % 1000000000);
        pts = &ts;
    }
    // Absolute CLOCK_MONOTONIC deadline.
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(pWord), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG,
                   nExpected, pts, nullptr, FUTEX_BITSET_MATCH_ANY) == 0;
}

// The word may belong to a waiter that has already returned: a wake then
// finds nobody, or wakes a futex user that must test again anyway.
inline void FutexWake(std::atomic<uint32_t>* pWord, int nCount) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(pWord), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, nCount, nullptr,
            nullptr, 0);
}

POMREL_LAYER_NAMESPACE_END
