// The frame grabber behind the layer's video decoder, in graphs that the graph
// manager renders from make_media.sh's files, with the video renderer kept
// behind the grabber to show what the samples' buffers hold. With the grabber
// reading the decoder's planes (its own choice at connection) and with that
// choice taken back, the grabber captures the same pictures, ffmpeg's own
// decode where the picture is a plain plane copy; only then do the buffers go
// unwritten. Seeks and stops in the middle drop the frames held (the live
// objects counted by the fixture; AddressSanitizer's leak check for the
// codec's frames).
#include <initguid.h>

#include "../support/ParamNames.h"
#include "RenderedGraphTest.h"

#include <GetFrameFilter.h>
#include <IPicturePlanes.h>
#include <PictureConvert.h>
#include <pomrel_system_filters.h>

#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

using filters_test::MediaPath;
using filters_test::PinOf;
using filters_test::ReadFileBytes;

// ThreadSanitizer cannot see how the codec's frame threads (FFmpeg is not
// instrumented) hand a picture over, so it reports, and then suppresses,
// every word of a picture read after them: minutes for one 1080p picture.
// Under it the codec decodes on the streaming thread alone, which still runs
// every thread of the filters.
#if defined(__SANITIZE_THREAD__)
#define POMREL_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define POMREL_UNDER_TSAN 1
#endif
#endif

namespace {

#ifdef POMREL_UNDER_TSAN
constexpr int kDecoderThreads = 1;
#else
constexpr int kDecoderThreads = 0;
#endif

using Picture = std::vector<uint8_t>;

// What the renderer behind the grabber was given.
struct RenderedSamples {
    std::mutex mutex;
    std::vector<Picture> samples;
    static void Callback(void* pContext, const BYTE* pData, LONG cb, REFERENCE_TIME, REFERENCE_TIME) {
        RenderedSamples* r = static_cast<RenderedSamples*>(pContext);
        std::lock_guard<std::mutex> lock(r->mutex);
        r->samples.emplace_back(pData, pData + cb);
    }
};

// ffmpeg's yuv420p decode of name, each picture in YV12 order (Y, V, U) as
// the grabber's block holds it; odd sizes have chroma planes rounded up.
std::vector<Picture> Reference(const std::string& name, int w, int h) {
    const std::vector<uint8_t> all = ReadFileBytes(MediaPath(name));
    const size_t cb = static_cast<size_t>(w) * h + 2 * static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
    std::vector<Picture> pictures;
    for (size_t at = 0; at + cb <= all.size(); at += cb)
        pictures.push_back(filters_test::I420ToYV12(&all[at], w, h));
    return pictures;
}

class PicturePlanesTest : public CRenderedGraphTest<> {
  protected:
    void SetUp() override {
        CRenderedGraphTest::SetUp();
        PomrelSetVideoDecoderThreads(kDecoderThreads);
    }
    void TearDown() override {
        ReleaseGraph();
        PomrelSetVideoDecoderThreads(0);
        CRenderedGraphTest::TearDown();
    }

    // Stops the graph and lets it go, so that the next one can be built.
    void ReleaseGraph() {
        if (m_pControl) m_pControl->Stop();
        for (IUnknown** pp :
             {reinterpret_cast<IUnknown**>(&m_pGetFrame), reinterpret_cast<IUnknown**>(&m_pGrabber),
              reinterpret_cast<IUnknown**>(&m_pSeeking), reinterpret_cast<IUnknown**>(&m_pEvent),
              reinterpret_cast<IUnknown**>(&m_pControl), reinterpret_cast<IUnknown**>(&m_pGraph)}) {
            if (*pp) (*pp)->Release();
            *pp = nullptr;
        }
    }

