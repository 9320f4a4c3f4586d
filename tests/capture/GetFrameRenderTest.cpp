// The null renderer: its overrides alone, and behind the kit's test source
// with the system reference clock, where the ignore-clock flag decides whether
// a sample far in the clock's future is rendered (and the end of the stream
// reported) at once or at its time. The source and event-sink doubles are the
// kit tests' own.
#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "GetFrameRender.h"
#include "KitTestFilters.h"
#include "pomrel_layer.h"

namespace {

constexpr REFERENCE_TIME kTenSeconds = 100000000;

// Polls until done() or about 5 s; returns done().
template <class Done>
bool WaitFor(Done done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

class GetFrameRenderTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { CoInitializeEx(NULL, COINIT_MULTITHREADED); }
    static void TearDownTestSuite() { CoUninitialize(); }

    void SetUp() override {
        m_cLiveAtStart = PomrelLiveComObjects();
        HRESULT hr = S_OK;  // the kit's constructors report failures only
        m_pRender = static_cast<CGetFrameRender*>(CGetFrameRender::CreateInstance(NULL, &hr));
        ASSERT_EQ(hr, S_OK);
        m_pRender->NonDelegatingAddRef();
    }
    void TearDown() override {
        if (m_pSource && m_pRender) {
            m_pRender->Stop();
            m_pSource->Stop();
            m_pSource->Join();
            m_pSource->JoinFilterGraph(NULL, NULL);
            m_pRender->JoinFilterGraph(NULL, NULL);
            m_pSource->SetSyncSource(NULL);
            m_pRender->SetSyncSource(NULL);
            m_pSource->Pin()->Disconnect();
            m_pRender->GetPin(0)->Disconnect();
            m_pSource->Release();
            m_pSource = NULL;
        }
        if (m_pClock) m_pClock->Release();
        m_pClock = NULL;
        if (m_pRender) m_pRender->NonDelegatingRelease();
        EXPECT_EQ(PomrelLiveComObjects(), m_cLiveAtStart) << "COM objects left alive";
    }

    // The test source connected to the renderer, both on the system clock and
    // reporting to the sink double.
    void Chain() {
        m_pSource = new CTestSource();
        m_pSource->AddRef();
        ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, NULL, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                                   reinterpret_cast<void**>(&m_pClock)),
                  S_OK);
        m_pSource->JoinFilterGraph(&m_sink, NULL);
        m_pRender->JoinFilterGraph(&m_sink, NULL);
        m_pSource->SetSyncSource(m_pClock);
        m_pRender->SetSyncSource(m_pClock);
        ASSERT_EQ(m_pSource->Pin()->Connect(m_pRender->GetPin(0), NULL), S_OK);
    }
    void Pause() {
        m_pRender->Pause();
        m_pSource->Pause();
    }
    // Stream time 0 is now.
    void Run() {
        REFERENCE_TIME rtNow = 0;
        m_pClock->GetTime(&rtNow);
        m_pRender->Run(rtNow);
        m_pSource->Run(rtNow);
    }
    // Whether the source got past delivering its samples, within about 5 s.
    bool SourceFinishes() {
        return WaitFor([&] { return m_sink.Count(EC_COMPLETE) > 0; });
    }

    LONG m_cLiveAtStart = 0;
    CGetFrameRender* m_pRender = NULL;
    CTestSource* m_pSource = NULL;
    IReferenceClock* m_pClock = NULL;
    CEventSinkDouble m_sink;
};

TEST_F(GetFrameRenderTest, OverridesAndSetting) {
    EXPECT_EQ(m_pRender->DoRenderSample(NULL), E_POINTER);
    EXPECT_TRUE(m_pRender->GetIgnoreClock()) << "TRUE on a new renderer";

    CMediaType audio, video, other, none;
    audio.SetType(&MEDIATYPE_Audio);
    MakePictureType(&video);
    other.SetType(&MEDIATYPE_Text);
    for (const CMediaType* pmt : {&audio, &video, &other, &none})
        EXPECT_EQ(m_pRender->CheckMediaType(pmt), S_OK);

    IGetFrameRender* pSetting = NULL;
    ASSERT_EQ(m_pRender->QueryInterface(IID_IGetFrameRender, reinterpret_cast<void**>(&pSetting)), S_OK);
    EXPECT_EQ(pSetting->SetIgnoreClock(FALSE), S_OK);
    EXPECT_FALSE(pSetting->GetIgnoreClock());
    EXPECT_EQ(pSetting->SetIgnoreClock(TRUE), S_OK);
    EXPECT_TRUE(m_pRender->GetIgnoreClock());
    pSetting->Release();
    EXPECT_EQ(m_pRender->NonDelegatingQueryInterface(IID_IGetFrameRender, NULL), E_POINTER);
}

TEST_F(GetFrameRenderTest, RunningWithTheFlagASampleFarAheadIsRenderedAndEndedAtOnce) {
    Chain();
    Pause();
    Run();
    m_pSource->StartPushing(1, kTenSeconds);
    ASSERT_TRUE(SourceFinishes()) << "sample or end of stream waited for the clock";
    EXPECT_EQ(m_pSource->Join(), S_OK);
    EXPECT_EQ(m_sink.LastParam2(EC_COMPLETE),
              reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_pRender)));
    // The base's timer for the sample's stop time is cancelled: no second notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_sink.Count(EC_COMPLETE), 1);
}

TEST_F(GetFrameRenderTest, EndOfStreamIsReportedOnceWhenTheLastSampleLiesJustAhead) {
    // Ahead by less than the wait below, so a timer left running would fire.
    Chain();
    Pause();
    Run();
    m_pSource->StartPushing(3, 3000000);  // 0.3 s, 0.34 s, 0.38 s
    ASSERT_TRUE(SourceFinishes());
    EXPECT_EQ(m_pSource->Join(), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(m_sink.Count(EC_COMPLETE), 1);
}

TEST_F(GetFrameRenderTest, WithoutTheFlagASampleWaitsForItsTime) {
    m_pRender->SetIgnoreClock(FALSE);
    Chain();
    Pause();
    Run();
    m_pSource->StartPushing(1, kTenSeconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_sink.Count(EC_COMPLETE), 0) << "rendered before its time";
    // Setting the flag again takes effect at the next sample or end of stream;
    // the waiting one is released by Stop in TearDown.
}

class GetFrameRenderPausedTest : public GetFrameRenderTest, public ::testing::WithParamInterface<BOOL> {};

TEST_P(GetFrameRenderPausedTest, TheFirstSampleIsHeldWhateverTheFlag) {
    m_pRender->SetIgnoreClock(GetParam());
    Chain();
    Pause();
    m_pSource->StartPushing(2, 0);
    // Cued: the pause completes with the first sample, which is held there.
    FILTER_STATE state;
    EXPECT_TRUE(WaitFor([&] { return m_pRender->GetState(0, &state) == S_OK; }));
    EXPECT_EQ(state, State_Paused);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_sink.Count(EC_COMPLETE), 0);
    Run();
    EXPECT_TRUE(SourceFinishes()) << "the held sample is rendered once running";
    EXPECT_EQ(m_pSource->Join(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Flag, GetFrameRenderPausedTest, ::testing::Values(TRUE, FALSE),
                         [](const ::testing::TestParamInfo<BOOL>& info) {
                             return info.param ? "Set" : "Clear";
                         });

}  // namespace
