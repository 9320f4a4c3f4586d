// Throughput of the Linux layer's playback graph (source, video decoder,
// renderer; no clock) beside what a user would write instead: bare
// libavformat + libavcodec, each picture copied into a YV12 buffer. Both have
// libavcodec pick the number of decoding threads. The 1080p H.264 file is
// written into the build tree with the ffmpeg tool; graph_bench
// [--media=FILE] runs on another.
// Each side reports pictures per second and the cores it kept busy; the ratio
// graph / plain is the figure of merit (goal 0.95 or more).
#include <benchmark/benchmark.h>

#include <initguid.h>
#include <FilterInterfaces.h>
#include <pomrel_system_filters.h>

#include <dshow.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <string.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CoreMeter.h"
#include "PageCache.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string MakeMedia() {
    std::string dir = POMREL_BENCH_DATA_DIR;
    std::string path = dir + "/h264_1080p_10s.mp4";
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) return path;
    std::string cmd = "mkdir -p '" + dir +
                      "' && '" POMREL_FFMPEG_TOOL
                      "' -hide_banner -loglevel error -y "
                      "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=10 -vf noise=alls=12:allf=t "
                      "-fflags +bitexact -bitexact "
                      "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 '" +
                      path + ".tmp.mp4' && mv '" + path + ".tmp.mp4' '" + path + "'";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "graph_bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    return path;
}

// Pictures decoded and copied into one YV12 buffer (Y, then V, then U, each
// plane as wide as the picture), as a host would take them.
long PlainLoop(const std::string& path, double* pSeconds) {
    auto t0 = Clock::now();
    AVFormatContext* pFormat = nullptr;
    if (avformat_open_input(&pFormat, path.c_str(), nullptr, nullptr) < 0) return -1;
    avformat_find_stream_info(pFormat, nullptr);
    const AVCodec* pCodec = nullptr;
    const int iStream = av_find_best_stream(pFormat, AVMEDIA_TYPE_VIDEO, -1, -1, &pCodec, 0);
    AVCodecContext* pCtx = iStream >= 0 ? avcodec_alloc_context3(pCodec) : nullptr;
    if (pCtx != nullptr) pCtx->thread_count = 0;  // as many as libavcodec picks, as the layer's decoder
    if (pCtx == nullptr || avcodec_parameters_to_context(pCtx, pFormat->streams[iStream]->codecpar) < 0 ||
        avcodec_open2(pCtx, pCodec, nullptr) < 0) {
        avcodec_free_context(&pCtx);
        avformat_close_input(&pFormat);
        return -1;
    }
    AVPacket* pPacket = av_packet_alloc();
    AVFrame* pFrame = av_frame_alloc();
    std::vector<uint8_t> picture;
    long cPictures = 0;
    bool bOk = true;
    auto Take = [&] {
        while (avcodec_receive_frame(pCtx, pFrame) == 0) {
            const int w = pFrame->width, h = pFrame->height, wc = (w + 1) / 2, hc = (h + 1) / 2;
            if (pFrame->format != AV_PIX_FMT_YUV420P && pFrame->format != AV_PIX_FMT_YUVJ420P) bOk = false;
            if (bOk) {
                picture.resize(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(wc) * hc);
                uint8_t* pY = picture.data();
                uint8_t* pV = pY + static_cast<size_t>(w) * h;
                uint8_t* pU = pV + static_cast<size_t>(wc) * hc;
                av_image_copy_plane(pY, w, pFrame->data[0], pFrame->linesize[0], w, h);
                av_image_copy_plane(pV, wc, pFrame->data[2], pFrame->linesize[2], wc, hc);
                av_image_copy_plane(pU, wc, pFrame->data[1], pFrame->linesize[1], wc, hc);
                benchmark::DoNotOptimize(picture.data());
                ++cPictures;
            }
            av_frame_unref(pFrame);
        }
    };
    while (bOk && av_read_frame(pFormat, pPacket) >= 0) {
        if (pPacket->stream_index == iStream) {
            while (avcodec_send_packet(pCtx, pPacket) == AVERROR(EAGAIN)) Take();
            Take();
        }
        av_packet_unref(pPacket);
    }
    avcodec_send_packet(pCtx, nullptr);
    Take();
    av_frame_free(&pFrame);
    av_packet_free(&pPacket);
    avcodec_free_context(&pCtx);
    avformat_close_input(&pFormat);
    *pSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return bOk ? cPictures : -1;
}

