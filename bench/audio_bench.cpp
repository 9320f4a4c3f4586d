// The audio decoder's throughput beside a plain libavformat/libavcodec loop
// that interleaves to signed 16-bit with libswresample, as the decoder
// delivers it, and the time of a random SeekTime.
//
// Media: 10-minute 44.1 kHz stereo WAV, MP3 and AAC files written by
// tests/media/make_audio_media.sh DIR bench (the audio_bench_media target).
//   audio_bench [benchmark flags] [--media_dir=DIR] [FILE...]
// Throughput ("sound_s/s") is seconds of sound per second of work over the
// whole file, open and close included; the ratio decoder / plain loop is the
// figure of merit (goal >= 0.9). Beside it: the decoder's open and close (the
// open includes the settle wait after the graph starts, a fixed cost that the
// plain loop does not have), the throughput without the opens and the close
// ("stream_s/s"), and the cores each kept busy. Each file is read once before
// it is measured, so that neither side pays the disk.
#include <benchmark/benchmark.h>

#include <windows.h>
#include <objbase.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include "AudioFileDecoder.h"
#include "CoreMeter.h"
#include "PageCache.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// One pass over a file: the sound it gave and where the time went.
struct Pass {
    double dSound = 0, dWork = 0, dOpen = 0, dClose = 0;
};

// What a user would write: demux, decode, and interleave each frame to s16 at
// the stream's own rate and layout into a buffer of the caller's.
bool PlainDecode(const std::string& path, Pass* pPass) {
    const Clock::time_point t0 = Clock::now();
    AVFormatContext* pFormat = NULL;
    if (avformat_open_input(&pFormat, path.c_str(), NULL, NULL) < 0) return false;
    avformat_find_stream_info(pFormat, NULL);
    const int iStream = av_find_best_stream(pFormat, AVMEDIA_TYPE_AUDIO, -1, -1, NULL, 0);
    if (iStream < 0) {
        avformat_close_input(&pFormat);
        return false;
    }
    const AVCodecParameters* pPar = pFormat->streams[iStream]->codecpar;
    const AVCodec* pCodec = avcodec_find_decoder(pPar->codec_id);
    AVCodecContext* pCtx = avcodec_alloc_context3(pCodec);
    avcodec_parameters_to_context(pCtx, pPar);
    avcodec_open2(pCtx, pCodec, NULL);
    pPass->dOpen = Seconds(t0);
    AVPacket* pPacket = av_packet_alloc();
    AVFrame* pFrame = av_frame_alloc();
    SwrContext* pSwr = NULL;
    std::vector<uint8_t> pcm;
    int64_t cSamples = 0;
    const int nRate = pCtx->sample_rate;
    bool bOk = true;
    // Converts what the resampler is given (NULL: what it still holds).
    auto Convert = [&](const AVFrame* pIn) {
        const int cIn = pIn != NULL ? pIn->nb_samples : 0;
        const int cMax = swr_get_out_samples(pSwr, cIn);
        if (cMax <= 0) return;
        pcm.resize(static_cast<size_t>(cMax) * pCtx->ch_layout.nb_channels * 2);
        uint8_t* pOut = pcm.data();
        const int c = swr_convert(pSwr, &pOut, cMax,
                                  pIn != NULL ? const_cast<const uint8_t**>(pIn->extended_data) : NULL, cIn);
        if (c > 0) cSamples += c;
        benchmark::DoNotOptimize(pcm.data());
    };
    auto Drain = [&]() {
        while (avcodec_receive_frame(pCtx, pFrame) == 0) {
            if (pSwr == NULL &&
                (swr_alloc_set_opts2(&pSwr, &pFrame->ch_layout, AV_SAMPLE_FMT_S16, pFrame->sample_rate,
                                     &pFrame->ch_layout, static_cast<AVSampleFormat>(pFrame->format),
                                     pFrame->sample_rate, 0, NULL) < 0 ||
                 swr_init(pSwr) < 0))
                bOk = false;
            if (bOk) Convert(pFrame);
            av_frame_unref(pFrame);
        }
    };
    while (bOk && av_read_frame(pFormat, pPacket) >= 0) {
        if (pPacket->stream_index == iStream && avcodec_send_packet(pCtx, pPacket) == 0) Drain();
        av_packet_unref(pPacket);
    }
    avcodec_send_packet(pCtx, NULL);
    Drain();
    if (bOk && pSwr != NULL) Convert(NULL);
    swr_free(&pSwr);
    av_frame_free(&pFrame);
    av_packet_free(&pPacket);
    avcodec_free_context(&pCtx);
    avformat_close_input(&pFormat);
    pPass->dWork = Seconds(t0);
    pPass->dSound = nRate > 0 ? static_cast<double>(cSamples) / nRate : 0.0;
    return bOk;
}

