// CSampleDeliveryQueue on its own, between a test's streaming thread and a
// recording downstream pin whose Receive can hold a sample until a flush (as
// a paused renderer does): order of samples, segments and end of stream;
// flush and stop while one sample is held downstream, one is being filled and
// more wait (nothing of them arrives later, every sample and job is let go);
// a refusal from downstream reported to the next Receive until a flush; tasks
// run on the fill thread in their turn.
#include <SampleDeliveryQueue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A sample that counts its references and knows whether its job ran.
class CTestSample : public IMediaSample {
  public:
    explicit CTestSample(int id) : m_id(id) {}
    int Id() const { return m_id; }
    ULONG Refs() const { return m_cRef; }
    std::atomic<bool> bFilled{false};

    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }  // owned by the test
    STDMETHODIMP GetPointer(BYTE**) override { return E_NOTIMPL; }
    STDMETHODIMP_(LONG) GetSize() override { return 0; }
    STDMETHODIMP GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    STDMETHODIMP IsSyncPoint() override { return S_OK; }
    STDMETHODIMP SetSyncPoint(BOOL) override { return S_OK; }
    STDMETHODIMP IsPreroll() override { return S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL) override { return S_OK; }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return 0; }
    STDMETHODIMP SetActualDataLength(LONG) override { return S_OK; }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override {
        *ppMediaType = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL) override { return S_OK; }
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

  private:
    const int m_id;
    std::atomic<ULONG> m_cRef{1};
};

// Downstream: logs what reaches it ("S3" a sample and whether it was filled,
// "NS", "EOS", "BF", "EF"); Receive holds a sample while bHold is set, until
// a flush begins or the test lets it go.
class CRecordingPin : public IPin, public IMemInputPin {
  public:
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> log;
    bool bHold = false;
    bool bReleased = false;
    bool bHolding = false;
    bool bFlushing = false;
    HRESULT hrReceive = S_OK;

    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
    void ReleaseHold() {
        std::lock_guard<std::mutex> lock(mutex);
        bReleased = true;
        cv.notify_all();
    }
    void WaitHolding() {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return bHolding; });
    }
    void WaitLogSize(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return log.size() >= n; });
    }

    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_cRef; }
    STDMETHODIMP_(ULONG) Release() override { return --m_cRef; }
    ULONG Refs() const { return m_cRef; }

    // IMemInputPin
    STDMETHODIMP Receive(IMediaSample* pSample) override {
        CTestSample* p = static_cast<CTestSample*>(pSample);
        std::unique_lock<std::mutex> lock(mutex);
        log.push_back("S" + std::to_string(p->Id()) + (p->bFilled ? "" : " unfilled"));
        cv.notify_all();
        if (bHold && !bFlushing && !bReleased) {
            bHolding = true;
            cv.notify_all();
            cv.wait(lock, [&] { return bFlushing || bReleased; });
            bHolding = false;
        }
        return bFlushing ? S_FALSE : hrReceive;
    }
    STDMETHODIMP GetAllocator(IMemAllocator**) override { return VFW_E_NO_ALLOCATOR; }
    STDMETHODIMP NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveMultiple(IMediaSample**, LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveCanBlock() override { return S_OK; }

    // IPin
    STDMETHODIMP EndOfStream() override { return Note("EOS"); }
    STDMETHODIMP BeginFlush() override {
        std::lock_guard<std::mutex> lock(mutex);
        bFlushing = true;
        log.push_back("BF");
        cv.notify_all();
        return S_OK;
    }
    STDMETHODIMP EndFlush() override {
        std::lock_guard<std::mutex> lock(mutex);
        bFlushing = false;
        log.push_back("EF");
        cv.notify_all();
        return S_OK;
    }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return Note("NS"); }
    STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect() override { return E_NOTIMPL; }
    STDMETHODIMP ConnectedTo(IPin**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pDir) override {
        *pDir = PINDIR_INPUT;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }

  private:
    HRESULT Note(const char* what) {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(what);
        cv.notify_all();
        return S_OK;
    }
    std::atomic<ULONG> m_cRef{1};
};

