// CSampleDeliveryQueue: delivers an output pin's samples, new segments and end
// of stream to the connected input pin, in the order they were handed over,
// through two threads of its own: one fills a sample (the job handed over
// with it, such as writing a picture into it), the other delivers it. The
// filter's streaming thread makes the next sample while the previous one is
// filled and the one before is taken by downstream.
//
// Not bounded: the output allocator's sample count is the bound (a streaming
// thread with every sample queued or held downstream waits in GetBuffer).
// Flushes are not queued: BeginFlush drops the samples and ends of stream that
// wait and flushes downstream at once, which releases a downstream Receive
// that blocks; EndFlush waits until both threads are idle before it passes the
// end of the flush on, so that nothing from before the flush arrives after it.
// New segments are never dropped. Stop drops what waits and
// joins the threads; downstream must be stopped first (as the graph does), so
// that a Receive in progress returns.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CSampleDeliveryQueue {
  public:
    // Fills the sample on the fill thread; FALSE drops it.
    using FillJob = std::function<bool(IMediaSample*)>;

    CSampleDeliveryQueue() = default;
    ~CSampleDeliveryQueue();
    CSampleDeliveryQueue(const CSampleDeliveryQueue&) = delete;
    CSampleDeliveryQueue& operator=(const CSampleDeliveryQueue&) = delete;

    // Starts the threads for the connected pin pPin and its IMemInputPin (both
    // referenced until Stop). S_OK, or E_OUTOFMEMORY when they cannot start.
    HRESULT Start(IPin* pPin, IMemInputPin* pInput);
    // Drops what waits, joins the threads and releases the pins. Not from the
    // queue's own threads.
    void Stop();
    bool IsStarted() const;

    // Each returns at once. Receive takes a reference to the sample and the
    // job (none: the sample is delivered as it is). Results: S_OK queued;
    // S_FALSE while flushing (dropped); the first result other than S_OK of an
    // earlier Receive downstream (dropped: downstream wants no more until a
    // flush or a restart); VFW_E_WRONG_STATE when not started.
    HRESULT Receive(IMediaSample* pSample, FillJob job = nullptr);
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
    HRESULT EndOfStream();
    // Runs task on the fill thread after what was handed over before it; it
    // delivers nothing. A flush or Stop drops it unless it has begun. S_OK
    // queued, S_FALSE while flushing, VFW_E_WRONG_STATE when not started.
    HRESULT RunOnFillThread(std::function<void()> task);
    // The result of the downstream call.
    HRESULT BeginFlush();
    HRESULT EndFlush();

  private:
    enum class Kind { Sample, NewSegment, EndOfStream, Task };
    struct Item {
        Kind kind = Kind::Sample;
        IMediaSample* pSample = nullptr;  // referenced (Sample)
        FillJob job;                      // Task: called with no sample
        REFERENCE_TIME tStart = 0, tStop = 0;
        double dRate = 1.0;
    };

    HRESULT Post(Item item);
    void FillMain();
    void DeliveryMain();
    // Moves the samples and ends of stream of pFrom to pTo, keeping the segments.
    static void TakeData(std::deque<Item>* pFrom, std::deque<Item>* pTo);
    // Releases the samples and jobs of the items (without the lock held).
    static void Drop(std::deque<Item>* pItems);

    // Wakes every waiter (stopping).
    void NotifyAll();

    mutable std::mutex m_mutex;
    // One per waiter, so that a sample handed over wakes only the thread that
    // takes it: the fill thread (m_toFill), the delivery thread (m_toDeliver),
    // and EndFlush waiting for both to be idle.
    std::condition_variable m_cvFill;
    std::condition_variable m_cvDeliver;
    std::condition_variable m_cvIdle;
    std::deque<Item> m_toFill;     // in order, for the fill thread
    std::deque<Item> m_toDeliver;  // in order, filled, for the delivery thread
    std::thread m_fillThread;
    std::thread m_deliveryThread;
    IPin* m_pPin = nullptr;
    IMemInputPin* m_pInput = nullptr;
    bool m_bStarted = false;
    bool m_bStopping = false;
    bool m_bFlushing = false;
    bool m_bFilling = false;     // the fill thread runs a job
    bool m_bDelivering = false;  // the delivery thread is inside a downstream call
    HRESULT m_hrReceive = S_OK;  // first failure of Receive downstream
};
