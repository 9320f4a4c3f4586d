// A once-only step shared by threads: the first caller runs it, every other
// caller waits until it has finished, so that nobody acts on half-set state.
// Built on std::atomic alone: the Windows toolchain's thread model has no
// std::call_once.
#pragma once

#include <windows.h>

#include <atomic>

class COnce {
  public:
    constexpr COnce() = default;
    COnce(const COnce&) = delete;
    COnce& operator=(const COnce&) = delete;

    template <class F>
    void Run(F&& fnStep) {
        if (m_lState.load(std::memory_order_acquire) == kDone) return;
        LONG lExpected = kIdle;
        if (m_lState.compare_exchange_strong(lExpected, kBusy, std::memory_order_acq_rel)) {
            fnStep();
            m_lState.store(kDone, std::memory_order_release);
            return;
        }
        // The step is short (a library load and a lookup): yield, then nap.
        for (int nSpin = 0; m_lState.load(std::memory_order_acquire) != kDone; ++nSpin)
            Sleep(nSpin < 64 ? 0 : 1);
    }

  private:
    enum : LONG { kIdle = 0, kBusy = 1, kDone = 2 };
    std::atomic<LONG> m_lState{kIdle};
};