// A job that marks its sample filled; while gated it waits for the gate to open.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool bOpen = true;
    bool bEntered = false;
    void Close() {
        std::lock_guard<std::mutex> lock(mutex);
        bOpen = false;
        bEntered = false;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex);
        bOpen = true;
        cv.notify_all();
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return bEntered; });
    }
};

class DeliveryQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 8; ++i) m_samples.push_back(std::make_unique<CTestSample>(i));
        ASSERT_EQ(S_OK, m_queue.Start(&m_pin, &m_pin));
    }
    void TearDown() override {
        m_gate.Open();
        m_queue.Stop();
        for (auto& s : m_samples) EXPECT_EQ(1u, s->Refs()) << "sample " << s->Id() << " still referenced";
        EXPECT_EQ(1u, m_pin.Refs()) << "downstream pin still referenced";
        for (auto& w : m_jobTokens)
            EXPECT_TRUE(w.expired()) << "a job (and what it holds) outlived the queue";
    }

    // Queues sample i with a job that fills it (through the gate).
    HRESULT Post(int i) {
        auto token = std::make_shared<int>(i);  // stands for the picture a job holds
        m_jobTokens.push_back(token);
        CTestSample* p = m_samples[i].get();
        Gate* pGate = &m_gate;
        return m_queue.Receive(p, [p, pGate, token](IMediaSample*) {
            std::unique_lock<std::mutex> lock(pGate->mutex);
            pGate->bEntered = true;
            pGate->cv.notify_all();
            pGate->cv.wait(lock, [&] { return pGate->bOpen; });
            p->bFilled = true;
            return true;
        });
    }

    CRecordingPin m_pin;
    CSampleDeliveryQueue m_queue;
    Gate m_gate;
    std::vector<std::unique_ptr<CTestSample>> m_samples;
    std::vector<std::weak_ptr<int>> m_jobTokens;
};

TEST_F(DeliveryQueue, EverythingArrivesInOrderAndFilled) {
    EXPECT_EQ(S_OK, m_queue.NewSegment(0, 100, 1.0));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(S_OK, Post(i));
    EXPECT_EQ(S_OK, m_queue.Receive(m_samples[3].get()));  // no job: as it is
    EXPECT_EQ(S_OK, m_queue.EndOfStream());
    m_pin.WaitLogSize(6);
    EXPECT_EQ((std::vector<std::string>{"NS", "S0", "S1", "S2", "S3 unfilled", "EOS"}), m_pin.Log());
}

TEST_F(DeliveryQueue, FlushWithOneHeldOneFillingAndMoreWaiting) {
    m_pin.bHold = true;
    EXPECT_EQ(S_OK, Post(0));
    m_pin.WaitHolding();  // sample 0 held downstream
    m_gate.Close();
    EXPECT_EQ(S_OK, Post(1));
    m_gate.WaitEntered();  // sample 1 being filled
    EXPECT_EQ(S_OK, Post(2));
    EXPECT_EQ(S_OK, m_queue.EndOfStream());
    EXPECT_EQ(S_OK, m_queue.NewSegment(0, 100, 1.0));  // a segment is kept through the flush

    EXPECT_EQ(S_OK, m_queue.BeginFlush());
    EXPECT_EQ(S_FALSE, Post(3)) << "refused while flushing";
    m_gate.Open();  // the fill in progress ends during the flush: its sample goes too
    EXPECT_EQ(S_OK, m_queue.EndFlush());
    EXPECT_EQ((std::vector<std::string>{"S0", "BF", "NS", "EF"}), m_pin.Log());
    EXPECT_EQ(1u, m_samples[1]->Refs());
    EXPECT_EQ(1u, m_samples[2]->Refs());

    m_pin.bHold = false;
    EXPECT_EQ(S_OK, Post(4));
    m_pin.WaitLogSize(5);
    EXPECT_EQ("S4", m_pin.Log().back());
}

