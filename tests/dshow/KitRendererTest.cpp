// The manager with a renderer written on the base-class kit: end of stream
// counted from the kit's EC_COMPLETE, the position from the kit's
// CRendererPosPassThru, and every kit object gone with the graph.
#include "GraphFixture.h"

#include <BasePin.h>
#include <BaseRenderer.h>
#include <TransInPlaceFilter.h>
#include <MediaType.h>

#include <algorithm>
#include <functional>
#include <mutex>

namespace dshowtest {
namespace {

const LONG kWaitMs = 10000;

// Accepts the one video type and notes the start stamp of each sample it is asked to draw.
// DoRenderSample runs on a streaming thread while the test reads the results, so the list is
// guarded by the mutex.
class CKitRenderer final : public CBaseRenderer {
  public:
    explicit CKitRenderer(HRESULT* phr) : CBaseRenderer(TestClsid(90), u"Kit Renderer", nullptr, phr) {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        // Both GUIDs are compared, so audio or another video subtype is refused when pins connect.
        return IsEqualGUID(pmt->majortype, MEDIATYPE_Video) && IsEqualGUID(pmt->subtype, SUBTYPE_TestA)
                   ? S_OK
                   : E_FAIL;
    }
    HRESULT DoRenderSample(IMediaSample* pSample) override {
        REFERENCE_TIME rtStart = 0, rtStop = 0;
        pSample->GetTime(&rtStart, &rtStop);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stamps.push_back(rtStart);
        return S_OK;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stamps.size();
    }
    // Returns a copy made under the lock, so the test can walk through it while playback goes on.
    std::vector<REFERENCE_TIME> Stamps() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stamps;
    }

  private:
    std::mutex m_mutex;
    std::vector<REFERENCE_TIME> m_stamps;
};

// Passes every sample on unchanged, in place.
class CKitPassThrough final : public CTransInPlaceFilter {
  public:
    explicit CKitPassThrough(HRESULT* phr)
        : CTransInPlaceFilter(u"Kit PassThrough", nullptr, TestClsid(91), phr, false) {}
    // Looks at the subtype alone; the major type is not checked here.
    HRESULT CheckInputType(const CMediaType* pmt) override {
        return IsEqualGUID(pmt->subtype, SUBTYPE_TestA) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT Transform(IMediaSample*) override {
        ++m_cSamples;
        return S_OK;
    }
    // Counted on the streaming thread and read by the test, hence atomic.
    std::atomic<int> m_cSamples{0};
};

// Polls every 5 ms for up to 2000 rounds, about 10 s, and asks once more at the end in case the
// condition came true during the last sleep.
bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < kWaitMs / 5; ++i) {
        if (done()) return true;
        Sleep(5);
    }
    return done();
}

using KitRendererTest = GraphTest;

