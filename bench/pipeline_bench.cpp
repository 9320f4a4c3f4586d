// The kit's streaming path on the layer's graph manager: a push source, an
// in-place transform and a renderer that draws at once, with no clock, beside
// a bare loop that hands the same number of buffers between two threads.
#include <benchmark/benchmark.h>

#include <windows.h>
#include <dshow.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "CoreMeter.h"
#include "KitTestFilters.h"
#include "WideText.h"

namespace {

// Times two ways of moving 5000 small units of work between threads and reports both as items per
// second, so the graph's rate can be read against a plain queue's. The graph case builds and
// connects its filters once, then each iteration runs the graph, pushes the samples, waits for
// completion and stops it again. The queue case keeps its buffers across iterations but starts a
// new consumer thread in each, so thread start and join are part of its time.
constexpr int kSamplesPerRun = 5000;

// The caller owns the returned reference and must release it. The HRESULT is dropped, so a refused
// interface shows only as a null pointer.
template <class T>
T* Query(IUnknown* pUnknown, REFIID riid) {
    T* p = NULL;
    pUnknown->QueryInterface(riid, reinterpret_cast<void**>(&p));
    return p;
}

void BM_KitGraph_SourceInPlaceRenderer(benchmark::State& state) {
    CoInitializeEx(NULL, COINIT_MULTITHREADED);
    IGraphBuilder* pGraph = NULL;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&pGraph)))) {
        state.SkipWithError("no graph manager");
        return;
    }
    CTestSource* pSource = new CTestSource;
    CTestInPlace* pInPlace = new CTestInPlace(true);
    CTestRenderer* pRenderer = new CTestRenderer(true);
    // These references keep the raw filter pointers usable whatever the graph does with its own;
    // the NonDelegatingRelease calls at the end balance them.
    pSource->NonDelegatingAddRef();
    pInPlace->NonDelegatingAddRef();
    pRenderer->NonDelegatingAddRef();
    pGraph->AddFilter(pSource, WTEXT("Source"));
    pGraph->AddFilter(pInPlace, WTEXT("In place"));
    pGraph->AddFilter(pRenderer, WTEXT("Renderer"));
    if (FAILED(pGraph->ConnectDirect(pSource->GetPin(0), pInPlace->GetPin(0), NULL)) ||
        FAILED(pGraph->ConnectDirect(pInPlace->GetPin(1), pRenderer->GetPin(0), NULL))) {
        state.SkipWithError("cannot connect");
        return;
    }
    IMediaFilter* pMediaFilter = Query<IMediaFilter>(pGraph, IID_IMediaFilter);
    // With no clock, samples are not held back to their timestamps, so the run measures
    // throughput.
    pMediaFilter->SetSyncSource(NULL);
    pMediaFilter->Release();
    IMediaControl* pControl = Query<IMediaControl>(pGraph, IID_IMediaControl);
    IMediaEvent* pEvent = Query<IMediaEvent>(pGraph, IID_IMediaEvent);

    CoreMeter cores;
    for (auto _ : state) {
        // The changes to running and back to stopped are timed too, spread over the 5000 samples.
        pControl->Run();
        pSource->StartPushing(kSamplesPerRun);
        LONG lCode = 0;
        pEvent->WaitForCompletion(60000, &lCode);
        pSource->Join();
        pControl->Stop();
    }
    cores.Report(state);
    state.SetItemsProcessed(state.iterations() * kSamplesPerRun);

    pEvent->Release();
    pControl->Release();
    pSource->NonDelegatingRelease();
    pInPlace->NonDelegatingRelease();
    pRenderer->NonDelegatingRelease();
    pGraph->Release();
    CoUninitialize();
}

// Two buffers, as the source's allocator has, handed from a producer thread
// to a consumer thread over a mutex and condition variable.
void BM_BareLoop_TwoThreadHandoff(benchmark::State& state) {
    // The mutex guards nFull, nHead and nTail. nFull counts filled slots, 0 to 2; the producer
    // writes at nHead and the consumer reads at nTail.
    struct Ring {
        std::mutex mutex;
        std::condition_variable cvFull, cvEmpty;
        std::vector<std::vector<unsigned char>> buffers =
            std::vector<std::vector<unsigned char>>(2, std::vector<unsigned char>(192));
        int nFull = 0, nHead = 0, nTail = 0;
    } ring;
    CoreMeter cores;
    for (auto _ : state) {
        std::thread consumer([&] {
            for (int i = 0; i < kSamplesPerRun; ++i) {
                std::unique_lock<std::mutex> lock(ring.mutex);
                ring.cvFull.wait(lock, [&] { return ring.nFull > 0; });
                int nValue;
                std::memcpy(&nValue, ring.buffers[ring.nTail].data(), sizeof(nValue));
                benchmark::DoNotOptimize(nValue);
                // Toggling between 0 and 1 works for exactly two slots.
                ring.nTail ^= 1;
                --ring.nFull;
                ring.cvEmpty.notify_one();
            }
        });
        for (int i = 0; i < kSamplesPerRun; ++i) {
            std::unique_lock<std::mutex> lock(ring.mutex);
            // Values 0 and 1 fill both slots; value 2 waits here until the consumer has freed slot
            // 0.
            ring.cvEmpty.wait(lock, [&] { return ring.nFull < 2; });
            std::memcpy(ring.buffers[ring.nHead].data(), &i, sizeof(i));
            ring.nHead ^= 1;
            ++ring.nFull;
            ring.cvFull.notify_one();
        }
        consumer.join();
    }
    cores.Report(state);
    state.SetItemsProcessed(state.iterations() * kSamplesPerRun);
}

// Real time, because much of the work happens on threads whose CPU time the benchmark thread's own
// would miss.
BENCHMARK(BM_KitGraph_SourceInPlaceRenderer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareLoop_TwoThreadHandoff)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