TEST_F(DeliveryQueue, StopWithOneHeldAndMoreWaiting) {
    m_pin.bHold = true;
    EXPECT_EQ(S_OK, Post(0));
    m_pin.WaitHolding();
    EXPECT_EQ(S_OK, Post(1));
    EXPECT_EQ(S_OK, Post(2));
    EXPECT_EQ(S_OK, m_queue.EndOfStream());
    // Downstream lets its sample go once the stop has begun (a stopped
    // renderer does): what waited must be gone by then, not delivered.
    std::thread release([&] {
        while (m_queue.NewSegment(0, 100, 1.0) != VFW_E_WRONG_STATE) std::this_thread::yield();
        m_pin.ReleaseHold();
    });
    m_queue.Stop();
    release.join();
    EXPECT_EQ((std::vector<std::string>{"S0"}), m_pin.Log());
    EXPECT_EQ(VFW_E_WRONG_STATE, Post(3));

    // Started again, it delivers again.
    m_pin.bHold = false;
    ASSERT_EQ(S_OK, m_queue.Start(&m_pin, &m_pin));
    EXPECT_EQ(S_OK, Post(4));
    m_pin.WaitLogSize(2);
    EXPECT_EQ("S4", m_pin.Log().back());
}

// A task runs on the fill thread after the fills handed over before it and
// reaches nothing downstream; one still waiting when a flush begins is
// dropped, and one handed over during the flush is refused.
TEST_F(DeliveryQueue, TaskRunsAfterEarlierFillsAndAFlushDropsItUnbegun) {
    std::atomic<int> nRuns{0};
    std::atomic<bool> bAfterFill{false};
    EXPECT_EQ(S_OK, Post(0));
    EXPECT_EQ(S_OK, m_queue.RunOnFillThread([&] {
        bAfterFill = m_samples[0]->bFilled.load();
        ++nRuns;
    }));
    EXPECT_EQ(S_OK, Post(1));
    m_pin.WaitLogSize(2);
    EXPECT_EQ((std::vector<std::string>{"S0", "S1"}), m_pin.Log());
    EXPECT_EQ(1, nRuns.load());
    EXPECT_TRUE(bAfterFill.load());

    m_gate.Close();
    EXPECT_EQ(S_OK, Post(2));
    m_gate.WaitEntered();  // the fill thread is busy: the next task waits behind it
    EXPECT_EQ(S_OK, m_queue.RunOnFillThread([&] { ++nRuns; }));
    EXPECT_EQ(S_OK, m_queue.BeginFlush());
    EXPECT_EQ(S_FALSE, m_queue.RunOnFillThread([&] { ++nRuns; }));
    m_gate.Open();
    EXPECT_EQ(S_OK, m_queue.EndFlush());
    EXPECT_EQ(1, nRuns.load());
}

TEST_F(DeliveryQueue, RefusalIsReportedUntilAFlush) {
    m_pin.hrReceive = E_FAIL;
    EXPECT_EQ(S_OK, Post(0));
    m_pin.WaitLogSize(1);
    // The failure is recorded after Receive returns: wait until it shows.
    HRESULT hr = S_OK;
    for (int i = 1; i < 8 && hr == S_OK; ++i) {
        m_pin.WaitLogSize(static_cast<size_t>(i));
        hr = Post(i);
    }
    EXPECT_EQ(E_FAIL, hr) << "the next Receive after the refusal";
    EXPECT_EQ(S_OK, m_queue.EndOfStream()) << "the end of stream still goes";

    m_pin.hrReceive = S_OK;
    EXPECT_EQ(S_OK, m_queue.BeginFlush());
    EXPECT_EQ(S_OK, m_queue.EndFlush());
    const size_t n = m_pin.Log().size();
    EXPECT_EQ(S_OK, Post(0));
    m_pin.WaitLogSize(n + 1);
}

}  // namespace