    // Renders name and puts the grabber between the video renderer and the
    // pin before it, which must be the layer's decoder's; with bReadPlanes
    // false the grabber's choice to read its planes is taken back.
    void BuildGraph(const std::string& name, bool bReadPlanes) {
        RenderMedia(name);
        ASSERT_TRUE(HookRenderer(IID_IBasicVideo, &RenderedSamples::Callback, &m_rendered));
        IBaseFilter* pRenderer = FindVideoRenderer();
        ASSERT_NE(nullptr, pRenderer);
        IPin* pRendererIn = PinOf(pRenderer, PINDIR_INPUT);
        pRenderer->Release();
        ASSERT_NE(nullptr, pRendererIn);
        IPin* pDecoderOut = nullptr;
        ASSERT_EQ(S_OK, pRendererIn->ConnectedTo(&pDecoderOut));
        EXPECT_EQ(S_OK, m_pGraph->Disconnect(pDecoderOut));
        EXPECT_EQ(S_OK, m_pGraph->Disconnect(pRendererIn));

        HRESULT hr = S_OK;
        CUnknown* pUnknown = CGetFrameFilter::CreateInstance(nullptr, &hr);
        ASSERT_EQ(S_OK, hr);
        ASSERT_EQ(S_OK, pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                              reinterpret_cast<void**>(&m_pGrabber)));
        ASSERT_EQ(S_OK, m_pGrabber->QueryInterface(IID_IGetFrame, reinterpret_cast<void**>(&m_pGetFrame)));
        ASSERT_EQ(S_OK, m_pGraph->AddFilter(m_pGrabber, u"Grabber"));
        IPin* pGrabberIn = PinOf(m_pGrabber, PINDIR_INPUT);
        IPin* pGrabberOut = PinOf(m_pGrabber, PINDIR_OUTPUT);
        EXPECT_EQ(S_OK, m_pGraph->ConnectDirect(pDecoderOut, pGrabberIn, nullptr));
        EXPECT_EQ(S_OK, m_pGraph->ConnectDirect(pGrabberOut, pRendererIn, nullptr));

        IPicturePlanes* pPlanes = nullptr;
        EXPECT_EQ(S_OK, pDecoderOut->QueryInterface(IID_IPicturePlanes, reinterpret_cast<void**>(&pPlanes)));
        if (pPlanes) {
            if (!bReadPlanes) EXPECT_EQ(S_OK, pPlanes->ReadPlanes(FALSE));
            pPlanes->Release();
        }
        for (IPin* p : {pGrabberIn, pGrabberOut, pDecoderOut, pRendererIn}) {
            if (p) p->Release();
        }
    }

    // The picture of the grabber's record: its block's planes, Y, V, U.
    Picture Captured() const {
        const CapturedFrame* f = m_pGetFrame->GetFrameData();
        return Picture(f->pY, f->pY + YV12PlanesSize(f->nWidth, f->nHeight));
    }

    // Asks for pictures until none comes or cMax were captured.
    std::vector<Picture> Fetch(size_t cMax = SIZE_MAX) {
        std::vector<Picture> pictures;
        while (pictures.size() < cMax && m_pGetFrame->NextFrame(TRUE) == S_OK) pictures.push_back(Captured());
        return pictures;
    }

    // Plays name to its end, asking for every picture.
    std::vector<Picture> PlayAll(const std::string& name, bool bReadPlanes) {
        BuildGraph(name, bReadPlanes);
        EXPECT_TRUE(SUCCEEDED(m_pControl->Run()));
        std::vector<Picture> pictures = Fetch();
        LONG lCode = 0;
        EXPECT_EQ(S_OK, m_pEvent->WaitForCompletion(60000, &lCode));
        EXPECT_EQ(EC_COMPLETE, lCode);
        return pictures;
    }

    IBaseFilter* FindVideoRenderer() {
        IEnumFilters* pEnum = nullptr;
        if (FAILED(m_pGraph->EnumFilters(&pEnum))) return nullptr;
        IBaseFilter* pFound = nullptr;
        IBaseFilter* pFilter = nullptr;
        while (!pFound && pEnum->Next(1, &pFilter, nullptr) == S_OK) {
            IBasicVideo* pVideo = nullptr;
            if (SUCCEEDED(pFilter->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&pVideo)))) {
                pVideo->Release();
                pFound = pFilter;
            } else {
                pFilter->Release();
            }
        }
        pEnum->Release();
        return pFound;
    }

    RenderedSamples m_rendered;
    IBaseFilter* m_pGrabber = nullptr;
    IGetFrame* m_pGetFrame = nullptr;
};

