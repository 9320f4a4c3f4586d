// The state machine, events and seeking, with real streaming threads and the
// system clock.
#include "GraphFixture.h"

#include <algorithm>

namespace dshowtest {
namespace {

const RegMediaType kVideo{MEDIATYPE_Video, SUBTYPE_TestA};
const RegMediaType kAudio{MEDIATYPE_Audio, SUBTYPE_TestAudio};

// Bounded waits: a broken graph fails the test instead of hanging it.
const LONG kWaitMs = 10000;

// The pointer returned carries a reference that the caller must release. A failed query is
// recorded as a test failure and the call returns what the query left in p.
template <class I>
I* Query(IUnknown* pUnk, REFIID riid) {
    I* p = nullptr;
    EXPECT_EQ(S_OK, pUnk->QueryInterface(riid, reinterpret_cast<void**>(&p)));
    return p;
}

class RunTest : public GraphTest {
  protected:
    void SetUp() override {
        // The base creates m_pGraph, which the queries below need.
        GraphTest::SetUp();
        m_pControl = Query<IMediaControl>(m_pGraph, IID_IMediaControl);
        m_pEvents = Query<IMediaEventEx>(m_pGraph, IID_IMediaEventEx);
        m_pSeeking = Query<IMediaSeeking>(m_pGraph, IID_IMediaSeeking);
    }
    void TearDown() override {
        if (m_pControl) {
            // Stopped first so that streaming has ended before anything is released. The base
            // comes last, because it expects its own reference to be the final one on the graph.
            m_pControl->Stop();
            m_pControl->Release();
        }
        if (m_pEvents) m_pEvents->Release();
        if (m_pSeeking) m_pSeeking->Release();
        GraphTest::TearDown();
    }
    // Source -> renderer for each type given.
    std::vector<CTestFilter*> BuildPlayback(const std::vector<RegMediaType>& types, int cSamples, bool bClock,
                                            REFERENCE_TIME rtSampleDuration = 400000) {
        // One source feeds all the renderers, with output pin i for types[i]. Times are in units
        // of 100 ns, so the default duration of 400000 is 40 ms and 25 samples last one second.
        FilterDesc desc = SourceDesc(types, cSamples);
        desc.rtSampleDuration = rtSampleDuration;
        CTestFilter* pSource = Add(desc, u"Source");
        std::vector<CTestFilter*> renderers;
        for (size_t i = 0; i < types.size(); ++i) {
            // Class numbers run from 30 in the order of the types: video and audio give 30 and 31.
            // The null name leaves naming to the graph.
            CTestFilter* pRenderer = Add(RendererDesc(30 + static_cast<int>(i), types[i], bClock), nullptr);
            EXPECT_EQ(S_OK, m_pGraph->ConnectDirect(pSource->PinI(i), pRenderer->PinI(0), nullptr));
            renderers.push_back(pRenderer);
        }
        return renderers;
    }

