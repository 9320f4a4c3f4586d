// Throughput of the Linux layer's playback graph (source, video decoder,
// renderer; no clock) beside a plain libavformat/libavcodec decode loop that
// copies each picture into a YV12 buffer, over one 1080p H.264 file that the
// bench writes into the build tree with the ffmpeg tool. Both use libavcodec's
// default threading. Prints pictures per second of each and their ratio
// (graph / plain; the goal is 0.95 or more), best of several runs.
#include <initguid.h>
#include <FilterInterfaces.h>
#include <pomrel_system_filters.h>

#include <dshow.h>

#include <ffmpeg/Demuxer.h>
#include <ffmpeg/PictureWriter.h>
#include <ffmpeg/VideoDecoder.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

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

// Plain loop: pictures decoded and copied.
long PlainLoop(const std::string& path, double* pSeconds) {
    using namespace pomrel::ffmpeg;
    auto t0 = Clock::now();
    CDemuxer dmx;
    if (dmx.Open(path) < 0) return -1;
    int s = -1;
    for (unsigned i = 0; i < dmx.StreamCount(); ++i) {
        if (dmx.Stream(i)->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) s = static_cast<int>(i);
    }
    CVideoDecoder dec;
    if (s < 0 || dec.Open(dmx.Stream(s)->codecpar) < 0) return -1;
    CPictureWriter writer;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> picture;
    long cPictures = 0;
    auto take = [&] {
        while (dec.Receive(frame) == 0) {
            int stride = MinimumStride(OutputFormat::YV12, frame->width);
            picture.resize(PictureSize(OutputFormat::YV12, frame->width, frame->height, stride));
            writer.Write(frame, OutputFormat::YV12, picture.data(), picture.size(), stride);
            ++cPictures;
            av_frame_unref(frame);
        }
    };
    while (dmx.ReadPacket(pkt) == 0) {
        if (pkt->stream_index == s) {
            while (dec.Send(pkt->data, pkt->size, dmx.PacketTime(pkt), pkt->flags & AV_PKT_FLAG_KEY) ==
                   AVERROR(EAGAIN))
                take();
            take();
        }
        av_packet_unref(pkt);
    }
    dec.Drain();
    take();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    *pSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return cPictures;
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
            if (SUCCEEDED(pFilter->QueryInterface(IID_IRenderedData, reinterpret_cast<void**>(&pData)))) {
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

}  // namespace

int main() {
    std::string path = MakeMedia();
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
    double bestPlain = 0, bestGraph = 0;
    long cPlain = 0, cGraph = 0;
    // Alternate the two, so that both see the same machine load.
    for (int i = 0; i < kRuns; ++i) {
        double t = 0;
        long c = PlainLoop(path, &t);
        if (c > 0) {
            cPlain = c;
            bestPlain = std::max(bestPlain, c / t);
        }
        c = GraphRun(path, &t);
        if (c > 0) {
            cGraph = c;
            bestGraph = std::max(bestGraph, c / t);
        }
    }
    CoUninitialize();
    std::printf("1080p H.264, %ld pictures (plain) / %ld (graph), best of %d runs\n", cPlain, cGraph, kRuns);
    std::printf("plain libavcodec loop: %8.1f pictures/s\n", bestPlain);
    std::printf("graph, no clock:       %8.1f pictures/s\n", bestGraph);
    std::printf("ratio graph / plain:   %8.3f (goal >= 0.95)\n", bestPlain > 0 ? bestGraph / bestPlain : 0.0);
    return cPlain > 0 && cGraph == cPlain ? 0 : 1;
}