// Whether the filter's first pin takes pictures (a file's sound track has a
// renderer of its own, which is not counted).
bool RendersVideo(IBaseFilter* pFilter) {
    IEnumPins* pPins = nullptr;
    IPin* pPin = nullptr;
    bool bVideo = false;
    if (SUCCEEDED(pFilter->EnumPins(&pPins)) && pPins->Next(1, &pPin, nullptr) == S_OK) {
        AM_MEDIA_TYPE mt = {};
        if (SUCCEEDED(pPin->ConnectionMediaType(&mt))) {
            bVideo = IsEqualGUID(mt.majortype, MEDIATYPE_Video) != FALSE;
            CoTaskMemFree(mt.pbFormat);
            if (mt.pUnk != nullptr) mt.pUnk->Release();
        }
        pPin->Release();
    }
    if (pPins != nullptr) pPins->Release();
    return bVideo;
}

void CountPicture(void* pContext, const BYTE*, LONG, REFERENCE_TIME, REFERENCE_TIME) {
    ++*static_cast<std::atomic<long>*>(pContext);
}

// The graph: RenderFile, no clock, run to EC_COMPLETE.
long GraphRun(const std::string& path, double* pSeconds) {
    auto t0 = Clock::now();
    IGraphBuilder* pGraph = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&pGraph))))
        return -1;
    std::u16string wide(path.begin(), path.end());
    std::atomic<long> cPictures{0};
    long result = -1;
    if (SUCCEEDED(pGraph->RenderFile(wide.c_str(), nullptr))) {
        IEnumFilters* pEnum = nullptr;
        IBaseFilter* pFilter = nullptr;
        pGraph->EnumFilters(&pEnum);
        while (pEnum && pEnum->Next(1, &pFilter, nullptr) == S_OK) {
            IRenderedData* pData = nullptr;
            if (RendersVideo(pFilter) &&
                SUCCEEDED(pFilter->QueryInterface(IID_IRenderedData, reinterpret_cast<void**>(&pData)))) {
                pData->SetCallback(&CountPicture, &cPictures);
                pData->Release();
            }
            pFilter->Release();
        }
        if (pEnum) pEnum->Release();
        IMediaFilter* pMediaFilter = nullptr;
        IMediaControl* pControl = nullptr;
        IMediaEvent* pEvent = nullptr;
        pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pMediaFilter));
        pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl));
        pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&pEvent));
        LONG lCode = 0;
        if (pMediaFilter && pControl && pEvent && SUCCEEDED(pMediaFilter->SetSyncSource(nullptr)) &&
            SUCCEEDED(pControl->Run()) && SUCCEEDED(pEvent->WaitForCompletion(600000, &lCode)) &&
            lCode == EC_COMPLETE)
            result = cPictures;
        if (pControl) pControl->Stop();
        if (pMediaFilter) pMediaFilter->Release();
        if (pControl) pControl->Release();
        if (pEvent) pEvent->Release();
    }
    pGraph->Release();
    *pSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return result;
}

std::string g_path;  // set once by main

// Whole-file passes of one side, reported as pictures per second.
void RunPasses(benchmark::State& state, long (*pfnRun)(const std::string&, double*)) {
    if (!WarmPageCache(g_path)) {
        state.SkipWithError(("cannot read " + g_path).c_str());
        return;
    }
    long cPictures = 0;
    double dSeconds = 0;
    CoreMeter cores;
    for (auto _ : state) {
        double d = 0;
        const long c = pfnRun(g_path, &d);
        if (c <= 0) {
            state.SkipWithError("the file did not play to its end");
            return;
        }
        cPictures += c;
        dSeconds += d;
    }
    cores.Report(state);
    state.counters["pictures/s"] = static_cast<double>(cPictures) / dSeconds;
    state.counters["pictures"] = static_cast<double>(cPictures) / static_cast<double>(state.iterations());
}

void BM_Graph(benchmark::State& state) { RunPasses(state, GraphRun); }
void BM_PlainLibav(benchmark::State& state) { RunPasses(state, PlainLoop); }
BENCHMARK(BM_Graph)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLibav)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], "--media=", 8) == 0) g_path = argv[i] + 8;
    if (g_path.empty()) g_path = MakeMedia();
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CoUninitialize();
    return 0;
}
