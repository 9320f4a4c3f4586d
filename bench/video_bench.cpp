// The video decoder beside plain libav code over the same 1080p H.264 file:
// sequential pictures (SkipFrames(1) + GetFrame against a decode-and-copy loop
// with one and with all decoding threads), random seeks (SeekTime + GetFrame
// against av_seek_frame + decode to the target), and the time from Open to
// the first picture. The file is written by tests/media/make_video_media.sh
// (video_bench [--media=FILE] runs on another file). Each figure shows the
// cores it kept busy beside it.
#include <benchmark/benchmark.h>

#include <pomrel_system_filters.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <windows.h>
#include <objbase.h>

#include "CoreMeter.h"
#include "DecoderBenchMain.h"
#include "LibavVideoDecoder.h"
#include "OwnedVideoDecoder.h"
#include "Percentiles.h"

namespace {

std::string g_file = std::string(POMREL_BENCH_MEDIA_DIR) + "/video_bench_1080p.mp4";  // set once by main
constexpr unsigned kSeed = 20261222;  // fixed, so that every run seeks to the same targets
constexpr int kSeeks = 40;

struct Decoder : OwnedVideoDecoder {
    bool Open() { return OwnedVideoDecoder::Open(g_file); }
    // The next picture, as a host steps to it; false at the end.
    bool Next() {
        if (p->SkipFrames(1) != 1) return false;
        benchmark::DoNotOptimize(p->GetFrame());
        return true;
    }
};

std::vector<double> SeekTargets(double dDuration) {
    std::mt19937 rng(kSeed);
    std::uniform_real_distribution<double> dist(0.0, std::max(0.0, dDuration - 0.5));
    std::vector<double> v;
    for (int i = 0; i < kSeeks; ++i) v.push_back(dist(rng));
    return v;
}

// Plain libav ----------------------------------------------------------------------

struct Libav : LibavVideoDecoder {
    std::vector<uint8_t> copy;