TEST_F(KitRendererTest, PlaysSeeksAndCompletes) {
    CTestFilter* pSource = Add(SourceDesc({RegMediaType{MEDIATYPE_Video, SUBTYPE_TestA}}, 40), u"Source");
    HRESULT hr = S_OK;
    CKitRenderer* pRenderer = new CKitRenderer(&hr);
    ASSERT_EQ(S_OK, hr);
    // A kit object starts with a count of zero, unlike CTestFilter. This reference keeps it alive
    // for the test, which must release it itself because it is not in m_filters.
    pRenderer->AddRef();
    ASSERT_EQ(S_OK, m_pGraph->AddFilter(pRenderer, u"Kit Renderer"));
    IPin* pIn = static_cast<IPin*>(pRenderer->GetPin(0));
    ASSERT_EQ(S_OK, m_pGraph->Connect(pSource->PinI(0), pIn));

    IMediaControl* pControl = nullptr;
    IMediaSeeking* pSeeking = nullptr;
    IMediaEvent* pEvent = nullptr;
    m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl));
    m_pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking));
    m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&pEvent));

    ASSERT_TRUE(SUCCEEDED(pControl->Run()));
    // At least three stamps from before the seek, so the list has non-zero values ahead of the
    // restart looked for below.
    ASSERT_TRUE(WaitFor([&] { return pRenderer->Count() >= 3; }));

    LONGLONG rtTarget = 8000000;  // 0.8 s of 1.6 s
    ASSERT_EQ(S_OK, pSeeking->SetPositions(&rtTarget, AM_SEEKING_AbsolutePositioning, nullptr,
                                           AM_SEEKING_NoPositioning));
    LONGLONG rtNow = -1;
    EXPECT_EQ(S_OK, pSeeking->GetCurrentPosition(&rtNow));
    // Not an exact match: the stream is running, so the position may have moved on already.
    EXPECT_GE(rtNow, rtTarget);

    LONG lCode = 0;
    ASSERT_EQ(S_OK, pEvent->WaitForCompletion(kWaitMs, &lCode));
    EXPECT_EQ(EC_COMPLETE, lCode);
    // After the seek the stamps started again at zero.
    std::vector<REFERENCE_TIME> stamps = pRenderer->Stamps();
    // The search skips the first entry, which is the zero stamp of the first run; the next zero
    // marks the seek.
    auto restart = std::find(stamps.begin() + 1, stamps.end(), 0);
    ASSERT_NE(stamps.end(), restart);
    // 8000000 / 400000 = 20 samples lie before the target, which leaves 20 of the 40 to play.
    EXPECT_EQ(20, stamps.end() - restart);  // the second half, once
    EXPECT_EQ(S_OK, pSeeking->GetCurrentPosition(&rtNow));
    // The start of the last of the 40 samples, at 15600000.
    EXPECT_GE(rtNow, 39 * 400000);

    EXPECT_EQ(S_OK, pControl->Stop());
    pControl->Release();
    pSeeking->Release();
    pEvent->Release();
    pRenderer->Release();  // the graph's release in TearDown destroys it
}

TEST_F(KitRendererTest, InPlaceTransformBetweenSourceAndRenderer) {
    CTestFilter* pSource = Add(SourceDesc({RegMediaType{MEDIATYPE_Video, SUBTYPE_TestA}}, 10), u"Source");
    HRESULT hr = S_OK;
    CKitPassThrough* pPass = new CKitPassThrough(&hr);
    ASSERT_EQ(S_OK, hr);
    // As in the test above, the kit objects need a reference of their own here and are released by
    // hand at the end.
    pPass->AddRef();
    CKitRenderer* pRenderer = new CKitRenderer(&hr);
    ASSERT_EQ(S_OK, hr);
    pRenderer->AddRef();
    ASSERT_EQ(S_OK, m_pGraph->AddFilter(pPass, u"Pass"));
    ASSERT_EQ(S_OK, m_pGraph->AddFilter(pRenderer, u"Renderer"));
    // Connected one link at a time from the source down. Pin 0 of the pass-through is its input
    // and pin 1 its output.
    ASSERT_EQ(S_OK, m_pGraph->Connect(pSource->PinI(0), static_cast<IPin*>(pPass->GetPin(0))));
    ASSERT_EQ(S_OK, m_pGraph->Connect(static_cast<IPin*>(pPass->GetPin(1)),
                                      static_cast<IPin*>(pRenderer->GetPin(0))));
    IPin* pPeer = nullptr;
    ASSERT_EQ(S_OK, pSource->PinI(0)->ConnectedTo(&pPeer));  // whatever the kit renegotiated
    pPeer->Release();

    IMediaControl* pControl = nullptr;
    IMediaEvent* pEvent = nullptr;
    m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl));
    m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&pEvent));
    IMediaFilter* pMediaFilter = nullptr;
    m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pMediaFilter));
    // Without a clock the samples are not paced, so the test does not wait out the stream's 400
    // ms.
    EXPECT_EQ(S_OK, pMediaFilter->SetSyncSource(nullptr));
    pMediaFilter->Release();

    ASSERT_TRUE(SUCCEEDED(pControl->Run()));
    LONG lCode = 0;
    ASSERT_EQ(S_OK, pEvent->WaitForCompletion(kWaitMs, &lCode));
    EXPECT_EQ(EC_COMPLETE, lCode);
    // Equal counts on both filters show that no sample was lost or sent twice on the way through.
    EXPECT_EQ(10, pPass->m_cSamples.load());
    EXPECT_EQ(10u, pRenderer->Count());
    EXPECT_EQ(S_OK, pControl->Stop());
    pControl->Release();
    pEvent->Release();
    pPass->Release();
    pRenderer->Release();
}

}  // namespace
}  // namespace dshowtest
