// Random access to pictures by number: SeekFrame(N) + GetFrame beside FFMS2
// (index once, then FFMS_GetFrame(N)) and a plain libav loop (av_seek_frame
// backward to N's time, decode to the first picture stamped at or after it),
// over the same seeded targets, with one decoding thread and with all. Each
// answer is checked against ffmpeg's sequential decode (the MD5 of every
// picture's luma, written by tests/media/make_exact_media.sh bench): exact_pct
// is the share of targets that got picture N itself; median_ms and p95_ms are
// the latency of one seek and fetch.
#include <benchmark/benchmark.h>

#include <pomrel_system_filters.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>
#include <objbase.h>

#include "CoreMeter.h"
#include "DecoderBenchMain.h"
#include "LibavVideoDecoder.h"
#include "OwnedVideoDecoder.h"
#include "Percentiles.h"

extern "C" {
#include <ffms.h>
#include <libavutil/md5.h>
}

namespace {

const char* const kFiles[] = {"exact_bench_h264.mp4", "exact_bench_mpeg4.avi"};
constexpr unsigned kSeed = 20261224;  // fixed, so that every run asks for the same pictures
constexpr int kSeeks = 40;

std::string Path(int iFile) { return std::string(POMREL_BENCH_MEDIA_DIR) + "/" + kFiles[iFile]; }

// The MD5 of each picture's luma in ffmpeg's decode order, from framemd5.
std::vector<std::string> Reference(int iFile) {
    std::vector<std::string> md5;
    std::ifstream in(Path(iFile) + ".md5");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        md5.push_back(line.substr(line.rfind(',') + 2));
    }
    return md5;
}

std::string LumaMd5(const uint8_t* pY, int nStride, int nWidth, int nHeight) {
    AVMD5* ctx = av_md5_alloc();
    av_md5_init(ctx);
    for (int y = 0; y < nHeight; ++y) av_md5_update(ctx, pY + (size_t)y * nStride, nWidth);
    uint8_t sum[16];
    av_md5_final(ctx, sum);
    av_free(ctx);
    char hex[33];
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    return hex;
}

std::vector<int> Targets(int nPictures) {
    std::mt19937 rng(kSeed);
    std::uniform_int_distribution<int> dist(0, nPictures - 1);
    std::vector<int> v;
    for (int i = 0; i < kSeeks; ++i) v.push_back(dist(rng));
    return v;
}

// Runs the seeks through pfnFetch (picture number -> MD5 of what came, empty
// when nothing did) and reports exactness and latency.
template <typename Fetch>
void Measure(benchmark::State& state, const std::vector<std::string>& ref, Fetch fetch) {
    const std::vector<int> targets = Targets(static_cast<int>(ref.size()));
    std::vector<double> ms;
    int nExact = 0;
    size_t i = 0;
    CoreMeter cores;
    for (auto _ : state) {
        const int n = targets[i++ % targets.size()];
        const auto t0 = std::chrono::steady_clock::now();
        const std::string got = fetch(n);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (got == ref[n]) ++nExact;
    }
    cores.Report(state);
    state.counters["exact_pct"] = 100.0 * nExact / std::max<size_t>(1, ms.size());
    Percentiles(state, ms);
}

// state.range(0): the file; state.range(1): decoding threads (0: all).

void BM_DecoderSeekFrame(benchmark::State& state) {
    const int iFile = static_cast<int>(state.range(0));
    const std::vector<std::string> ref = Reference(iFile);
    PomrelSetVideoDecoderThreads(static_cast<int>(state.range(1)));
    {
        OwnedVideoDecoder d;
        if (ref.empty() || !d.Open(Path(iFile))) {
            state.SkipWithError(
                "cannot open the file or its reference (cmake --build . --target bench_media)");
            return;
        }
        CVideoFileDecoder* p = d.p;
        Measure(state, ref, [p](int n) {
            p->SeekFrame(n, 1);
            const CapturedFrame* f = p->GetFrame();
            return f && f->nKind == POMREL_FRAME_PICTURE
                       ? LumaMd5(f->pY, f->nStrideY, f->nWidth, std::abs(f->nHeight))
                       : std::string();
        });
    }
    PomrelSetVideoDecoderThreads(0);
}

