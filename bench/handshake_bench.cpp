// The cost of the fetch handshake: one paced NextFrame round trip against a
// real streaming thread in the grabber's Transform, beside three bare
// two-thread ping-pongs that bound what a handoff can cost: one mutex with one
// condition variable (always parks), a short spin on an atomic before parking
// (the best a handoff gets), and the platform's own auto-reset events, which
// the grabber waits on. Each runs with the two threads on different CPUs and
// on one CPU; the one-CPU case is where a long spin would starve the thread
// it waits for. Beside them, what waking a parked thread on another CPU costs
// this machine, which is what a wait that parks pays on top.
#include <benchmark/benchmark.h>

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <windows.h>
#include <dshow.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "CoreMeter.h"
#include "GetFrameFilter.h"
#include "MediaType.h"
#include "MemAllocator.h"
#include "TestMediaTypes.h"

namespace {

// Range(0): 0 = the two threads on different CPUs, 1 = both on one CPU.
bool PinThread(pthread_t thread, int nCpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(nCpu, &set);
    return pthread_setaffinity_np(thread, sizeof(set), &set) == 0;
}

// Pins the calling thread and a partner for the duration of one benchmark,
// restoring the caller's mask afterwards.
class Placement {
  public:
    explicit Placement(benchmark::State& state) : m_bSameCpu(state.range(0) != 0) {
        pthread_getaffinity_np(pthread_self(), sizeof(m_saved), &m_saved);
        if (CPU_COUNT(&m_saved) < 2 && !m_bSameCpu) {
            state.SkipWithError("needs two CPUs");
            m_bOk = false;
            return;
        }
        int nFirst = -1, nSecond = -1;
        for (int i = 0; i < CPU_SETSIZE && nSecond < 0; ++i) {
            if (!CPU_ISSET(i, &m_saved)) continue;
            if (nFirst < 0)
                nFirst = i;
            else
                nSecond = i;
        }
        m_nMain = nFirst;
        m_nPartner = m_bSameCpu || nSecond < 0 ? nFirst : nSecond;
        m_bOk = PinThread(pthread_self(), m_nMain);
        state.SetLabel(m_bSameCpu ? "same CPU" : "across CPUs");
    }
    ~Placement() { pthread_setaffinity_np(pthread_self(), sizeof(m_saved), &m_saved); }
    bool Ok() const { return m_bOk; }
    void PinPartner(std::thread& partner) const { PinThread(partner.native_handle(), m_nPartner); }

  private:
    bool m_bSameCpu;
    bool m_bOk = true;
    int m_nMain = 0, m_nPartner = 0;
    cpu_set_t m_saved;
};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// --- One mutex and one condition variable: the plain blocking handoff, which
// parks on every wait. One turn counter says whose move it is; each side
// notifies after unlocking, so that the woken thread does not find the mutex
// still held.
void BM_HandoffBlocking(benchmark::State& state) {
    Placement placement(state);
    if (!placement.Ok()) return;
    std::mutex mx;
    std::condition_variable cv;
    long nTurn = 0;  // odd: the partner's move
    bool bQuit = false;
    std::thread partner([&] {
        for (long nWant = 1;; nWant += 2) {
            {
                std::unique_lock<std::mutex> lock(mx);
                cv.wait(lock, [&] { return bQuit || nTurn == nWant; });
                if (bQuit) return;
                ++nTurn;
            }
            cv.notify_one();
        }
    });
    placement.PinPartner(partner);
    CoreMeter cores;
    for (auto _ : state) {
        long nWant;
        {
            std::lock_guard<std::mutex> lock(mx);
            nWant = ++nTurn + 1;
        }
        cv.notify_one();
        std::unique_lock<std::mutex> lock(mx);
        cv.wait(lock, [&] { return nTurn == nWant; });
    }
    cores.Report(state);
    {
        std::lock_guard<std::mutex> lock(mx);
        bQuit = true;
    }
    cv.notify_one();
    partner.join();
}

// --- Spin briefly on an atomic, then park on a condition variable.
class SpinParkFlag {
  public:
    void Post(long nValue) {
        // Both sequentially consistent: the store must not pass the load (a
        // waiter parking meanwhile would miss the value and sleep forever).
        m_nValue.store(nValue, std::memory_order_seq_cst);
        if (m_bParked.load(std::memory_order_seq_cst)) {
            std::lock_guard<std::mutex> lock(m_mx);
            m_cv.notify_one();
        }
    }
    void AwaitValue(long nWanted) {
        for (int i = 0; i < 2000; ++i) {  // a few microseconds
            if (m_nValue.load(std::memory_order_acquire) == nWanted) return;
            CpuRelax();
        }
        std::unique_lock<std::mutex> lock(m_mx);
        m_bParked.store(true, std::memory_order_seq_cst);
        m_cv.wait(lock, [&] { return m_nValue.load(std::memory_order_acquire) == nWanted; });
        m_bParked.store(false, std::memory_order_relaxed);
    }

