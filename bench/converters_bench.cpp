// Picture converters against libswscale's conversion of the same picture to
// yuv420p and against memcpy of the same source bytes, at 1920x1080 and
// 720x576, hot (one frame reused) and cold (frames rotating through a pool
// larger than the last-level cache).
//
// Comparable paths: YUY2 -> YUYV422, UYVY -> UYVY422, RGB24 -> BGR24 and
// RGB32 -> BGRA read bottom-up (negative stride), YV12 -> YUV420P. swscale has
// no Y41P reader; its closest is planar YUV411P input of the same picture.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "ConvertKernels.h"
#include "CoreMeter.h"
#include "PictureConvert.h"

namespace {

constexpr size_t kColdPoolBytes = 160u << 20;  // well past a 16 MiB L3

// Picture buffers aligned as a host's are (av_malloc aligns to 64 bytes). A
// large new[] lands 16 bytes past a page boundary, which costs both sides.
struct AlignedFree {
    void operator()(uint8_t* p) const { free(p); }
};
using Buffer = std::unique_ptr<uint8_t[], AlignedFree>;
Buffer AllocateAligned(size_t cb) {
    // aligned_alloc wants a size that is a multiple of the alignment, so the count is rounded up
    // to the next 64: 100 becomes 128, and 128 stays 128. The memory is released with free, which
    // is why Buffer carries its own deleter rather than the default delete[].
    return Buffer(static_cast<uint8_t*>(aligned_alloc(64, (cb + 63) & ~size_t{63})));
}

// A new format needs a case in SourceBytes, RunPomrel and RunSwscale as well as a row in kFormats,
// which is what gets it registered.
enum class Format { YUY2, UYVY, Y41P, RGB24, RGB32, YV12 };

struct FormatInfo {
    Format f;
    const char* pszName;
};
const FormatInfo kFormats[] = {{Format::YUY2, "YUY2"},   {Format::UYVY, "UYVY"},   {Format::Y41P, "Y41P"},
                               {Format::RGB24, "RGB24"}, {Format::RGB32, "RGB32"}, {Format::YV12, "YV12"}};

// Bytes per row padded to a multiple of 4, as DIB rows are. bpp is bytes per pixel, not bits: 5
// pixels of 3 bytes give (120 + 31) / 8 = 18, masked to 16.
size_t RgbStride(int w, int bpp) { return ((static_cast<size_t>(w) * bpp * 8 + 31) / 8) & ~size_t{3}; }

// Size of one source picture, used by all three runners so that their rates count the same bytes.
// At 1920x1080, YUY2 takes 4,147,200 bytes and Y41P, at 12 bits per pixel, 3,110,400.
size_t SourceBytes(Format f, int w, int h) {
    switch (f) {
        case Format::YUY2:
        case Format::UYVY:
            return 2u * w * h;
        case Format::Y41P:
            return 3u * w / 2 * h;
        case Format::RGB24:
            return RgbStride(w, 3) * h;
        case Format::RGB32:
            return 4u * w * h;
        case Format::YV12:
            return YV12PlanesSize(w, h);
    }
    return 0;
}

// A pool of distinct frames: one for hot runs, enough to exceed the cache for
// cold ones. Bytes are a cheap varied pattern.
struct Pool {
    size_t cbFrame;
    std::vector<Buffer> frames;
    Pool(size_t cb, bool bCold) : cbFrame(cb) {
        // Rounded up, plus one frame, so a cold pool always exceeds kColdPoolBytes. For 1080p
        // YUY2, 167,772,160 / 4,147,200 rounds up to 41, giving 42 frames.
        const size_t n = bCold ? (kColdPoolBytes + cb - 1) / cb + 1 : 1;
        // The fixed seed gives every runner identical pictures for the same format and size. x
        // carries on from frame to frame, so the frames of a pool differ.
        uint32_t x = 12345;
        for (size_t i = 0; i < n; ++i) {
            frames.push_back(AllocateAligned(cb));
            for (size_t j = 0; j < cb; ++j) {
                x = x * 1664525u + 1013904223u;
                // The top byte is taken because the low bits of such a generator repeat after very
                // short periods.
                frames.back()[j] = static_cast<uint8_t>(x >> 24);
            }
        }
    }
    uint8_t* Frame(size_t i) { return frames[i % frames.size()].get(); }
};

// One YV12 output picture. planes points into block, and moving a Dest keeps the heap address, so
// the pointers survive when a vector of them grows.
struct Dest {
    Buffer block;
    YV12Planes planes;
    Dest(int w, int h) : block(AllocateAligned(YV12PlanesSize(w, h) + 64)) {
        // Writing the whole block here gets its pages mapped before timing starts; otherwise the
        // first conversions would pay for the page faults.
        memset(block.get(), 0, YV12PlanesSize(w, h) + 64);
        planes = MakeYV12Planes(block.get(), w, h);
    }
};

// Call after the timing loop, when the iteration count is final. Rates are based on source bytes,
// not output bytes, and MB means 10^6 bytes. The library multiplies the two counters by the
// iterations and divides by the time.
void Finish(benchmark::State& state, size_t cbSrc, CoreMeter& cores) {
    cores.Report(state);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(cbSrc));
    state.counters["frames/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(cbSrc) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void RunPomrel(benchmark::State& state, Format f, int w, int h, bool bCold) {
    const size_t cb = SourceBytes(f, w, h);
    Pool pool(cb, bCold);
    std::vector<Dest> dests;
    // One destination per source frame, so that in cold runs the output rotates out of the cache
    // as well as the input.
    for (size_t i = 0; i < pool.frames.size(); ++i) dests.emplace_back(w, h);
    BITMAPINFOHEADER bmi = {};
    bmi.biWidth = w;
    // A positive height marks the rows as bottom-up, matching the negative stride RunSwscale uses
    // for RGB.
    bmi.biHeight = h;
    bmi.biSizeImage = static_cast<DWORD>(cb);
    size_t i = 0;
    CoreMeter cores;
    for (auto _ : state) {
        const uint8_t* src = pool.Frame(i);
        const YV12Planes& p = dests[i % dests.size()].planes;
        switch (f) {
            case Format::YUY2:
                YUY2ToYV12(src, p.pY, w, p.pU, p.pV, p.nStrideC, w, h, 2 * w, cb);
                break;
            case Format::UYVY:
                UYVYToYV12(src, p.pY, w, p.pU, p.pV, p.nStrideC, w, h, 2 * w, cb);
                break;
            case Format::Y41P:
                // The argument order differs from the calls above: height first, destination
                // before source, and no chroma stride.
                Y41PToYV12(h, p.pY, w, p.pU, p.pV, src, w, cb);
                break;
            case Format::RGB24:
                RGB24ToYV12(&bmi, p.pY, p.pU, p.pV, w, p.nStrideC, p.nStrideC, src, cb);
                break;
            case Format::RGB32:
                RGB32ToYV12(&bmi, p.pY, p.pU, p.pV, w, p.nStrideC, p.nStrideC, src, cb);
                break;
            case Format::YV12:
                CopyYV12(p.pY, p.cbPlanes, src, static_cast<LONG>(cb), static_cast<LONG>(cb));
                break;
        }
        // Makes the compiler assume the output is read, so it can't drop or defer the writes.
        benchmark::ClobberMemory();
        ++i;
    }
    Finish(state, cb, cores);
}

void RunSwscale(benchmark::State& state, Format f, int w, int h, bool bCold) {
    AVPixelFormat fmt = AV_PIX_FMT_NONE;
    switch (f) {
        case Format::YUY2:
            fmt = AV_PIX_FMT_YUYV422;
            break;
        case Format::UYVY:
            fmt = AV_PIX_FMT_UYVY422;
            break;
        case Format::Y41P:
            fmt = AV_PIX_FMT_YUV411P;
            break;
        case Format::RGB24:
            fmt = AV_PIX_FMT_BGR24;
            break;
        case Format::RGB32:
            fmt = AV_PIX_FMT_BGRA;
            break;
        case Format::YV12:
            fmt = AV_PIX_FMT_YUV420P;
            break;
    }
    // Input and output sizes are equal, so only the pixel format changes. The context is built
    // once, outside the timed loop, and reused for every picture.
    SwsContext* ctx =
        sws_getContext(w, h, fmt, w, h, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    if (!ctx) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    const size_t cb = SourceBytes(f, w, h);
    Pool pool(cb, bCold);
    std::vector<Dest> dests;
    for (size_t i = 0; i < pool.frames.size(); ++i) dests.emplace_back(w, h);
    size_t i = 0;
    CoreMeter cores;
    for (auto _ : state) {
        uint8_t* src = pool.Frame(i);
        const YV12Planes& p = dests[i % dests.size()].planes;
        const uint8_t* in[4] = {src, nullptr, nullptr, nullptr};
        int inStride[4] = {0, 0, 0, 0};
        switch (f) {
            case Format::YUY2:
            case Format::UYVY:
                inStride[0] = 2 * w;
                break;
            case Format::Y41P:  // same bytes as planes: Y, then U and V at w / 4
                // At 1920x1080, Y takes 2,073,600 bytes and U and V 518,400 each, which adds up to
                // exactly SourceBytes for Y41P.
                in[1] = src + static_cast<size_t>(w) * h;
                in[2] = in[1] + static_cast<size_t>(w / 4) * h;
                inStride[0] = w;
                inStride[1] = inStride[2] = w / 4;
                break;
            case Format::RGB24:
            case Format::RGB32: {
                const int S = static_cast<int>(RgbStride(w, f == Format::RGB24 ? 3 : 4));
                // Starts at the last row in memory and steps backwards: for 720x576 RGB24, S is
                // 2160 and the offset 2160 * 575 = 1,242,000.
                in[0] = src + static_cast<size_t>(S) * (h - 1);  // bottom-up
                inStride[0] = -S;
                break;
            }
            case Format::YV12:
                // V comes before U in YV12, while swscale expects U in slot 1 and V in slot 2, so
                // the slots are filled crosswise. Chroma rows round up for odd heights.
                in[2] = src + static_cast<size_t>(w) * h;
                in[1] = in[2] + static_cast<size_t>(p.nStrideC) * ((h + 1) / 2);
                inStride[0] = w;
                inStride[1] = inStride[2] = p.nStrideC;
                break;
        }
        uint8_t* out[4] = {p.pY, p.pU, p.pV, nullptr};
        int outStride[4] = {p.nStrideY, p.nStrideC, p.nStrideC, 0};
        sws_scale(ctx, in, inStride, 0, h, out, outStride);
        benchmark::ClobberMemory();
        ++i;
    }
    sws_freeContext(ctx);
    Finish(state, cb, cores);
}

// Baseline that only moves the source bytes. Its destinations are source-sized, so for YUY2 it
// writes more than a converter does, 2 bytes per pixel against 1.5.
void RunMemcpy(benchmark::State& state, Format f, int w, int h, bool bCold) {
    const size_t cb = SourceBytes(f, w, h);
    Pool pool(cb, bCold);
    std::vector<Buffer> dests;
    for (size_t i = 0; i < pool.frames.size(); ++i) {
        dests.push_back(AllocateAligned(cb));
        memset(dests.back().get(), 0, cb);
    }
    size_t i = 0;
    CoreMeter cores;
    for (auto _ : state) {
        memcpy(dests[i % dests.size()].get(), pool.Frame(i), cb);
        benchmark::ClobberMemory();
        ++i;
    }
    Finish(state, cb, cores);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("pomrel kernels", ActiveKernels().pszName);
    const int kSizes[][2] = {{1920, 1080}, {720, 576}};
    for (const FormatInfo& fi : kFormats)
        for (const auto& s : kSizes)
            for (bool bCold : {false, true}) {
                // Gives names such as YUY2/1920x1080/cold/pomrel, so a benchmark filter can pick a
                // format, size, cache state or side.
                const std::string base = std::string(fi.pszName) + "/" + std::to_string(s[0]) + "x" +
                                         std::to_string(s[1]) + (bCold ? "/cold/" : "/hot/");
                const Format f = fi.f;
                const int w = s[0], h = s[1];
                // Captures by value because the lambda runs later, from RunSpecifiedBenchmarks,
                // when these loop variables are gone.
                benchmark::RegisterBenchmark((base + "pomrel").c_str(), [=](benchmark::State& st) {
                    RunPomrel(st, f, w, h, bCold);
                })->Unit(benchmark::kMicrosecond);
                benchmark::RegisterBenchmark((base + "swscale").c_str(), [=](benchmark::State& st) {
                    RunSwscale(st, f, w, h, bCold);
                })->Unit(benchmark::kMicrosecond);
                benchmark::RegisterBenchmark((base + "memcpy").c_str(), [=](benchmark::State& st) {
                    RunMemcpy(st, f, w, h, bCold);
                })->Unit(benchmark::kMicrosecond);
            }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
