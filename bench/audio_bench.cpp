// The audio decoder's throughput beside a plain libavcodec decode loop, and
// the time of a random SeekTime.
//
// Media: 10-minute 44.1 kHz stereo WAV, MP3 and AAC files written by
// tests/media/make_audio_media.sh DIR bench (the audio_bench_media target).
// Throughput is seconds of sound per second of work, over the whole file;
// the ratio decoder / libavcodec (best run of each) is the figure of merit
// (goal >= 0.9). Beside it: the decoder's open and close (the open includes
// the settle wait after the graph starts, a fixed cost that the plain loop
// does not have) and the ratio without either side's open or the close, which
// is what each further second of sound costs.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "AudioFileDecoder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Seconds of sound decoded by a bare libavformat/libavcodec loop, and the
// wall time it took (and its open: the file, stream search and codec). Conversion to interleaved integers is
// left out: this is the floor that any graph on top of the same decoders can reach.
bool PlainDecode(const std::string& path, double* pdSound, double* pdWork, double* pdOpen) {
    const Clock::time_point t0 = Clock::now();
    AVFormatContext* pFormat = NULL;
    if (avformat_open_input(&pFormat, path.c_str(), NULL, NULL) < 0) return false;
    avformat_find_stream_info(pFormat, NULL);
    const int iStream = av_find_best_stream(pFormat, AVMEDIA_TYPE_AUDIO, -1, -1, NULL, 0);
    if (iStream < 0) return false;
    const AVCodecParameters* pPar = pFormat->streams[iStream]->codecpar;
    const AVCodec* pCodec = avcodec_find_decoder(pPar->codec_id);
    AVCodecContext* pCtx = avcodec_alloc_context3(pCodec);
    avcodec_parameters_to_context(pCtx, pPar);
    avcodec_open2(pCtx, pCodec, NULL);
    *pdOpen = Seconds(t0);
    AVPacket* pPacket = av_packet_alloc();
    AVFrame* pFrame = av_frame_alloc();
    int64_t cSamples = 0;
    int nRate = pCtx->sample_rate;
    auto Drain = [&]() {
        while (avcodec_receive_frame(pCtx, pFrame) == 0) {
            cSamples += pFrame->nb_samples;
            av_frame_unref(pFrame);
        }
    };
    while (av_read_frame(pFormat, pPacket) >= 0) {
        if (pPacket->stream_index == iStream && avcodec_send_packet(pCtx, pPacket) == 0) Drain();
        av_packet_unref(pPacket);
    }
    avcodec_send_packet(pCtx, NULL);
    Drain();
    av_frame_free(&pFrame);
    av_packet_free(&pPacket);
    avcodec_free_context(&pCtx);
    avformat_close_input(&pFormat);
    *pdWork = Seconds(t0);
    *pdSound = nRate > 0 ? static_cast<double>(cSamples) / nRate : 0.0;
    return true;
}

struct DecoderDeleter {
    void operator()(CAudioFileDecoder* p) const { CAudioFileDecoder::Destroy(p); }
};

// Also the parts of the work: the open, the fetches and the close.
bool DecoderDecode(const std::string& path, double* pdSound, double* pdWork, double* pdOpen,
                   double* pdClose) {
    const Clock::time_point t0 = Clock::now();
    std::unique_ptr<CAudioFileDecoder, DecoderDeleter> pDecoder(new CAudioFileDecoder());
    const std::u16string wide = Wide(path);
    if (!pDecoder->Open(reinterpret_cast<LPCWSTR>(wide.c_str()), 0, 0)) return false;
    *pdOpen = Seconds(t0);
    const int32_t nAvg = pDecoder->GetMediaFormat()->nAvgBytesPerSec;
    int64_t cbTotal = 0;
    while (const CapturedFrame* pFrame = pDecoder->GetFrame()) cbTotal += pFrame->nDataLength;
    const Clock::time_point tClose = Clock::now();
    pDecoder.reset();
    *pdClose = Seconds(tClose);
    *pdWork = Seconds(t0);
    *pdSound = nAvg > 0 ? static_cast<double>(cbTotal) / nAvg : 0.0;
    return true;
}

