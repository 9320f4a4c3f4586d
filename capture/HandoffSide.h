// CHandoffSide: one side of the grabber's handshake, the host's requests or
// the streaming thread's answers, on cache lines that only that side writes:
// the count it advances, when and where it last advanced it, whether it
// sleeps on its event, and how long it spins for the other side. A side
// waiting for the other reads the other's lines alone, so one hand-off moves
// the lines a spin-then-park flag would move and few more.
//
// A side that waits first spins on the other's count for about as long as the
// other has been taking (twice that, so the usual case is caught, bounded by
// kMaxSpinNs), and parks on its event only when that runs out. Parking costs a
// wake-up on top of the wait (tens of microseconds on a virtual machine). The
// spin follows every answer, parked ones too, so it grows back at once when
// answers come quickly again; answers later than the bound halve it. It spins
// only when the other side advanced last from another CPU: on the same CPU
// that side cannot run while we spin.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>

class alignas(128) CHandoffSide {
  public:
    static constexpr long long kMinSpinNs = 100;
    static constexpr long long kMaxSpinNs = 150000;

    unsigned Count() const { return m_nCount.load(); }
    // Counts one more, stamped for the other side's spin; the new count.
    unsigned Advance() {
        m_nStampNs.store(NowNs(), std::memory_order_relaxed);
        const int nCpu = static_cast<int>(GetCurrentProcessorNumber());
        if (m_nCpu.load(std::memory_order_relaxed) != nCpu) m_nCpu.store(nCpu, std::memory_order_relaxed);
        return m_nCount.fetch_add(1) + 1;
    }
    // Sets the count outright (requests dropped with a state change).
    void SetCount(unsigned nCount) { m_nCount.store(nCount); }

    // Said before this side's last test and wait on its event, so that the
    // other side, which advances first and reads this after, sets the event.
    void SetParked(bool bParked) { m_bParked.store(bParked); }
    bool Parked() const { return m_bParked.load(); }

    // This side waits for the other: spins until bDone() holds or the spin's
    // time is up. True when done; otherwise the caller parks, and passes
    // *pnStartNs to NoteParkedWaitEnded once the other side has advanced.
    template <class Done>
    bool SpinFor(const CHandoffSide& other, Done bDone, long long* pnStartNs) {
        *pnStartNs = 0;  // not timed: a wait that does not spin leaves the spin as it is
        const int nOtherCpu = other.m_nCpu.load(std::memory_order_relaxed);
        // None yet: the first wait parks.
        if (nOtherCpu < 0 || nOtherCpu == static_cast<int>(GetCurrentProcessorNumber())) return bDone();
        const long long nStartNs = *pnStartNs = NowNs();
        const long long nUntilNs = nStartNs + m_nSpinNs.load(std::memory_order_relaxed);
        for (;;) {
            for (int i = 0; i < 64; ++i) {  // the clock costs more than a poll
                if (bDone()) {
                    Adapt(other, nStartNs);
                    return true;
                }
                CpuRelax();
            }
            if (NowNs() >= nUntilNs) return false;
        }
    }
    void NoteParkedWaitEnded(const CHandoffSide& other, long long nStartNs) {
        if (nStartNs != 0) Adapt(other, nStartNs);
    }

  private:
    static long long NowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    // The other side took this long from the start of the wait; a stamp from
    // before the wait began (a wait that a state change ended) says nothing.
    void Adapt(const CHandoffSide& other, long long nStartNs) {
        const long long nDelayNs = other.m_nStampNs.load(std::memory_order_relaxed) - nStartNs;
        if (nDelayNs < 0) return;
        const long long nOld = m_nSpinNs.load(std::memory_order_relaxed);
        long long nSpin = nDelayNs <= kMaxSpinNs ? (nOld > 2 * nDelayNs ? nOld : 2 * nDelayNs) : nOld / 2;
        if (nSpin < kMinSpinNs) nSpin = kMinSpinNs;
        if (nSpin > kMaxSpinNs) nSpin = kMaxSpinNs;
        if (nSpin != nOld) m_nSpinNs.store(nSpin, std::memory_order_relaxed);
    }

    std::atomic<unsigned> m_nCount{0};  // wraps around
    std::atomic<bool> m_bParked{false};
    std::atomic<int> m_nCpu{-1};
    std::atomic<long long> m_nStampNs{0};
    std::atomic<long long> m_nSpinNs{2000};
};
