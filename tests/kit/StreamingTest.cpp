// A push source, an in-place transform and a renderer, all on the kit,
// connected pin to pin and driven through IMediaFilter as a graph would
// (downstream first), with an event sink double in place of the graph.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "../support/KitTestFilters.h"
#include "TransformOutputPin.h"

namespace {

template <class T>
class Ref {
  public:
    explicit Ref(T* p) : m_p(p) { m_p->AddRef(); }
    ~Ref() { m_p->Release(); }
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }

  private:
    T* m_p;
};

class KitChain : public ::testing::Test {
  protected:
    void SetUp() override { m_cLiveAtStart = KitLiveObjects(); }
    void TearDown() override { EXPECT_EQ(KitLiveObjects(), m_cLiveAtStart); }

    LONG m_cLiveAtStart = 0;
};

// The three filters, connected source -> in-place -> renderer, in the sink's graph.
struct Chain {
    explicit Chain(bool bDrawNow = false)
        : source(new CTestSource), inplace(new CTestInPlace), renderer(new CTestRenderer(bDrawNow)) {
        for (IBaseFilter* p :
             {static_cast<IBaseFilter*>(source.get()), static_cast<IBaseFilter*>(inplace.get()),
              static_cast<IBaseFilter*>(renderer.get())})
            p->JoinFilterGraph(&sink, NULL);
    }
    ~Chain() {
        Stop();
        source->Pin()->Disconnect();
        inplace->GetPin(0)->Disconnect();
        inplace->GetPin(1)->Disconnect();
        renderer->GetPin(0)->Disconnect();
        for (IBaseFilter* p :
             {static_cast<IBaseFilter*>(source.get()), static_cast<IBaseFilter*>(inplace.get()),
              static_cast<IBaseFilter*>(renderer.get())})
            p->JoinFilterGraph(NULL, NULL);
    }
    HRESULT Connect() {
        HRESULT hr = source->Pin()->Connect(inplace->GetPin(0), NULL);
        if (FAILED(hr)) return hr;
        return inplace->GetPin(1)->Connect(renderer->GetPin(0), NULL);
    }
    // Downstream first, as the graph does.
    HRESULT Pause() {
        HRESULT hrRenderer = renderer->Pause();
        inplace->Pause();
        source->Pause();
        return hrRenderer;
    }
    void Run() {
        renderer->Run(0);
        inplace->Run(0);
        source->Run(0);
    }
    void Stop() {
        renderer->Stop();
        inplace->Stop();
        source->Stop();
        source->Join();
    }
    void SetClock(IReferenceClock* pClock) {
        renderer->SetSyncSource(pClock);
        inplace->SetSyncSource(pClock);
        source->SetSyncSource(pClock);
    }
    FILTER_STATE RendererState(HRESULT* phr, DWORD ms = 0) {
        FILTER_STATE fs;
        *phr = renderer->GetState(ms, &fs);
        return fs;
    }

    CEventSinkDouble sink;
    Ref<CTestSource> source;
    Ref<CTestInPlace> inplace;
    Ref<CTestRenderer> renderer;
};