struct DecoderDeleter {
    void operator()(CAudioFileDecoder* p) const { p->ScalarDeletingDestructor(POMREL_DELETE_FLAG_FREE); }
};

bool DecoderDecode(const std::string& path, Pass* pPass) {
    const Clock::time_point t0 = Clock::now();
    std::unique_ptr<CAudioFileDecoder, DecoderDeleter> pDecoder(new CAudioFileDecoder());
    const std::u16string wide = Wide(path);
    if (!pDecoder->Open(reinterpret_cast<LPCWSTR>(wide.c_str()), 0, 0)) return false;
    pPass->dOpen = Seconds(t0);
    const int32_t nAvg = pDecoder->GetMediaFormat()->nAvgBytesPerSec;
    int64_t cbTotal = 0;
    while (const CapturedFrame* pFrame = pDecoder->GetFrame()) cbTotal += pFrame->nDataLength;
    const Clock::time_point tClose = Clock::now();
    pDecoder.reset();
    pPass->dClose = Seconds(tClose);
    pPass->dWork = Seconds(t0);
    pPass->dSound = nAvg > 0 ? static_cast<double>(cbTotal) / nAvg : 0.0;
    return true;
}

// Whole-file passes of one side, reported as throughput.
void RunPasses(benchmark::State& state, const std::string& path,
               bool (*pfnDecode)(const std::string&, Pass*)) {
    if (!WarmPageCache(path)) {
        state.SkipWithError(("cannot read " + path).c_str());
        return;
    }
    Pass total;
    CoreMeter cores;
    for (auto _ : state) {
        Pass pass;
        if (!pfnDecode(path, &pass) || pass.dSound <= 0) {
            state.SkipWithError(("cannot decode " + path).c_str());
            return;
        }
        total.dSound += pass.dSound;
        total.dWork += pass.dWork;
        total.dOpen += pass.dOpen;
        total.dClose += pass.dClose;
    }
    cores.Report(state);
    const double n = static_cast<double>(state.iterations());
    state.counters["sound_s/s"] = total.dSound / total.dWork;
    state.counters["stream_s/s"] = total.dSound / (total.dWork - total.dOpen - total.dClose);
    state.counters["open_ms"] = total.dOpen * 1000.0 / n;
    state.counters["close_ms"] = total.dClose * 1000.0 / n;
}

// SeekTime to random targets in the file (fixed seed): mean and worst.
void RunSeeks(benchmark::State& state, const std::string& path) {
    std::unique_ptr<CAudioFileDecoder, DecoderDeleter> pDecoder(new CAudioFileDecoder());
    const std::u16string wide = Wide(path);
    if (!pDecoder->Open(reinterpret_cast<LPCWSTR>(wide.c_str()), 0, 0)) {
        state.SkipWithError(("cannot decode " + path).c_str());
        return;
    }
    const double dDuration = pDecoder->GetMediaFormat()->dDuration;
    std::mt19937 rng(20261222);
    std::uniform_real_distribution<double> pick(std::min(1.0, dDuration / 4), std::max(0.0, dDuration - 1.0));
    double dTotal = 0.0, dWorst = 0.0;
    CoreMeter cores;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        pDecoder->SeekTime(pick(rng));
        const double d = Seconds(t0);
        dTotal += d;
        if (d > dWorst) dWorst = d;
    }
    cores.Report(state);
    state.counters["mean_ms"] = dTotal * 1000.0 / static_cast<double>(state.iterations());
    state.counters["worst_ms"] = dWorst * 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    // The decoder's messages go nowhere; the channels read these per line.
    setenv("IVOLOG_FILE", "/dev/null", 1);
    setenv("ZEMBLO_FILE", "/dev/null", 1);
    benchmark::Initialize(&argc, argv);
    std::string dir = POMREL_BENCH_MEDIA_DIR;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--media_dir=", 12) == 0)
            dir = argv[i] + 12;
        else
            names.push_back(argv[i]);
    }
    if (names.empty()) names = {"long.wav", "long.mp3", "long.m4a"};
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        benchmark::RegisterBenchmark(("BM_Decoder/" + name).c_str(),
                                     [path](benchmark::State& st) { RunPasses(st, path, DecoderDecode); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_PlainLoop/" + name).c_str(),
                                     [path](benchmark::State& st) { RunPasses(st, path, PlainDecode); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_DecoderSeek/" + name).c_str(),
                                     [path](benchmark::State& st) { RunSeeks(st, path); })
            ->Iterations(20)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    CoInitializeEx(NULL, COINIT_MULTITHREADED);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CoUninitialize();
    return 0;
}