    bool Open(int nThreads) { return LibavVideoDecoder::Open(g_file, nThreads); }
    // The next picture, copied out as a host would; false at the end.
    bool Next() {
        if (!LibavVideoDecoder::Next()) return false;
        CopyPicture(frame, copy);
        return true;
    }
    double Duration() const { return fmt->duration / (double)AV_TIME_BASE; }
    // Seeks to the key frame before t and decodes up to the picture at t.
    bool SeekTo(double t) {
        AVStream* st = fmt->streams[stream];
        const int64_t ts = (int64_t)(t / av_q2d(st->time_base));
        if (av_seek_frame(fmt, stream, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
        avcodec_flush_buffers(ctx);
        while (Next())
            if (frame->best_effort_timestamp != AV_NOPTS_VALUE && frame->best_effort_timestamp + 1 >= ts)
                return true;
        return false;
    }
};

// Where a pass goes: open to the first picture, the rest (none where a pass
// ends at the first picture), and closing.
struct PassTimes {
    using Clock = std::chrono::steady_clock;
    double dFirst = 0, dRest = 0, dClose = 0;
    int nPasses = 0;
    static double Ms(Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    }
    void Report(benchmark::State& state) const {
        if (nPasses == 0) return;
        state.counters["first_ms"] = dFirst / nPasses;
        if (dRest > 0) state.counters["rest_ms"] = dRest / nPasses;
        state.counters["close_ms"] = dClose / nPasses;
    }
};

// Both sides run the same passes: each iteration opens a new one (open()
// gives it with its first picture taken, or null), takes every further
// picture when bWholeFile (Next() false at the end), and deletes it.
template <class Side, class OpenFn>
void RunPasses(benchmark::State& state, OpenFn open, bool bWholeFile, const char* pszCannotOpen) {
    int64_t n = 0;
    PassTimes times;
    CoreMeter cores;
    for (auto _ : state) {
        const auto t0 = PassTimes::Clock::now();
        Side* pSide = open();
        if (pSide == nullptr) {
            state.SkipWithError(pszCannotOpen);
            return;
        }
        ++n;
        const auto t1 = PassTimes::Clock::now();
        if (bWholeFile)
            while (pSide->Next()) ++n;
        const auto t2 = PassTimes::Clock::now();
        delete pSide;
        const auto t3 = PassTimes::Clock::now();
        times.dFirst += PassTimes::Ms(t0, t1);
        if (bWholeFile) times.dRest += PassTimes::Ms(t1, t2);
        times.dClose += PassTimes::Ms(t2, t3);
        ++times.nPasses;
    }
    cores.Report(state);
    if (bWholeFile) {
        state.counters["pictures/s"] = benchmark::Counter((double)n, benchmark::Counter::kIsRate);
        state.counters["pictures"] = benchmark::Counter((double)n, benchmark::Counter::kAvgIterations);
    }
    times.Report(state);
}

// Seeks to each target in turn (seek(t) ends with the picture at t taken).
template <class SeekFn>
void RunSeeks(benchmark::State& state, double dDuration, SeekFn seek) {
    const std::vector<double> targets = SeekTargets(dDuration);
    std::vector<double> ms;
    size_t i = 0;
    CoreMeter cores;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        seek(targets[i++ % targets.size()]);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    cores.Report(state);
    Percentiles(state, ms);
}

constexpr const char* kLibavCannotOpen = "cannot open the benchmark file with libav";
constexpr const char* kDecoderCannotOpen =
    "the decoder cannot open the benchmark file (system filters missing?)";

Libav* OpenLibav(int nThreads) {
    auto* av = new Libav;
    if (av->Open(nThreads) && av->Next()) return av;
    delete av;
    return nullptr;
}

// Open holds the first picture; each SkipFrames(1) gives the next.
Decoder* OpenDecoder() {
    auto* d = new Decoder;
    if (d->Open()) {
        benchmark::DoNotOptimize(d->p->GetFrame());
        return d;
    }
    delete d;
    return nullptr;
}

void BM_LibavSequential(benchmark::State& state) {
    RunPasses<Libav>(
        state, [&] { return OpenLibav((int)state.range(0)); }, true, kLibavCannotOpen);
}
BENCHMARK(BM_LibavSequential)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LibavRandomSeek(benchmark::State& state) {
    Libav av;
    if (!av.Open(0)) {
        state.SkipWithError(kLibavCannotOpen);
        return;
    }
    RunSeeks(state, av.Duration(), [&](double t) { benchmark::DoNotOptimize(av.SeekTo(t)); });
}
BENCHMARK(BM_LibavRandomSeek)->Iterations(kSeeks)->Unit(benchmark::kMillisecond)->UseRealTime();

// What BM_DecoderOpenToFirstPicture costs libav: open, probe, first picture
// (all threads), which BM_LibavSequential pays once per pass too. The time
// of an iteration includes closing; first_ms and close_ms split it.
void BM_LibavOpenToFirstPicture(benchmark::State& state) {
    RunPasses<Libav>(
        state, [] { return OpenLibav(0); }, false, kLibavCannotOpen);
}
BENCHMARK(BM_LibavOpenToFirstPicture)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The decoder ------------------------------------------------------------------------

// state.range(0): the decoding threads of the layer's video decoder (0: as
// many as libavcodec picks), as in BM_LibavSequential.
void BM_DecoderSequential(benchmark::State& state) {
    PomrelSetVideoDecoderThreads(static_cast<int>(state.range(0)));
    RunPasses<Decoder>(state, OpenDecoder, true, kDecoderCannotOpen);
    PomrelSetVideoDecoderThreads(0);
}
BENCHMARK(BM_DecoderSequential)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DecoderRandomSeek(benchmark::State& state) {
    Decoder d;
    if (!d.Open()) {
        state.SkipWithError(kDecoderCannotOpen);
        return;
    }
    RunSeeks(state, d.p->GetMediaFormat()->dDuration, [&](double t) {
        d.p->SeekTime(t, 0);
        benchmark::DoNotOptimize(d.p->GetFrame());
    });
}
BENCHMARK(BM_DecoderRandomSeek)->Iterations(kSeeks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecoderOpenToFirstPicture(benchmark::State& state) {
    RunPasses<Decoder>(state, OpenDecoder, false, kDecoderCannotOpen);
}
BENCHMARK(BM_DecoderOpenToFirstPicture)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return RunDecoderBenchmarks(argc, argv, [](const char* pszArg) {
        if (strncmp(pszArg, "--media=", 8) == 0) g_file = pszArg + 8;
    });
}
