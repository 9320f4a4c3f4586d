// The system reference clock: time, one-shot and periodic advises, arguments.
#include <dshow.h>
#include <gtest/gtest.h>
#include <pomrel_layer.h>

namespace {

// Checks the system clock through IReferenceClock, using a real event to observe its signals. Each
// test gets its own clock and event from SetUp, and TearDown checks that no reference or COM
// object outlives the test. The advise tests pass a time read by Now with an offset or period,
// then wait on the event. Clock times are in 100 ns units, waits in milliseconds.
class SystemClockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        // Counted before the clock is created, so TearDown must release the clock before it
        // compares.
        m_cLiveBefore = PomrelLiveComObjects();
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IReferenceClock, reinterpret_cast<void**>(&m_pClock)));
        // Auto-reset: a successful wait consumes the signal, so the next wait needs a new one.
        m_hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    void TearDown() override {
        if (m_pClock) EXPECT_EQ(0u, m_pClock->Release());
        CloseHandle(m_hEvent);
        EXPECT_EQ(m_cLiveBefore, PomrelLiveComObjects());
        CoUninitialize();
    }
    REFERENCE_TIME Now() {
        REFERENCE_TIME t = 0;
        EXPECT_EQ(S_OK, m_pClock->GetTime(&t));
        return t;
    }

    IReferenceClock* m_pClock = nullptr;
    HANDLE m_hEvent = nullptr;
    LONG m_cLiveBefore = 0;
};

TEST_F(SystemClockTest, TimeNeverGoesBack) {
    REFERENCE_TIME last = Now();
    for (int i = 0; i < 1000; ++i) {
        REFERENCE_TIME t = Now();
        ASSERT_GE(t, last);
        last = t;
    }
    EXPECT_EQ(E_POINTER, m_pClock->GetTime(nullptr));
}

TEST_F(SystemClockTest, AdviseTimeSignalsOnceWhenTheTimeIsReached) {
    REFERENCE_TIME base = Now();
    DWORD_PTR dwCookie = 0;
    // Due 20 ms after base; the 10 s wait is only an upper limit for a slow machine.
    ASSERT_EQ(S_OK, m_pClock->AdviseTime(base, 200000, reinterpret_cast<HEVENT>(m_hEvent), &dwCookie));
    EXPECT_NE(0u, dwCookie);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_hEvent, 10000));
    EXPECT_GE(Now(), base + 200000);                              // not early
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(m_hEvent, 100));  // one-shot
    // The advise ended when it fired, so its cookie no longer names anything to cancel.
    EXPECT_EQ(S_FALSE, m_pClock->Unadvise(dwCookie));

    // A time in the past signals at once.
    ASSERT_EQ(S_OK, m_pClock->AdviseTime(1, 0, reinterpret_cast<HEVENT>(m_hEvent), &dwCookie));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_hEvent, 10000));
}

TEST_F(SystemClockTest, UnadviseCancelsAPendingAdvise) {
    DWORD_PTR dwCookie = 0;
    ASSERT_EQ(S_OK, m_pClock->AdviseTime(Now(), 3000000, reinterpret_cast<HEVENT>(m_hEvent), &dwCookie));
    EXPECT_EQ(S_OK, m_pClock->Unadvise(dwCookie));
    // The advise was due after 300 ms, so 400 ms without a signal shows that it was cancelled.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(m_hEvent, 400));
}

TEST_F(SystemClockTest, AdvisePeriodicKeepsSignalling) {
    DWORD_PTR dwCookie = 0;
    ASSERT_EQ(S_OK,
              m_pClock->AdvisePeriodic(Now(), 100000, reinterpret_cast<HSEMAPHORE>(m_hEvent), &dwCookie));
    // Each wait resets the event, so three successes need three separate signals.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_hEvent, 10000)) << "tick " << i;
    EXPECT_EQ(S_OK, m_pClock->Unadvise(dwCookie));
}

TEST_F(SystemClockTest, ArgumentChecks) {
    HEVENT hEvent = reinterpret_cast<HEVENT>(m_hEvent);
    DWORD_PTR dwCookie = 0;
    EXPECT_EQ(E_POINTER, m_pClock->AdviseTime(Now(), 0, hEvent, nullptr));
    EXPECT_EQ(E_INVALIDARG, m_pClock->AdviseTime(Now(), 0, 0, &dwCookie));
    // Base plus offset must be positive and fit in 64 bits: 0 + 0 = 0 and -100 + 50 = -50 are
    // refused, as is the overflowing INT64_MAX + INT64_MAX.
    EXPECT_EQ(E_INVALIDARG, m_pClock->AdviseTime(0, 0, hEvent, &dwCookie));
    EXPECT_EQ(E_INVALIDARG, m_pClock->AdviseTime(-100, 50, hEvent, &dwCookie));
    EXPECT_EQ(E_INVALIDARG, m_pClock->AdviseTime(INT64_MAX, INT64_MAX, hEvent, &dwCookie));
    EXPECT_EQ(E_POINTER, m_pClock->AdvisePeriodic(Now(), 1, hEvent, nullptr));
    EXPECT_EQ(E_INVALIDARG, m_pClock->AdvisePeriodic(Now(), 0, hEvent, &dwCookie));
    EXPECT_EQ(E_INVALIDARG, m_pClock->AdvisePeriodic(0, 100, hEvent, &dwCookie));
    EXPECT_EQ(E_INVALIDARG, m_pClock->AdvisePeriodic(Now(), 100, 0, &dwCookie));
    EXPECT_EQ(S_FALSE, m_pClock->Unadvise(12345));
}

}  // namespace