struct PlanesCase {
    const char* pszFile;
    const char* pszReference;  // ffmpeg's yuv420p decode; nullptr: a conversion, compared between runs only
    int w, h;
    bool bPlaneCopy;  // the decoder's picture is its frame's planes as they are
};

void PrintTo(const PlanesCase& c, std::ostream* os) { *os << c.pszFile; }

class PicturePlanesPlay : public PicturePlanesTest, public ::testing::WithParamInterface<PlanesCase> {};

TEST_P(PicturePlanesPlay, GrabberCapturesTheSamePicturesWithAndWithoutThePlanes) {
    const PlanesCase& c = GetParam();
    std::vector<Picture> withPlanes, withoutPlanes;
    std::vector<Picture> renderedWith, renderedWithout;
    for (bool bReadPlanes : {true, false}) {
        SCOPED_TRACE(bReadPlanes ? "planes read" : "buffers read");
        std::vector<Picture> pictures = PlayAll(c.pszFile, bReadPlanes);
        ReleaseGraph();
        ASSERT_FALSE(pictures.empty());
        std::lock_guard<std::mutex> lock(m_rendered.mutex);
        (bReadPlanes ? renderedWith : renderedWithout).swap(m_rendered.samples);
        (bReadPlanes ? withPlanes : withoutPlanes).swap(pictures);
    }
    ASSERT_EQ(withoutPlanes.size(), withPlanes.size());
    for (size_t i = 0; i < withPlanes.size(); ++i)
        ASSERT_EQ(withoutPlanes[i], withPlanes[i]) << "picture " << i;
    if (c.pszReference) {
        const std::vector<Picture> ref = Reference(c.pszReference, c.w, c.h);
        ASSERT_EQ(ref.size(), withPlanes.size());
        for (size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(ref[i], withPlanes[i]) << "picture " << i;
    }
    // The buffers hold the pictures unless the planes went instead.
    ASSERT_EQ(withPlanes.size(), renderedWith.size());
    ASSERT_EQ(withPlanes.size(), renderedWithout.size());
    for (size_t i = 0; i < withPlanes.size(); ++i) {
        EXPECT_EQ(withoutPlanes[i], renderedWithout[i]) << "picture " << i;
        EXPECT_EQ(!c.bPlaneCopy, withPlanes[i] == renderedWith[i]) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PicturePlanesPlay,
                         ::testing::Values(PlanesCase{"mjpeg_odd.avi", "mjpeg_odd.yuv", 161, 121, true},
                                           PlanesCase{"h264_1080p.mp4", "h264_1080p.yuv", 1920, 1080, true},
                                           PlanesCase{"raw_y41p.avi", nullptr, 160, 120, false}),
                         [](const ::testing::TestParamInfo<PlanesCase>& info) {
                             return ParamNameOfFile(info.param.pszFile);
                         });

// A seek while running flushes with pictures held by the grabber and queued
// behind it; the pictures after it are the file's from the target on, and a
// stop part way, a pause and a second stop leave nothing held.
TEST_F(PicturePlanesTest, SeekAndStopInTheMiddleDropTheFramesHeld) {
    const std::vector<Picture> ref = Reference("h264_aac.yuv", filters_test::kWidth, filters_test::kHeight);
    ASSERT_EQ(50u, ref.size());
    BuildGraph("h264_aac.mp4", true);
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    const std::vector<Picture> first = Fetch(5);
    ASSERT_EQ(5u, first.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(ref[i], first[i]) << "picture " << i;

    // To picture 30 (1.2 s), not a key frame: the decoder drops what leads to it.
    REFERENCE_TIME rtTarget = 12000000;
    ASSERT_EQ(S_OK, m_pSeeking->SetPositions(&rtTarget, AM_SEEKING_AbsolutePositioning, nullptr,
                                             AM_SEEKING_NoPositioning));
    const std::vector<Picture> after = Fetch(10);
    ASSERT_EQ(10u, after.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(ref[30 + i], after[i]) << "picture " << i;

    EXPECT_TRUE(SUCCEEDED(m_pControl->Stop()));
    EXPECT_TRUE(SUCCEEDED(m_pControl->Pause()));
    EXPECT_TRUE(SUCCEEDED(m_pControl->Stop()));
}

}  // namespace
