// The cost of the fetch handshake: one paced NextFrame round trip against a
// real streaming thread in the grabber's Transform, beside three bare
// two-thread ping-pongs that bound what a handoff can cost: a mutex with a
// condition variable (always parks), a short spin on an atomic before parking
// (the best a handoff gets), and the platform's own auto-reset events, which
// the grabber waits on. Each runs with the two threads on different CPUs and
// on one CPU; the one-CPU case is where a long spin would starve the thread
// it waits for.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "GetFrameFilter.h"
#include "MediaType.h"
#include "MemAllocator.h"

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

// --- Mutex + condition variable: every handoff parks.
void BM_HandoffBlocking(benchmark::State& state) {
    Placement placement(state);
    if (!placement.Ok()) return;
    std::mutex mx;
    std::condition_variable cvPing, cvPong;
    long nPing = 0, nPong = 0;
    bool bQuit = false;
    std::thread partner([&] {
        std::unique_lock<std::mutex> lock(mx);
        for (;;) {
            long nSeen = nPong;
            cvPing.wait(lock, [&] { return bQuit || nPing != nSeen; });
            if (bQuit) return;
            nPong = nPing;
            cvPong.notify_one();
        }
    });
    placement.PinPartner(partner);
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(mx);
        long nWant = ++nPing;
        cvPing.notify_one();
        cvPong.wait(lock, [&] { return nPong == nWant; });
    }
    {
        std::lock_guard<std::mutex> lock(mx);
        bQuit = true;
    }
    cvPing.notify_one();
    partner.join();
}

// --- Spin briefly on an atomic, then park on a condition variable.
class SpinParkFlag {
  public:
    void Post(long nValue) {
        m_nValue.store(nValue, std::memory_order_release);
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
    for (auto _ : state) {
        ping.Post(++n);
        pong.AwaitValue(n);
    }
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
    for (auto _ : state) {
        SetEvent(hPing);
        WaitForSingleObject(hPong, INFINITE);
    }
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
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx = {};
    wfx.wFormatTag = 1;
    wfx.nChannels = 1;
    wfx.nSamplesPerSec = 8000;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = 2;
    wfx.nAvgBytesPerSec = 16000;
    mt.SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof(wfx));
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
    for (auto _ : state) {
        if (pGrabber->NextFrame(TRUE) != S_OK) {
            state.SkipWithError("NextFrame failed");
            break;
        }
        benchmark::DoNotOptimize(pGrabber->GetFrameData()->rtStart);
    }
    bQuit = true;
    pGrabber->Stop();  // releases a Transform that waits, and every later one
    streaming.join();
    pAllocator->Decommit();
    pAllocator->Release();
    pGrabber->NonDelegatingRelease();
}

// Real time: the interesting cost is the waiting, which CPU time hides.
BENCHMARK(BM_HandoffBlocking)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_HandoffSpinThenPark)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_HandoffEvents)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_NextFrameRoundTrip)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