  private:
    std::atomic<long> m_nValue{0};
    std::atomic<bool> m_bParked{false};
    std::mutex m_mx;
    std::condition_variable m_cv;
};

void BM_HandoffSpinThenPark(benchmark::State& state) {
    Placement placement(state);
    if (!placement.Ok()) return;
    SpinParkFlag ping, pong;
    std::atomic<bool> bQuit{false};
    std::thread partner([&] {
        for (long i = 1;; ++i) {
            ping.AwaitValue(i);
            if (bQuit) return;
            pong.Post(i);
        }
    });
    placement.PinPartner(partner);
    long n = 0;
    CoreMeter cores;
    for (auto _ : state) {
        ping.Post(++n);
        pong.AwaitValue(n);
    }
    cores.Report(state);
    bQuit = true;
    ping.Post(n + 1);
    partner.join();
}

// --- The platform's auto-reset events, as the grabber uses them.
void BM_HandoffEvents(benchmark::State& state) {
    Placement placement(state);
    if (!placement.Ok()) return;
    HANDLE hPing = CreateEventW(NULL, FALSE, FALSE, NULL);
    HANDLE hPong = CreateEventW(NULL, FALSE, FALSE, NULL);
    std::atomic<bool> bQuit{false};
    std::thread partner([&] {
        for (;;) {
            WaitForSingleObject(hPing, INFINITE);
            if (bQuit) return;
            SetEvent(hPong);
        }
    });
    placement.PinPartner(partner);
    CoreMeter cores;
    for (auto _ : state) {
        SetEvent(hPing);
        WaitForSingleObject(hPong, INFINITE);
    }
    cores.Report(state);
    bQuit = true;
    SetEvent(hPing);
    partner.join();
    CloseHandle(hPing);
    CloseHandle(hPong);
}

// --- One paced fetch: NextFrame(TRUE) releases the streaming thread, which
// captures one 16-byte audio sample in Transform and signals back.
void BM_NextFrameRoundTrip(benchmark::State& state) {
    Placement placement(state);
    if (!placement.Ok()) return;
    HRESULT hr = S_OK;
    CGetFrameFilter* pGrabber = static_cast<CGetFrameFilter*>(CGetFrameFilter::CreateInstance(NULL, &hr));
    pGrabber->NonDelegatingAddRef();
    CMediaType mt = MakeAudioType(MEDIASUBTYPE_PCM, 8000, 1, 16);
    if (pGrabber->CheckInputType(&mt) != S_OK) {
        state.SkipWithError("type refused");
        pGrabber->NonDelegatingRelease();
        return;
    }

    CMemAllocator* pMem = new CMemAllocator(NULL, NULL, &hr);
    IMemAllocator* pAllocator = NULL;
    pMem->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&pAllocator));
    ALLOCATOR_PROPERTIES request = {4, 64, 1, 0}, actual;
    pAllocator->SetProperties(&request, &actual);
    pAllocator->Commit();

    std::atomic<bool> bQuit{false};
    std::thread streaming([&] {
        for (REFERENCE_TIME i = 0; !bQuit; ++i) {
            IMediaSample* pSample = NULL;
            if (pAllocator->GetBuffer(&pSample, NULL, NULL, 0) != S_OK) return;
            BYTE* pData = NULL;
            pSample->GetPointer(&pData);
            memset(pData, static_cast<int>(i), 16);
            pSample->SetActualDataLength(16);
            REFERENCE_TIME rtStart = i * 10, rtStop = rtStart + 10;
            pSample->SetTime(&rtStart, &rtStop);
            pGrabber->Transform(pSample);
            pSample->Release();
        }
    });
    placement.PinPartner(streaming);
    CoreMeter cores;
    for (auto _ : state) {
        if (pGrabber->NextFrame(TRUE) != S_OK) {
            state.SkipWithError("NextFrame failed");
            break;
        }
        benchmark::DoNotOptimize(pGrabber->GetFrameData()->rtStart);
    }
    cores.Report(state);
    bQuit = true;
    pGrabber->Stop();  // releases a Transform that waits, and every later one
    streaming.join();
    pAllocator->Decommit();
    pAllocator->Release();
    pGrabber->NonDelegatingRelease();
}

// --- A thread parked in the kernel (futex) on another CPU, woken: the time
// from the wake call to the woken thread running, median over the wakes.
void BM_WakeParkedThread(benchmark::State& state) {
    Placement placement(state);
    if (!placement.Ok()) return;
    using Clock = std::chrono::steady_clock;
    std::atomic<uint32_t> nWord{0};
    std::atomic<bool> bParking{false}, bQuit{false};
    std::atomic<long long> nWokenNs{-1};
    Clock::time_point tWake;
    std::thread partner([&] {
        for (;;) {
            bParking.store(true);
            while (nWord.load() == 0)
                syscall(SYS_futex, reinterpret_cast<uint32_t*>(&nWord), FUTEX_WAIT_PRIVATE, 0, nullptr,
                        nullptr, 0);
            const Clock::time_point tWoken = Clock::now();
            if (bQuit) return;
            nWord.store(0);
            nWokenNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(tWoken - tWake).count());
        }
    });
    placement.PinPartner(partner);
    std::vector<double> us;
    for (auto _ : state) {
        state.PauseTiming();
        while (!bParking.load()) CpuRelax();
        bParking.store(false);
        std::this_thread::sleep_for(std::chrono::microseconds(300));  // deep in the kernel by then
        nWokenNs.store(-1);
        state.ResumeTiming();
        tWake = Clock::now();
        nWord.store(1);
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&nWord), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
        while (nWokenNs.load() < 0) CpuRelax();
        us.push_back(static_cast<double>(nWokenNs.load()) / 1000.0);
    }
    while (!bParking.load()) CpuRelax();
    bQuit = true;
    nWord.store(1);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&nWord), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    partner.join();
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["wake_median_us"] = us[us.size() / 2];
    state.counters["wake_p90_us"] = us[us.size() * 9 / 10];
}

// Real time: the interesting cost is the waiting, which CPU time hides.
BENCHMARK(BM_HandoffBlocking)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_HandoffSpinThenPark)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_HandoffEvents)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_NextFrameRoundTrip)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_WakeParkedThread)->Arg(0)->Iterations(2000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