void BM_Ffms2GetFrame(benchmark::State& state) {
    const int iFile = static_cast<int>(state.range(0));
    const std::vector<std::string> ref = Reference(iFile);
    const std::string path = Path(iFile);
    char szError[1024];
    FFMS_ErrorInfo err{FFMS_ERROR_SUCCESS, FFMS_ERROR_SUCCESS, sizeof(szError), szError};
    FFMS_Init(0, 0);
    const auto t0 = std::chrono::steady_clock::now();
    FFMS_Indexer* pIndexer = FFMS_CreateIndexer(path.c_str(), &err);
    FFMS_Index* pIndex = pIndexer ? FFMS_DoIndexing2(pIndexer, FFMS_IEH_ABORT, &err) : nullptr;
    const double dIndexMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const int iTrack = pIndex ? FFMS_GetFirstTrackOfType(pIndex, FFMS_TYPE_VIDEO, &err) : -1;
    FFMS_VideoSource* pSource =
        iTrack >= 0 ? FFMS_CreateVideoSource(path.c_str(), iTrack, pIndex, static_cast<int>(state.range(1)),
                                             FFMS_SEEK_NORMAL, &err)
                    : nullptr;
    if (ref.empty() || !pSource) {
        if (pIndex) FFMS_DestroyIndex(pIndex);
        state.SkipWithError(szError);
        return;
    }
    Measure(state, ref, [pSource, &err](int n) {
        const FFMS_Frame* f = FFMS_GetFrame(pSource, n, &err);
        return f ? LumaMd5(f->Data[0], f->Linesize[0], f->EncodedWidth, f->EncodedHeight) : std::string();
    });
    state.counters["index_ms"] = dIndexMs;
    FFMS_DestroyVideoSource(pSource);
    FFMS_DestroyIndex(pIndex);
}

// What a plain libav program does: seek to the key frame before N's time,
// decode to the first picture stamped at or after it.
struct LibavSeeker : LibavVideoDecoder {
    std::string Fetch(int n) {
        const AVStream* st = fmt->streams[stream];
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        const int64_t ts = start + av_rescale_q(n, av_inv_q(st->avg_frame_rate), st->time_base);
        if (av_seek_frame(fmt, stream, ts, AVSEEK_FLAG_BACKWARD) < 0) return std::string();
        avcodec_flush_buffers(ctx);
        while (Next())
            if (frame->best_effort_timestamp != AV_NOPTS_VALUE && frame->best_effort_timestamp >= ts)
                return LumaMd5(frame->data[0], frame->linesize[0], frame->width, frame->height);
        return std::string();
    }
};

void BM_LibavSeekLoop(benchmark::State& state) {
    const int iFile = static_cast<int>(state.range(0));
    const std::vector<std::string> ref = Reference(iFile);
    LibavSeeker av;
    if (ref.empty() || !av.Open(Path(iFile), static_cast<int>(state.range(1)))) {
        state.SkipWithError("cannot open the file or its reference (cmake --build . --target bench_media)");
        return;
    }
    Measure(state, ref, [&av](int n) { return av.Fetch(n); });
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"file", "threads"});
    for (int iFile = 0; iFile < 2; ++iFile)
        for (int nThreads : {1, 0}) b->Args({iFile, nThreads});
    b->Iterations(kSeeks)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_DecoderSeekFrame)->Apply(Args);
BENCHMARK(BM_Ffms2GetFrame)->Apply(Args);
BENCHMARK(BM_LibavSeekLoop)->Apply(Args);

}  // namespace

int main(int argc, char** argv) { return RunDecoderBenchmarks(argc, argv); }
