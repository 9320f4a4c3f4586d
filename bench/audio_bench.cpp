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
// The plain loop also runs as the graph's threads would run it, to tell what
// the graph costs from what running on threads costs: demuxing and decoding
// on two threads with the packets between them in a bounded queue
// (BM_PlainSplit), on a std::thread as the source filter's threads are
// (BM_PlainOnThread) or on one of the layer's CreateThread
// (BM_PlainOnLayerThread), and beside a thread that polls as the host does
// while it waits for a block (BM_PlainBesideSpin).
#include <benchmark/benchmark.h>

#include <windows.h>
#include <objbase.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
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
// the stream's own rate and layout into a buffer of the caller's. In parts,
// so that the demuxing and the decoding can also run on threads of their own.
class PlainLoop {
  public:
    ~PlainLoop() {
        swr_free(&m_pSwr);
        av_frame_free(&m_pFrame);
        avcodec_free_context(&m_pCtx);
        avformat_close_input(&m_pFormat);
    }
    bool Open(const std::string& path) {
        if (avformat_open_input(&m_pFormat, path.c_str(), NULL, NULL) < 0) return false;
        avformat_find_stream_info(m_pFormat, NULL);
        m_iStream = av_find_best_stream(m_pFormat, AVMEDIA_TYPE_AUDIO, -1, -1, NULL, 0);
        if (m_iStream < 0) return false;
        const AVCodecParameters* pPar = m_pFormat->streams[m_iStream]->codecpar;
        const AVCodec* pCodec = avcodec_find_decoder(pPar->codec_id);
        m_pCtx = avcodec_alloc_context3(pCodec);
        m_pFrame = av_frame_alloc();
        return m_pCtx != NULL && m_pFrame != NULL && avcodec_parameters_to_context(m_pCtx, pPar) >= 0 &&
               avcodec_open2(m_pCtx, pCodec, NULL) >= 0;
    }
    // FALSE at the end of the file.
    bool Read(AVPacket* pPacket) { return av_read_frame(m_pFormat, pPacket) >= 0; }
    // One packet of any stream (NULL: the end); FALSE once conversion failed.
    bool Decode(const AVPacket* pPacket) {
        if (pPacket != NULL && pPacket->stream_index != m_iStream) return m_bOk;
        if (avcodec_send_packet(m_pCtx, pPacket) == 0) Drain();
        if (pPacket == NULL && m_bOk && m_pSwr != NULL) Convert(NULL);
        return m_bOk;
    }
    double Sound() const {
        return m_pCtx->sample_rate > 0 ? static_cast<double>(m_cSamples) / m_pCtx->sample_rate : 0.0;
    }

  private:
    // Converts what the resampler is given (NULL: what it still holds).
    void Convert(const AVFrame* pIn) {
        const int cIn = pIn != NULL ? pIn->nb_samples : 0;
        const int cMax = swr_get_out_samples(m_pSwr, cIn);
        if (cMax <= 0) return;
        m_pcm.resize(static_cast<size_t>(cMax) * m_pCtx->ch_layout.nb_channels * 2);
        uint8_t* pOut = m_pcm.data();
        const int c = swr_convert(m_pSwr, &pOut, cMax,
                                  pIn != NULL ? const_cast<const uint8_t**>(pIn->extended_data) : NULL, cIn);
        if (c > 0) m_cSamples += c;
        benchmark::DoNotOptimize(m_pcm.data());
    }
    void Drain() {
        while (avcodec_receive_frame(m_pCtx, m_pFrame) == 0) {
            if (m_pSwr == NULL &&
                (swr_alloc_set_opts2(&m_pSwr, &m_pFrame->ch_layout, AV_SAMPLE_FMT_S16, m_pFrame->sample_rate,
                                     &m_pFrame->ch_layout, static_cast<AVSampleFormat>(m_pFrame->format),
                                     m_pFrame->sample_rate, 0, NULL) < 0 ||
                 swr_init(m_pSwr) < 0))
                m_bOk = false;
            if (m_bOk) Convert(m_pFrame);
            av_frame_unref(m_pFrame);
        }
    }

    AVFormatContext* m_pFormat = NULL;
    int m_iStream = -1;
    AVCodecContext* m_pCtx = NULL;
    AVFrame* m_pFrame = NULL;
    SwrContext* m_pSwr = NULL;
    std::vector<uint8_t> m_pcm;
    int64_t m_cSamples = 0;
    bool m_bOk = true;
};

bool PlainDecode(const std::string& path, Pass* pPass) {
    const Clock::time_point t0 = Clock::now();
    PlainLoop loop;
    if (!loop.Open(path)) return false;
    pPass->dOpen = Seconds(t0);
    AVPacket* pPacket = av_packet_alloc();
    bool bOk = true;
    while (bOk && loop.Read(pPacket)) {
        bOk = loop.Decode(pPacket);
        av_packet_unref(pPacket);
    }
    av_packet_free(&pPacket);
    bOk = bOk && loop.Decode(NULL);
    pPass->dSound = loop.Sound();
    pPass->dWork = Seconds(t0);
    return bOk;
}