void WaitFor(const std::function<bool()>& done) {
    // No timing assertion: the test's own timeout catches a hang.
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

TEST_F(KitChain, ConnectionAgreesOneTypeAndSharesTheAllocator) {
    Chain c;
    ASSERT_EQ(c.Connect(), S_OK);
    CMediaType expected;
    MakePictureType(&expected);
    for (CBasePin* pPin : {static_cast<CBasePin*>(c.source->Pin()), c.inplace->GetPin(0),
                           c.inplace->GetPin(1), c.renderer->GetPin(0)}) {
        AM_MEDIA_TYPE mt;
        ASSERT_EQ(pPin->ConnectionMediaType(&mt), S_OK);
        EXPECT_TRUE(CMediaType(mt) == expected);
        FreeMediaType(mt);
    }
    EXPECT_FALSE(c.inplace->UsingDifferentAllocators());
    EXPECT_EQ(c.source->Pin()->PeekAllocator(), c.renderer->InputPin()->PeekAllocator());

    // A connected pin refuses a second connection; stopped pins disconnect.
    EXPECT_EQ(c.source->Pin()->Connect(c.inplace->GetPin(0), NULL), VFW_E_ALREADY_CONNECTED);
    IPin* pPeer = NULL;
    EXPECT_EQ(c.inplace->GetPin(1)->ConnectedTo(&pPeer), S_OK);
    EXPECT_EQ(pPeer, static_cast<IPin*>(c.renderer->GetPin(0)));
    pPeer->Release();
}

TEST_F(KitChain, UnconnectedInPlaceSideProposesNothing) {
    Ref<CTestInPlace> inplace(new CTestInPlace);
    IEnumMediaTypes* pEnum = NULL;
    EXPECT_EQ(inplace->GetPin(0)->EnumMediaTypes(&pEnum), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(inplace->GetPin(1)->EnumMediaTypes(&pEnum), VFW_E_NOT_CONNECTED);
    // A type the transform refuses never connects.
    Ref<CTestRenderer> renderer(new CTestRenderer);
    CMediaType audio(&MEDIATYPE_Audio);
    EXPECT_FALSE(SUCCEEDED(inplace->GetPin(1)->Connect(renderer->GetPin(0), &audio)));
    EXPECT_FALSE(inplace->GetPin(1)->IsConnected());
}

TEST_F(KitChain, SamplesFlowInPlaceIntoTheRendererAndCompleteOnce) {
    Chain c;
    ASSERT_EQ(c.Connect(), S_OK);
    c.Run();
    c.source->StartPushing(5);
    EXPECT_EQ(c.source->Join(), S_OK);
    WaitFor([&] { return c.sink.Count(EC_COMPLETE) > 0; });
    // Changed in place by the transform (+1 on the first byte).
    EXPECT_EQ(c.renderer->Rendered(), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(c.sink.Count(EC_COMPLETE), 1);
    EXPECT_EQ(c.sink.LastParam2(EC_COMPLETE),
              reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(c.renderer.get())));
    // Stop clears the end of stream: a new run streams and completes again.
    c.Stop();
    c.Run();
    c.source->StartPushing(1);
    EXPECT_EQ(c.source->Join(), S_OK);
    WaitFor([&] { return c.sink.Count(EC_COMPLETE) == 2; });
    EXPECT_EQ(c.renderer->Rendered().size(), 6u);
}

TEST_F(KitChain, PauseCompletesOnTheFirstSampleAndRunRendersIt) {
    Chain c;
    ASSERT_EQ(c.Connect(), S_OK);
    EXPECT_EQ(c.Pause(), S_FALSE);
    HRESULT hr;
    EXPECT_EQ(c.RendererState(&hr), State_Paused);
    EXPECT_EQ(hr, VFW_S_STATE_INTERMEDIATE);

    c.source->StartPushing(3);
    c.RendererState(&hr, INFINITE);
    EXPECT_EQ(hr, S_OK);
    // Cued, not rendered, while paused.
    EXPECT_TRUE(c.renderer->HaveCurrentSample());
    EXPECT_TRUE(c.renderer->Rendered().empty());

    c.Run();
    EXPECT_EQ(c.source->Join(), S_OK);
    WaitFor([&] { return c.sink.Count(EC_COMPLETE) == 1; });
    EXPECT_EQ(c.renderer->Rendered(), (std::vector<int>{1, 2, 3}));
}

TEST_F(KitChain, PauseCompletesOnEndOfStreamWithoutSamples) {
    Chain c;
    ASSERT_EQ(c.Connect(), S_OK);
    EXPECT_EQ(c.Pause(), S_FALSE);
    c.source->StartPushing(0);
    c.source->Join();
    HRESULT hr;
    c.RendererState(&hr, INFINITE);
    EXPECT_EQ(hr, S_OK);
    // Posted on run, not while paused.
    EXPECT_EQ(c.sink.Count(EC_COMPLETE), 0);
    c.Run();
    EXPECT_EQ(c.sink.Count(EC_COMPLETE), 1);
}

// Each way out of a wait on the streaming side: nothing may hang.
TEST_F(KitChain, StopAndFlushReleaseABlockedStreamingThread) {
    enum class Where { InTransform, InPausedRenderer, InClockWait };
    enum class How { Stop, Flush };
    struct Case {
        Where where;
        How how;
    } cases[] = {
        {Where::InTransform, How::Stop},      {Where::InTransform, How::Flush},
        {Where::InPausedRenderer, How::Stop}, {Where::InPausedRenderer, How::Flush},
        {Where::InClockWait, How::Stop},      {Where::InClockWait, How::Flush},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(static_cast<int>(k.where) * 10 + static_cast<int>(k.how));
        CFrozenClock clock;
        Chain c;
        ASSERT_EQ(c.Connect(), S_OK);
        if (k.where == Where::InClockWait) c.SetClock(&clock);
        if (k.where == Where::InTransform) c.inplace->Hold(true);
        if (k.where == Where::InPausedRenderer) {
            c.Pause();
        } else {
            c.Run();
        }
        // More samples than buffers: the source also ends up waiting in GetBuffer.
        c.source->StartPushing(10, 10 * 10000000LL);
        if (k.where == Where::InTransform) {
            c.inplace->WaitUntilHeld();
        } else if (k.where == Where::InPausedRenderer) {
            HRESULT hr;
            c.RendererState(&hr, INFINITE);
        } else {
            WaitFor([&] { return clock.m_cAdvise > 0; });
        }
        if (k.how == How::Flush) {
            c.inplace->GetPin(0)->BeginFlush();
            c.inplace->GetPin(0)->EndFlush();
        }
        c.Stop();
        EXPECT_NE(c.source->Join(), S_OK);
        EXPECT_FALSE(c.renderer->HaveCurrentSample());
        if (k.where == Where::InClockWait) EXPECT_EQ(clock.m_cUnadvise.load(), clock.m_cAdvise.load());
        c.SetClock(NULL);
    }
}

TEST_F(KitChain, RendererThatDrawsNowIgnoresAFutureClock) {
    CFrozenClock clock;
    Chain c(/*bDrawNow=*/true);
    ASSERT_EQ(c.Connect(), S_OK);
    c.SetClock(&clock);
    c.Run();
    c.source->StartPushing(4, 10 * 10000000LL);
    EXPECT_EQ(c.source->Join(), S_OK);
    WaitFor([&] { return c.renderer->Rendered().size() == 4; });
    EXPECT_EQ(clock.m_cAdvise, 0);
    // The last sample ends in the clock's future: end of stream waits on the timer, and Stop cancels it.
    WaitFor([&] { return c.renderer->EndOfStreamTimer() != 0; });
    EXPECT_EQ(c.sink.Count(EC_COMPLETE), 0);
    c.Stop();
    EXPECT_EQ(c.renderer->EndOfStreamTimer(), 0u);
    EXPECT_EQ(c.sink.Count(EC_COMPLETE), 0);
    c.SetClock(NULL);
}

TEST_F(KitChain, RendererSeeksThroughAndReportsTheMediaTimeRendered) {
    Chain c;
    ASSERT_EQ(c.Connect(), S_OK);
    IMediaSeeking* pSeeking = NULL;
    ASSERT_EQ(c.renderer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking)), S_OK);
    LONGLONG llPos = 0;
    // Nothing rendered yet and no seeker upstream.
    EXPECT_EQ(pSeeking->GetCurrentPosition(&llPos), E_NOTIMPL);
    c.inplace->OutputPin()->DeliverNewSegment(20000000, 90000000, 1.0);
    c.Run();
    c.source->StartPushing(2);
    c.source->Join();
    WaitFor([&] { return c.sink.Count(EC_COMPLETE) == 1; });
    // Segment start + end of the last sample.
    ASSERT_EQ(pSeeking->GetCurrentPosition(&llPos), S_OK);
    EXPECT_EQ(llPos, 20000000 + 800000);
    pSeeking->Release();
}
