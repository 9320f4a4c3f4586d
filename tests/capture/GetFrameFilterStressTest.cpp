// The fetch handshake under load: a host fetching paced samples while another
// thread, at random moments, switches the grabber to free run and back, stops
// and pauses it, and flushes it. Nothing may deadlock or be lost, and in every
// stretch without interference each fetch gives exactly the next sample: with
// the threads free to run on every CPU (the sides spin), and on one (they park).
#include "GrabberFixture.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace {

constexpr int kPacedSamples = 100000;

void RunStress() {
    const unsigned nSeed = std::random_device{}();
    std::printf("seed %u\n", nSeed);
    SCOPED_TRACE(::testing::Message() << "seed " << nSeed);

    Grabber grabber;
    CMediaType mt = MakeAudioType(MEDIASUBTYPE_PCM, 8000, 1, 16);
    ASSERT_EQ(grabber->CheckInputType(&mt), S_OK);

    std::atomic<bool> bQuit{false};
    std::thread streaming([&] {
        for (REFERENCE_TIME i = 0; !bQuit; ++i) grabber.Deliver(16, i * 10, i * 10 + 10);
    });

    // Odd while the interfering thread is inside a change; the host checks a
    // fetch only when the count was even and unchanged across it.
    std::atomic<unsigned> nGeneration{0};
    std::mutex mxChange;  // the host reads the record only outside a change
    std::atomic<bool> bHostDone{false};
    std::thread interfering([&] {
        std::mt19937 rng(nSeed);
        while (!bHostDone) {
            Sleep(rng() % 3);
            std::lock_guard<std::mutex> lock(mxChange);
            ++nGeneration;
            switch (rng() % 3) {
                case 0:  // as around a seek
                    grabber->StartFreeRun();
                    Sleep(rng() % 2);
                    grabber->StopFreeRun();
                    break;
                case 1:
                    grabber->Stop();
                    grabber->Pause();
                    break;
                default:
                    grabber->BeginFlush();
                    grabber->EndFlush();
                    break;
            }
            ++nGeneration;
        }
    });

    int nChecked = 0, nPaced = 0, nLastSample = -1;
    unsigned nLastGeneration = 1;  // odd: nothing to compare with yet
    while (nPaced < kPacedSamples) {
        const unsigned nBefore = nGeneration.load();
        const HRESULT hr = grabber->NextFrame(TRUE);
        std::lock_guard<std::mutex> lock(mxChange);
        const unsigned nAfter = nGeneration.load();
        if (hr != S_OK || nBefore != nAfter || (nBefore & 1) != 0) {
            nLastGeneration = 1;
            continue;
        }
        const int nSample = static_cast<int>(grabber.Frame().rtStart / 10);
        if (nLastGeneration == nBefore) {
            EXPECT_EQ(nSample, nLastSample + 1) << "after " << nPaced << " paced fetches";
            if (nSample != nLastSample + 1) break;  // stop the threads below, then report
            ++nChecked;
        }
        nLastSample = nSample;
        nLastGeneration = nBefore;
        ++nPaced;
    }
    bHostDone = true;
    interfering.join();
    bQuit = true;
    grabber->Stop();
    streaming.join();
    if (!::testing::Test::HasFailure())
        EXPECT_GT(nChecked, kPacedSamples / 2) << "most fetches ran without interference";
}

TEST(GetFrameFilterStress, PacedFetchesStayExactWhileStateChangesInterleave) {
    for (const bool bOneCpu : {false, true}) {
        SCOPED_TRACE(bOneCpu ? "on one CPU" : "on every CPU");
        std::unique_ptr<OnOneCpu> placement(bOneCpu ? new OnOneCpu : nullptr);
        RunStress();
        if (HasFailure()) return;
    }
}

}  // namespace