// Mean and worst time of SeekTime to random targets in the file (fixed seed).
bool RandomSeeks(const std::string& path, int cSeeks, double* pdMean, double* pdWorst) {
    std::unique_ptr<CAudioFileDecoder, DecoderDeleter> pDecoder(new CAudioFileDecoder());
    const std::u16string wide = Wide(path);
    if (!pDecoder->Open(reinterpret_cast<LPCWSTR>(wide.c_str()), 0, 0)) return false;
    const double dDuration = pDecoder->GetMediaFormat()->dDuration;
    std::mt19937 rng(20261222);
    std::uniform_real_distribution<double> pick(1.0, dDuration - 1.0);
    double dTotal = 0.0, dWorst = 0.0;
    for (int i = 0; i < cSeeks; ++i) {
        const double dTarget = pick(rng);
        const Clock::time_point t0 = Clock::now();
        pDecoder->SeekTime(dTarget);
        const double d = Seconds(t0);
        dTotal += d;
        if (d > dWorst) dWorst = d;
    }
    *pdMean = dTotal / cSeeks;
    *pdWorst = dWorst;
    return true;
}

}  // namespace

// audio_bench [DIR [RUNS [FILE...]]]: each file's decode runs RUNS times (3
// by default), alternating with the plain loop, since the machine is shared;
// the best run counts, and the spread of the ratio over the runs is shown.
int main(int argc, char** argv) {
    const std::string dir = argc > 1 && argv[1][0] != 0 ? argv[1] : POMREL_BENCH_MEDIA_DIR;
    const int cRuns = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 3;
    std::vector<std::string> names;
    for (int i = 3; i < argc; ++i) names.push_back(argv[i]);
    if (names.empty()) names = {"long.wav", "long.mp3", "long.m4a"};
    CoInitializeEx(NULL, COINIT_MULTITHREADED);
    // "stream ratio": the same ratio without either side's open or the decoder's close.
    std::printf("%-10s %14s %14s %8s %15s %14s %14s %16s %13s\n", "file", "decoder s/s", "libavcodec s/s",
                "ratio", "ratio min-max", "seek mean ms", "seek worst ms", "open+close ms", "stream ratio");
    int rc = 0;
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        double dBestA = 0, dBestB = 0, dRatioMin = 1e9, dRatioMax = 0, dMean = 0, dWorst = 0;
        double dOpenBest = 1e9, dCloseBest = 1e9;   // of the decoder's runs, each on its own
        double dBestStreamA = 0, dBestStreamB = 0;  // throughput without the opens and the close
        bool bOk = true;
        for (int iRun = 0; iRun < cRuns && bOk; ++iRun) {
            double dSoundA = 0, dWorkA = 0, dSoundB = 0, dWorkB = 0;
            double dOpen = 0, dClose = 0, dOpenB = 0;
            bOk = DecoderDecode(path, &dSoundA, &dWorkA, &dOpen, &dClose) &&
                  PlainDecode(path, &dSoundB, &dWorkB, &dOpenB);
            if (!bOk) break;
            dOpenBest = std::min(dOpenBest, dOpen);
            dCloseBest = std::min(dCloseBest, dClose);
            dBestStreamA = std::max(dBestStreamA, dSoundA / (dWorkA - dOpen - dClose));
            dBestStreamB = std::max(dBestStreamB, dSoundB / (dWorkB - dOpenB));
            const double dRateA = dSoundA / dWorkA, dRateB = dSoundB / dWorkB;
            dBestA = std::max(dBestA, dRateA);
            dBestB = std::max(dBestB, dRateB);
            dRatioMin = std::min(dRatioMin, dRateA / dRateB);
            dRatioMax = std::max(dRatioMax, dRateA / dRateB);
        }
        if (!bOk || !RandomSeeks(path, 20, &dMean, &dWorst)) {
            std::printf("%-10s cannot be decoded\n", name.c_str());
            rc = 1;
            continue;
        }
        std::printf("%-10s %14.1f %14.1f %8.2f %7.2f-%-7.2f %14.1f %14.1f %8.1f+%-7.1f %13.2f\n",
                    name.c_str(), dBestA, dBestB, dBestA / dBestB, dRatioMin, dRatioMax, dMean * 1000.0,
                    dWorst * 1000.0, dOpenBest * 1000.0, dCloseBest * 1000.0, dBestStreamA / dBestStreamB);
    }
    CoUninitialize();
    return rc;
}