    IMediaControl* m_pControl = nullptr;
    IMediaEventEx* m_pEvents = nullptr;
    IMediaSeeking* m_pSeeking = nullptr;
};

TEST_F(RunTest, StateChangesAndGetState) {
    std::vector<CTestFilter*> renderers = BuildPlayback({kVideo}, 25, true);
    OAFilterState fs = -1;
    EXPECT_EQ(S_OK, m_pControl->GetState(0, &fs));
    EXPECT_EQ(State_Stopped, fs);

    HRESULT hr = m_pControl->Pause();
    // S_FALSE means the change is still under way, as a renderer completes its pause only once a
    // sample has arrived. The GetState call below waits for that.
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
    EXPECT_EQ(S_OK, m_pControl->GetState(kWaitMs, &fs));  // the renderer cues its first sample
    EXPECT_EQ(State_Paused, fs);
    EXPECT_EQ(State_Paused, renderers[0]->StateNow());

    EXPECT_TRUE(SUCCEEDED(m_pControl->Run()));
    EXPECT_EQ(S_OK, m_pControl->GetState(kWaitMs, &fs));
    EXPECT_EQ(State_Running, fs);
    EXPECT_TRUE(renderers[0]->WaitRendered(2, kWaitMs));
    // Run went to every filter with one start time, in the clock's future
    // when it was given (the renderer's stream time starts near zero).
    IMediaFilter* pMediaFilter = Query<IMediaFilter>(m_pGraph, IID_IMediaFilter);
    IReferenceClock* pClock = nullptr;
    ASSERT_EQ(S_OK, pMediaFilter->GetSyncSource(&pClock));
    ASSERT_NE(nullptr, pClock);  // the system clock by default
    pClock->Release();
    // A negative stream time would mean that the sample was shown before the start time given to
    // Run.
    EXPECT_GE(renderers[0]->Rendered()[0].rtStreamTime, 0);

    EXPECT_EQ(S_OK, m_pControl->Stop());
    EXPECT_EQ(S_OK, m_pControl->GetState(0, &fs));
    EXPECT_EQ(State_Stopped, fs);
    EXPECT_EQ(State_Stopped, renderers[0]->StateNow());
    pMediaFilter->Release();
}

TEST_F(RunTest, FiltersChangeStateRenderersFirstThroughPaused) {
    // One log is shared by the three filters, so it holds their calls in a single sequence.
    auto pLog = std::make_shared<StateLog>();
    FilterDesc source = SourceDesc({kVideo}, 25);
    FilterDesc middle = TransformDesc(37, kVideo, kVideo);
    FilterDesc renderer = RendererDesc(38, kVideo);
    source.pLog = middle.pLog = renderer.pLog = pLog;
    // Added in an order unlike the stream's, so that list order cannot pass for it.
    CTestFilter* pMiddle = Add(middle, u"Middle");
    CTestFilter* pSource = Add(source, u"Source");
    CTestFilter* pRenderer = Add(renderer, u"Renderer");
    ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(pSource->PinI(0), pMiddle->PinI(0), nullptr));
    ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(pMiddle->PinI(1), pRenderer->PinI(0), nullptr));

    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));  // from stopped: pause, then run
    ASSERT_TRUE(pRenderer->WaitRendered(1, kWaitMs));
    ASSERT_EQ(S_OK, m_pControl->Stop());  // from running: pause, then stop
    const DWORD r = TestClsid(38).Data1, m = TestClsid(37).Data1, s = TestClsid(1).Data1;
    // Each row is one request that passes through paused. Within a step the order runs from the
    // renderer up to the source, so a filter is ready before the one that feeds it changes state.
    std::vector<std::pair<DWORD, char>> expected = {
        {r, 'P'}, {m, 'P'}, {s, 'P'}, {r, 'R'}, {m, 'R'}, {s, 'R'},
        {r, 'P'}, {m, 'P'}, {s, 'P'}, {r, 'S'}, {m, 'S'}, {s, 'S'},
    };
    // The filters write to the log under this mutex, so it is read under it too.
    std::lock_guard<std::mutex> lock(pLog->mutex);
    EXPECT_EQ(expected, pLog->calls);
}

TEST_F(RunTest, GetStateTimesOutWhileARendererCannotCue) {
    // An upstream filter that never sends: the renderer's pause never completes.
    CTestFilter* pSilent = Add(TransformDesc(35, kVideo, kVideo), u"Silent");
    CTestFilter* pRenderer = Add(RendererDesc(36, kVideo), u"Renderer");
    ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(pSilent->PinI(1), pRenderer->PinI(0), nullptr));
    // The renderer gets no sample, so the pause is accepted but stays incomplete.
    EXPECT_EQ(S_FALSE, m_pControl->Pause());
    OAFilterState fs = -1;
    // The 50 ms run out with a success code, not an error, and fs already holds the state being
    // moved to.
    EXPECT_EQ(VFW_S_STATE_INTERMEDIATE, m_pControl->GetState(50, &fs));
    EXPECT_EQ(State_Paused, fs);
    EXPECT_EQ(S_OK, m_pControl->Stop());
}

