// Deadlines of long waits, watched by one thread of the layer's instead of a
// kernel timer per wait.
//
// A futex wait with a timeout arms a kernel timer and cancels it again, which
// on a virtual machine costs up to a fifth of a hand-off between two threads
// on one CPU; and a long bound (the seconds a caller allows a graph that may
// be stuck) almost never runs out. So a wait of at least kMinMs sleeps without
// a timeout and registers its deadline here. The watch thread looks at the
// deadlines at least once a second, sleeps until the earliest one that is
// due sooner, and once a deadline has passed sets the waiter's expiry bit in
// its futex word and wakes it; the waiter then finds its time up by its own
// reading of the clock. The bit changes the word, so a wake that comes just
// before the waiter sleeps is not lost.
#pragma once

#include "Futex.h"

#include <atomic>
#include <cstdint>

POMREL_LAYER_NAMESPACE_BEGIN

class CWatchedDeadline {
  public:
    // Waits this long or longer are watched: more than the watch's longest
    // sleep, so that it sees each deadline before it passes.
    static constexpr unsigned kMinMs = 2000;
    // The bit the watch sets in the futex word of a wait whose time is up.
    static constexpr uint32_t kExpiredBit = 8;

    // Starts the watch thread on first use; false when it cannot run (the
    // waits then keep their own timeouts).
    static bool Available();

    // Watches deadline for the calling thread's wait on *pWord, until the
    // destructor; Available() must have been true. One per thread at a time.
    CWatchedDeadline(std::atomic<uint32_t>* pWord, WaitClock::time_point deadline);
    // After it returns the watch no longer touches *pWord.
    ~CWatchedDeadline();
    CWatchedDeadline(const CWatchedDeadline&) = delete;
    CWatchedDeadline& operator=(const CWatchedDeadline&) = delete;

    struct ThreadSlot;  // a thread's registration (the watch's own)

  private:
    ThreadSlot* m_pSlot;  // the calling thread's, looked up once per wait
};

POMREL_LAYER_NAMESPACE_END