// The plain loop on a thread of its own, the caller waiting for it: a
// std::thread, as the source filter's reading and delivery threads are.
bool PlainOnThreadDecode(const std::string& path, Pass* pPass) {
    bool bOk = false;
    std::thread thread([&] { bOk = PlainDecode(path, pPass); });
    thread.join();
    return bOk;
}

// The same on a thread that the layer's CreateThread starts.
bool PlainOnLayerThreadDecode(const std::string& path, Pass* pPass) {
    struct Job {
        const std::string* pPath;
        Pass* pPass;
        bool bOk;
    } job = {&path, pPass, false};
    HANDLE hThread = CreateThread(
        NULL, 0,
        [](LPVOID pv) -> DWORD {
            Job* pJob = static_cast<Job*>(pv);
            pJob->bOk = PlainDecode(*pJob->pPath, pJob->pPass);
            return 0;
        },
        &job, 0, NULL);
    if (hThread == NULL) return false;
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
    return job.bOk;
}

// The plain loop beside a thread that polls as the host's wait for a block does.
bool PlainBesideSpinDecode(const std::string& path, Pass* pPass) {
    std::atomic<bool> bStop{false};
    std::thread spinner([&] {
        while (!bStop.load(std::memory_order_relaxed)) __builtin_ia32_pause();
    });
    const bool bOk = PlainDecode(path, pPass);
    bStop = true;
    spinner.join();
    return bOk;
}

// The plain loop split as the decoder's graph splits it: one thread demuxes
// into a bounded queue, another decodes what it takes from there and hands
// each packet back to the first, which frees its data.
bool PlainSplitDecode(const std::string& path, Pass* pPass) {
    const Clock::time_point t0 = Clock::now();
    PlainLoop loop;
    if (!loop.Open(path)) return false;
    pPass->dOpen = Seconds(t0);
    constexpr size_t kMaxQueued = 256;
    std::mutex mutex;
    std::condition_variable cvItems, cvRoom;
    std::deque<AVPacket*> queue;  // NULL: the end
    std::vector<AVPacket*> spent;
    bool bDone = false;
    bool bReaderWaiting = false, bDecoderWaiting = false;
    std::thread reader([&] {
        std::vector<AVPacket*> shells;
        for (;;) {
            AVPacket* pPacket = shells.empty() ? av_packet_alloc() : shells.back();
            if (!shells.empty()) shells.pop_back();
            const bool bGot = loop.Read(pPacket);
            if (!bGot) av_packet_free(&pPacket);
            std::unique_lock<std::mutex> lock(mutex);
            if (queue.size() >= kMaxQueued) {
                // Full: on again once half of it has drained, as the graph's queue does.
                bReaderWaiting = true;
                cvRoom.wait(lock, [&] { return bDone || queue.size() <= kMaxQueued / 2; });
                bReaderWaiting = false;
            }
            if (bDone) {
                av_packet_free(&pPacket);
                break;
            }
            queue.push_back(pPacket);
            if (bDecoderWaiting) cvItems.notify_one();
            for (AVPacket* pSpent : spent) shells.push_back(pSpent);
            spent.clear();
            lock.unlock();
            for (AVPacket* pShell : shells) av_packet_unref(pShell);
            if (!bGot) break;
        }
        for (AVPacket*& pShell : shells) av_packet_free(&pShell);
    });
    bool bOk = true;
    std::thread decoder([&] {
        AVPacket* pDone = NULL;
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex);
            if (pDone != NULL) spent.push_back(pDone);
            pDone = NULL;
            if (queue.empty()) {
                bDecoderWaiting = true;
                cvItems.wait(lock, [&] { return !queue.empty(); });
                bDecoderWaiting = false;
            }
            AVPacket* pPacket = queue.front();
            queue.pop_front();
            if (bReaderWaiting && queue.size() <= kMaxQueued / 2) cvRoom.notify_one();
            lock.unlock();
            bOk = bOk && loop.Decode(pPacket);
            if (pPacket == NULL) break;
            pDone = pPacket;
        }
        std::lock_guard<std::mutex> lock(mutex);
        bDone = true;
        if (pDone != NULL) spent.push_back(pDone);
        cvRoom.notify_one();
    });
    decoder.join();
    reader.join();
    for (AVPacket*& pPacket : spent) av_packet_free(&pPacket);
    pPass->dSound = loop.Sound();
    pPass->dWork = Seconds(t0);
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
        // The decoder, the plain loop, and the plain loop as the graph's
        // threads would run it (the split, the threads, the host's poll).
        const struct {
            const char* pszName;
            bool (*pfnDecode)(const std::string&, Pass*);
        } kPasses[] = {
            {"BM_Decoder/", DecoderDecode},
            {"BM_PlainLoop/", PlainDecode},
            {"BM_PlainSplit/", PlainSplitDecode},
            {"BM_PlainOnThread/", PlainOnThreadDecode},
            {"BM_PlainOnLayerThread/", PlainOnLayerThreadDecode},
            {"BM_PlainBesideSpin/", PlainBesideSpinDecode},
        };
        for (const auto& pass : kPasses) {
            auto pfnDecode = pass.pfnDecode;
            benchmark::RegisterBenchmark(
                (pass.pszName + name).c_str(),
                [path, pfnDecode](benchmark::State& st) { RunPasses(st, path, pfnDecode); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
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