TEST_F(RunTest, OneCompleteWhenEveryRendererFinished) {
    std::vector<CTestFilter*> renderers = BuildPlayback({kVideo, kAudio}, 3, false);
    IMediaFilter* pMediaFilter = Query<IMediaFilter>(m_pGraph, IID_IMediaFilter);
    ASSERT_EQ(S_OK, pMediaFilter->SetSyncSource(nullptr));  // no clock: as fast as the data comes
    pMediaFilter->Release();

    LONG lCode = 0;
    // The graph is still stopped, so there is no completion to wait for.
    EXPECT_EQ(VFW_E_WRONG_STATE, m_pEvents->WaitForCompletion(0, &lCode));
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    ASSERT_TRUE(renderers[0]->WaitRendered(3, kWaitMs));
    ASSERT_TRUE(renderers[1]->WaitRendered(3, kWaitMs));

    // The queue's handle is signalled while an event waits.
    OAEVENT hEvent = 0;
    ASSERT_EQ(S_OK, m_pEvents->GetEventHandle(&hEvent));
    LONG_PTR p1 = 0, p2 = 0;
    std::vector<LONG> codes;
    for (;;) {
        // The first event may take a while, hence the long wait. Later rounds wait 200 ms, which
        // gives a wrong second EC_COMPLETE time to show up; E_ABORT then says the queue is empty.
        HRESULT hr = m_pEvents->GetEvent(&lCode, &p1, &p2, codes.empty() ? kWaitMs : 200);
        if (hr == E_ABORT) break;
        ASSERT_EQ(S_OK, hr);
        codes.push_back(lCode);
        m_pEvents->FreeEventParams(lCode, p1, p2);
    }
    // Both renderers posted their own EC_COMPLETE, as the next two checks show. The graph holds
    // these back and passes on a single one when the last renderer is done.
    EXPECT_EQ(1, std::count(codes.begin(), codes.end(), EC_COMPLETE));
    EXPECT_EQ(1, renderers[0]->CompletesPosted());
    EXPECT_EQ(1, renderers[1]->CompletesPosted());
    // The loop drained the queue, so the handle must have been reset.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(reinterpret_cast<HANDLE>(hEvent), 0));

    // Other events pass straight through; a Stop resets the count.
    ASSERT_EQ(S_OK, m_pControl->Stop());
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    // A second completion after Stop and Run shows that the count of finished renderers began
    // afresh. WaitForCompletion also takes the event off the queue, so the next one read is the
    // error posted below.
    EXPECT_EQ(S_OK, m_pEvents->WaitForCompletion(kWaitMs, &lCode));
    EXPECT_EQ(EC_COMPLETE, lCode);
    renderers[0]->NotifyGraph(EC_ERRORABORT, E_FAIL, 0);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(reinterpret_cast<HANDLE>(hEvent), 0));
    EXPECT_EQ(S_OK, m_pEvents->GetEvent(&lCode, &p1, &p2, 0));
    EXPECT_EQ(EC_ERRORABORT, lCode);
    // The parameter is pointer-sized; narrowing it gives back the HRESULT whichever way it was
    // widened.
    EXPECT_EQ(E_FAIL, static_cast<HRESULT>(p1));
}

TEST_F(RunTest, SeekWhileRunningRestartsTheStreamAtZero) {
    // 10 samples of 200 ms, paced by the system clock: right after the seek at
    // most the sample at the target can have rendered.
    const REFERENCE_TIME rtSample = 2000000;
    std::vector<CTestFilter*> renderers = BuildPlayback({kVideo}, 10, true, rtSample);
    CTestFilter* pRenderer = renderers[0];
    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    ASSERT_TRUE(pRenderer->WaitRendered(2, kWaitMs));
    // The second sample is stamped 200 ms, so this is at least one sample long. That margin makes
    // the later comparison with the restarted stream time meaningful.
    REFERENCE_TIME rtStreamBefore = pRenderer->Rendered().back().rtStreamTime;
    ASSERT_GE(rtStreamBefore, rtSample);

    LONGLONG rtTarget = 5 * rtSample;  // 1 s
    ASSERT_EQ(S_OK, m_pSeeking->SetPositions(&rtTarget, AM_SEEKING_AbsolutePositioning, nullptr,
                                             AM_SEEKING_NoPositioning));
    LONGLONG rtNow = -1;
    EXPECT_EQ(S_OK, m_pSeeking->GetCurrentPosition(&rtNow));
    EXPECT_EQ(rtTarget, rtNow);

    std::vector<RenderedSample> all = pRenderer->Rendered();
    // The renderer's list still holds samples from before the seek, so the new ones are found by
    // media time and not by position in the list.
    auto isTarget = [&](const RenderedSample& r) { return r.rtMedia == rtTarget; };
    // At most 100 rounds of 100 ms, which adds up to kWaitMs. Each round waits for one more sample
    // than was last seen.
    for (int i = 0; i < 100 && std::none_of(all.begin(), all.end(), isTarget); ++i) {
        pRenderer->WaitRendered(all.size() + 1, kWaitMs / 100);
        all = pRenderer->Rendered();
    }
    auto it = std::find_if(all.begin(), all.end(), isTarget);
    ASSERT_NE(all.end(), it);
    size_t cBefore = static_cast<size_t>(it - all.begin());
    ASSERT_TRUE(pRenderer->WaitRendered(cBefore + 3, kWaitMs));
    all = pRenderer->Rendered();
    // Stamps restart at zero with the media times continuing from the target,
    for (size_t i = 0; i < 3; ++i) {
        // For i = 2 the stamp is 4000000 and the media time 14000000: stamps count from the seek,
        // media times from the start of the stream.
        EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * rtSample, all[cBefore + i].rtStamp);
        EXPECT_EQ(rtTarget + static_cast<REFERENCE_TIME>(i) * rtSample, all[cBefore + i].rtMedia);
    }
    EXPECT_TRUE(all[cBefore].bDiscontinuity);
    // and so does the stream time: the first new sample is not late.
    EXPECT_LT(all[cBefore].rtStreamTime, rtStreamBefore);

    LONGLONG rtDuration = 0;
    EXPECT_EQ(S_OK, m_pSeeking->GetDuration(&rtDuration));
    // The whole stream, 2 s, and not what is left after the seek.
    EXPECT_EQ(10 * rtSample, rtDuration);
}

