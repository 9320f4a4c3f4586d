/*
 * Moves samples, segments and the end of stream downstream on two threads, so that the caller
 * waits neither for a sample to be filled nor for Receive. Post puts items on m_toFill; the fill
 * thread runs an item's job, if it has one, and passes it to m_toDeliver, from which the delivery
 * thread calls the pin. One thread per stage and first-in, first-out queues keep the order. The
 * mutex guards the queues and flags and is released around jobs and downstream calls. A failed
 * Receive is reported by a later call, not by the one that posted the sample.
 */
#include "SampleDeliveryQueue.h"

#include <system_error>
#include <utility>

CSampleDeliveryQueue::~CSampleDeliveryQueue() { Stop(); }

HRESULT CSampleDeliveryQueue::Start(IPin* pPin, IMemInputPin* pInput) {
    if (!pPin || !pInput) return E_POINTER;
    Stop();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pPin = pPin;
        m_pInput = pInput;
        // These references last until Stop, or until the failure path below, so both threads can
        // use the pointers without the lock.
        m_pPin->AddRef();
        m_pInput->AddRef();
        m_bStopping = false;
        m_bFlushing = false;
        m_hrReceive = S_OK;
    }
    try {
        m_fillThread = std::thread(&CSampleDeliveryQueue::FillMain, this);
        m_deliveryThread = std::thread(&CSampleDeliveryQueue::DeliveryMain, this);
    } catch (const std::system_error&) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // m_bStarted is still false here, so Stop would return at once; the fill thread, if it
            // was the one that started, has to be ended and the references dropped on the spot.
            m_bStopping = true;
        }
        m_cvFill.notify_one();
        if (m_fillThread.joinable()) m_fillThread.join();
        m_pPin->Release();
        m_pInput->Release();
        m_pPin = nullptr;
        m_pInput = nullptr;
        return E_OUTOFMEMORY;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set only when both threads exist; until then Post refuses with VFW_E_WRONG_STATE.
    m_bStarted = true;
    return S_OK;
}

void CSampleDeliveryQueue::Stop() {
    std::deque<Item> toFill, toDeliver;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Makes a repeated Stop harmless, as when the destructor or Start calls it on a stopped
        // queue.
        if (!m_bStarted) return;
        m_bStopping = true;
        toFill.swap(m_toFill);
        toDeliver.swap(m_toDeliver);
    }
    NotifyAll();
    Drop(&toFill);
    Drop(&toDeliver);
    // A job or a Receive that is already running is not interrupted: the join lasts until it
    // returns. Stop must therefore not be called from either thread.
    m_fillThread.join();
    m_deliveryThread.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        toDeliver.swap(m_toDeliver);  // what the fill thread finished while stopping
        m_bStarted = false;
    }
    Drop(&toDeliver);
    m_pPin->Release();
    m_pInput->Release();
    m_pPin = nullptr;
    m_pInput = nullptr;
}

void CSampleDeliveryQueue::NotifyAll() {
    m_cvFill.notify_all();
    m_cvDeliver.notify_all();
    m_cvIdle.notify_all();
}

bool CSampleDeliveryQueue::IsStarted() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bStarted;
}

// Moves everything but segments to pTo, in order. From sample, segment, end of stream, only the
// segment stays. Waiting tasks are moved as well, so a flush drops them without running them.
void CSampleDeliveryQueue::TakeData(std::deque<Item>* pFrom, std::deque<Item>* pTo) {
    std::deque<Item> kept;
    for (Item& item : *pFrom) (item.kind == Kind::NewSegment ? kept : *pTo).push_back(std::move(item));
    pFrom->swap(kept);
}

void CSampleDeliveryQueue::Drop(std::deque<Item>* pItems) {
    for (Item& item : *pItems) {
        if (item.pSample) item.pSample->Release();
    }
    pItems->clear();  // the jobs too, and what they hold
}

HRESULT CSampleDeliveryQueue::Post(Item item) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bStarted || m_bStopping) return VFW_E_WRONG_STATE;
        // A segment is no data: it passes a flush, as it would going straight downstream.
        if (m_bFlushing && item.kind != Kind::NewSegment) return S_FALSE;
        // The first result other than S_OK, S_FALSE included, is returned for each further sample
        // until EndFlush or a new Start. Segments, tasks and the end of stream still pass.
        if (item.kind == Kind::Sample && m_hrReceive != S_OK) return m_hrReceive;
        if (item.pSample) item.pSample->AddRef();
        m_toFill.push_back(std::move(item));
    }
    // After the unlock, so that the fill thread does not wake into a held lock.
    m_cvFill.notify_one();
    return S_OK;
}

HRESULT CSampleDeliveryQueue::Receive(IMediaSample* pSample, FillJob job) {
    if (!pSample) return E_POINTER;
    Item item;
    item.pSample = pSample;
    item.job = std::move(job);
    return Post(std::move(item));
}

HRESULT CSampleDeliveryQueue::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    Item item;
    item.kind = Kind::NewSegment;
    item.tStart = tStart;
    item.tStop = tStop;
    item.dRate = dRate;
    return Post(std::move(item));
}

