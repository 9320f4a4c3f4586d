// CHandoffSide: one side of the grabber's handshake, the host's requests or
// the streaming thread's answers, on cache lines that only that side writes
// in the usual run: the count it advances, where it last advanced it, whether
// it sleeps on its event, and how long it spins for the other side. A side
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
//
// A spin is measured in polls, not read off the clock: a clock read costs as
// much as a hand-off between neighbouring CPUs. The polls are timed once per
// process; only a wait that parks reads the clock.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>

class alignas(128) CHandoffSide {
  public:
    static constexpr long long kMinSpinNs = 100;
    static constexpr long long kMaxSpinNs = 150000;

    unsigned Count() const { return m_nCount.load(); }
    // Counts one more; the new count.
    unsigned Advance() {
        const int nCpu = static_cast<int>(GetCurrentProcessorNumber());
        if (m_nCpu.load(std::memory_order_relaxed) != nCpu) m_nCpu.store(nCpu, std::memory_order_relaxed);
        return m_nCount.fetch_add(1) + 1;
    }
    // Sets the count outright (requests dropped with a state change).
    void SetCount(unsigned nCount) { m_nCount.store(nCount); }

    // Said before this side's last test and wait on its event (Wait::Parking),
    // so that the other side, which advances first and reads this after, sets
    // the event; cleared once the wait is over.
    void SetUnparked() { m_nParked.store(kAwake); }
    bool Parked() const { return m_nParked.load() != kAwake; }
    // The other side: sets this side's event if it sleeps, stamping when for
    // a wait that spun first, the one that measures its delay.
    void WakeIfParked(HANDLE hEvent) {
        const int nParked = m_nParked.load();
        if (nParked == kAwake) return;
        if (nParked == kParkedTimed) m_nWokenNs.store(NowNs(), std::memory_order_relaxed);
        SetEvent(hEvent);
    }

    // One wait of this side for the other.
    class Wait {
      public:
        explicit Wait(CHandoffSide& self) : m_self(self) {}
        // Spins until bDone() holds or the spin's time is up; true when done.
        // Otherwise the caller parks, calling Parking() before its last test
        // and Woken() once its event has been set.
        template <class Done>
        bool Spin(const CHandoffSide& other, Done bDone) {
            const int nOtherCpu = other.m_nCpu.load(std::memory_order_relaxed);
            // None yet: the first wait parks.
            if (nOtherCpu < 0 || nOtherCpu == static_cast<int>(GetCurrentProcessorNumber())) return bDone();
            m_bSpun = true;
            const double dNsPerPoll = NsPerPoll();
            const long long nPolls = static_cast<long long>(
                static_cast<double>(m_self.m_nSpinNs.load(std::memory_order_relaxed)) / dNsPerPoll);
            for (long long i = 0; i <= nPolls; ++i) {
                if (bDone()) {
                    m_self.Adapt(static_cast<long long>(static_cast<double>(i) * dNsPerPoll));
                    return true;
                }
                CpuRelax();
            }
            m_nSpunNs = m_self.m_nSpinNs.load(std::memory_order_relaxed);
            return false;
        }
        void Parking() {
            if (m_bSpun) m_nParkNs = NowNs();
            m_self.m_nParked.store(m_bSpun ? kParkedTimed : kParkedUntimed);
        }
        // The other side stamped its wake before it set the event; a stamp
        // from before the park (a wait that a state change ended) says nothing.
        void Woken() {
            if (!m_bSpun) return;  // a wait that did not spin leaves the spin as it is
            const long long nWaitedNs = m_self.m_nWokenNs.load(std::memory_order_relaxed) - m_nParkNs;
            if (nWaitedNs >= 0) m_self.Adapt(m_nSpunNs + nWaitedNs);
        }

      private:
        CHandoffSide& m_self;
        bool m_bSpun = false;
        long long m_nSpunNs = 0;
        long long m_nParkNs = 0;
    };

  private:
    static constexpr int kAwake = 0;
    static constexpr int kParkedUntimed = 1;
    static constexpr int kParkedTimed = 2;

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
    // What one poll of a spin costs on this machine, timed at the first use
    // (the least of a few runs: one that was preempted says nothing).
    static double NsPerPoll() {
        static const double s_dNsPerPoll = [] {
            std::atomic<unsigned> nProbe{0};
            constexpr int kPolls = 2000;
            double dLeast = 1e9;
            for (int nRun = 0; nRun < 3; ++nRun) {
                const long long nStartNs = NowNs();
                for (int i = 0; i < kPolls && nProbe.load() == 0; ++i) CpuRelax();
                const double d = static_cast<double>(NowNs() - nStartNs) / kPolls;
                if (d < dLeast) dLeast = d;
            }
            return dLeast > 0.5 ? dLeast : 0.5;
        }();
        return s_dNsPerPoll;
    }
    // A wait took nDelayNs until the other side advanced.
    void Adapt(long long nDelayNs) {
        const long long nOld = m_nSpinNs.load(std::memory_order_relaxed);
        long long nSpin = nDelayNs <= kMaxSpinNs ? (nOld > 2 * nDelayNs ? nOld : 2 * nDelayNs) : nOld / 2;
        if (nSpin < kMinSpinNs) nSpin = kMinSpinNs;
        if (nSpin > kMaxSpinNs) nSpin = kMaxSpinNs;
        if (nSpin != nOld) m_nSpinNs.store(nSpin, std::memory_order_relaxed);
    }

    std::atomic<unsigned> m_nCount{0};  // wraps around
    std::atomic<int> m_nParked{kAwake};
    std::atomic<int> m_nCpu{-1};
    std::atomic<long long> m_nSpinNs{2000};
    // Written by the other side, and only when this side parks.
    alignas(64) std::atomic<long long> m_nWokenNs{0};
};