TEST_F(RunTest, SeekWhilePausedReportsTheTargetUntilDataComes) {
    std::vector<CTestFilter*> renderers = BuildPlayback({kVideo}, 50, true);
    ASSERT_TRUE(SUCCEEDED(m_pControl->Pause()));
    OAFilterState fs;
    ASSERT_EQ(S_OK, m_pControl->GetState(kWaitMs, &fs));

    // 1.2 s into a stream of 50 samples of 40 ms, so it falls exactly on the start of sample 30,
    // counting from 0.
    LONGLONG rtTarget = 12000000;
    ASSERT_EQ(S_OK, m_pSeeking->SetPositions(&rtTarget, AM_SEEKING_AbsolutePositioning, nullptr,
                                             AM_SEEKING_NoPositioning));
    LONGLONG rtNow = -1;
    EXPECT_EQ(S_OK, m_pSeeking->GetCurrentPosition(&rtNow));
    EXPECT_EQ(rtTarget, rtNow);
    EXPECT_EQ(S_OK, m_pControl->GetState(kWaitMs, &fs));  // cued again at the new place

    ASSERT_TRUE(SUCCEEDED(m_pControl->Run()));
    ASSERT_TRUE(renderers[0]->WaitRendered(2, kWaitMs));
    // The sample cued before the seek must have been dropped unrendered, since the first one in
    // the list is already the target.
    EXPECT_EQ(rtTarget, renderers[0]->Rendered()[0].rtMedia);
    EXPECT_EQ(0, renderers[0]->Rendered()[0].rtStamp);
    EXPECT_EQ(S_OK, m_pSeeking->GetCurrentPosition(&rtNow));
    // Two samples have been rendered, the later one stamped 40 ms, so the position has moved past
    // the target.
    EXPECT_GT(rtNow, rtTarget);
}

TEST_F(RunTest, SeekingAnswersFromTheRenderers) {
    DWORD dwCaps = 0;
    EXPECT_EQ(E_NOTIMPL, m_pSeeking->GetCapabilities(&dwCaps));  // no renderer yet
    BuildPlayback({kVideo, kAudio}, 10, true);
    EXPECT_EQ(S_OK, m_pSeeking->GetCapabilities(&dwCaps));
    EXPECT_TRUE(dwCaps & AM_SEEKING_CanSeekAbsolute);
    // Asks for one ability the renderers offer and one they do not. S_FALSE says that just some
    // are met, and the mask is cut down to those.
    DWORD dwAsk = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanPlayBackwards;
    EXPECT_EQ(S_FALSE, m_pSeeking->CheckCapabilities(&dwAsk));
    EXPECT_EQ(static_cast<DWORD>(AM_SEEKING_CanSeekAbsolute), dwAsk);
    EXPECT_EQ(S_OK, m_pSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(S_OK, m_pSeeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME));
    // A GUID that names no time format, used as a sure mismatch.
    EXPECT_EQ(S_FALSE, m_pSeeking->IsFormatSupported(&MEDIATYPE_Video));
    LONGLONG rtConverted = 0;
    // A null target format stands for the current one, set to media time above, so the value comes
    // back unchanged.
    EXPECT_EQ(S_OK, m_pSeeking->ConvertTimeFormat(&rtConverted, nullptr, 1234, &TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(1234, rtConverted);
    double dRate = 0;
    EXPECT_EQ(S_OK, m_pSeeking->GetRate(&dRate));
    EXPECT_EQ(1.0, dRate);
    LONGLONG rtZero = 0;
    // Neither position is to be changed, which is reported as S_FALSE.
    EXPECT_EQ(S_FALSE,
              m_pSeeking->SetPositions(&rtZero, AM_SEEKING_NoPositioning, &rtZero, AM_SEEKING_NoPositioning));
}

}  // namespace
}  // namespace dshowtest