HRESULT CSampleDeliveryQueue::EndOfStream() {
    Item item;
    item.kind = Kind::EndOfStream;
    return Post(std::move(item));
}

HRESULT CSampleDeliveryQueue::RunOnFillThread(std::function<void()> task) {
    Item item;
    item.kind = Kind::Task;
    // Wrapped as a job, the task takes its turn among the samples on the fill thread. FillMain
    // then discards the item, which has no sample to release.
    item.job = [task = std::move(task)](IMediaSample*) {
        task();
        return false;  // nothing to deliver
    };
    return Post(std::move(item));
}

HRESULT CSampleDeliveryQueue::BeginFlush() {
    std::deque<Item> toFill, toDeliver;
    IPin* pPin = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bStarted) return VFW_E_WRONG_STATE;
        // Set in the same hold of the lock that empties the queues, so no sample can slip in
        // between.
        m_bFlushing = true;
        TakeData(&m_toFill, &toFill);
        TakeData(&m_toDeliver, &toDeliver);
        pPin = m_pPin;
        // Keeps the pin alive through the call below, which runs unlocked, even if Stop gives up
        // the queue's own reference meanwhile.
        pPin->AddRef();
    }
    Drop(&toFill);
    Drop(&toDeliver);
    // Called without the lock, because the delivery thread needs it to finish once its Receive
    // returns.
    HRESULT hr = pPin->BeginFlush();
    pPin->Release();
    return hr;
}

HRESULT CSampleDeliveryQueue::EndFlush() {
    IPin* pPin = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_bStarted) return VFW_E_WRONG_STATE;
        // Downstream is flushing, so a Receive of the delivery thread returns;
        // what is left are segments, delivered before the end of the flush.
        m_cvIdle.wait(lock, [&] {
            return m_bStopping || (!m_bFilling && !m_bDelivering && m_toFill.empty() && m_toDeliver.empty());
        });
        pPin = m_pPin;
        pPin->AddRef();
    }
    HRESULT hr = pPin->EndFlush();
    pPin->Release();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared only after downstream has ended its flush: a sample posted before that still gets
    // S_FALSE and cannot arrive too early.
    m_bFlushing = false;
    m_hrReceive = S_OK;  // what failed during the flush is forgotten
    return hr;
}

void CSampleDeliveryQueue::FillMain() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cvFill.wait(lock, [&] { return m_bStopping || !m_toFill.empty(); });
        if (m_bStopping) return;
        // An item without a job goes from one queue to the other within a single hold of the lock,
        // so EndFlush cannot find both queues empty while it is on its way. For an item with a
        // job, m_bFilling covers the gap.
        Item item = std::move(m_toFill.front());
        m_toFill.pop_front();
        bool bKeep = true;
        if (item.job) {
            m_bFilling = true;
            lock.unlock();
            bKeep = item.job(item.pSample);
            item.job = nullptr;  // what it holds goes now, not with the sample downstream
            lock.lock();
            m_bFilling = false;
            // A flush or stop that came meanwhile has dropped what waited: this goes too.
            bKeep = bKeep && !m_bFlushing && !m_bStopping;
        }
        const bool bWakeFlush = m_bFlushing;  // EndFlush may wait for this thread to be idle
        IMediaSample* pDropped = bKeep ? nullptr : item.pSample;
        // A segment has no job, so bKeep stays true and it passes even during a flush.
        if (bKeep) m_toDeliver.push_back(std::move(item));
        lock.unlock();
        if (bKeep) m_cvDeliver.notify_one();
        if (pDropped) pDropped->Release();
        if (bWakeFlush) m_cvIdle.notify_all();
        lock.lock();
    }
}

void CSampleDeliveryQueue::DeliveryMain() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_cvDeliver.wait(lock, [&] { return m_bStopping || !m_toDeliver.empty(); });
        if (m_bStopping) return;
        Item item = std::move(m_toDeliver.front());
        m_toDeliver.pop_front();
        // Stands for the item that has left the queue but is not yet delivered; without it
        // EndFlush could go on during a Receive.
        m_bDelivering = true;
        lock.unlock();

        HRESULT hr = S_OK;
        switch (item.kind) {
            case Kind::Sample:
                hr = m_pInput->Receive(item.pSample);
                // Gives back the reference taken in Post.
                item.pSample->Release();
                break;
            case Kind::NewSegment:
                m_pPin->NewSegment(item.tStart, item.tStop,
                                   item.dRate);  // downstream's answer changes nothing here
                break;
            case Kind::EndOfStream:
                m_pPin->EndOfStream();  // nor does this one
                break;
            case Kind::Task:
                break;  // run by the fill thread, never handed on
        }

        lock.lock();
        m_bDelivering = false;
        // Keeps the first failure only, and none from a flush, where a refusal is expected. If
        // sample 5 fails with 6 and 7 already queued, those two are still delivered, and the next
        // sample posted gets the error.
        if (item.kind == Kind::Sample && hr != S_OK && m_hrReceive == S_OK && !m_bFlushing) m_hrReceive = hr;
        if (m_bFlushing) {
            lock.unlock();
            m_cvIdle.notify_all();  // EndFlush may wait for this thread to be idle
            lock.lock();
        }
    }
}
