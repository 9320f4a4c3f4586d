// CVideoDecoderOutputPin: the video decoder's output pin. While the filter
// streams, its pictures, segments and end of stream reach downstream through a
// CSampleDeliveryQueue, so that decoding the next picture, writing this one
// into its sample and downstream's work on the one before run side by side;
// flushes go through the queue's flush. Stopped (and with the input
// unconnected) it delivers directly.
//
// It offers IPicturePlanes: a downstream pin that reads the planes instead of
// the buffer gets each plain picture as a reference to the codec's frame,
// held per sample until the sample is filled again, a flush ends, the pin
// stops or disconnects.
#pragma once

#include "SampleDeliveryQueue.h"

#include <IPicturePlanes.h>
#include <kit.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct AVFrame;

class CVideoDecoderOutputPin : public CTransformOutputPin, public IPicturePlanes {
  public:
    CVideoDecoderOutputPin(CTransformFilter* pFilter, HRESULT* phr, LPCWSTR pName);
    ~CVideoDecoderOutputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPicturePlanes
    HRESULT STDMETHODCALLTYPE ReadPlanes(BOOL bRead) override;
    HRESULT STDMETHODCALLTYPE PlanesOf(IMediaSample* pSample, PicturePlanes* pPlanes) override;

    // Whether downstream reads the planes (ReadPlanes) rather than the buffer.
    bool PlanesRead() const { return m_bPlanesRead.load(std::memory_order_relaxed); }
    // pSample's picture from now on is picture's frame (on the fill thread,
    // before delivery); ForgetPlanes: its buffer holds it.
    void HoldPlanes(IMediaSample* pSample, std::shared_ptr<AVFrame> picture);
    void ForgetPlanes(IMediaSample* pSample);
    // Drops every frame held: nothing downstream reads them any more (the end
    // of a flush, Stop, disconnection).
    void ForgetAllPlanes();

    // CBasePin
    // Commits the allocator, then starts the queue's thread.
    HRESULT Active() override;
    // Stops the queue's thread (dropping what waits), drops the frames held,
    // then decommits.
    HRESULT Inactive() override;
    // A new connection starts with the buffers read.
    HRESULT BreakConnect() override;

    // Delivers pSample once fill has filled it (on the queue's fill thread
    // while streaming, else at once); a FALSE from fill drops the sample.
    // The result of Deliver.
    HRESULT DeliverFilled(IMediaSample* pSample, CSampleDeliveryQueue::FillJob fill);
    // Ends the queue's threads (they run the filter's jobs) before the filter goes.
    void StopQueue() { m_queue.Stop(); }

    // CBaseOutputPin
    HRESULT Deliver(IMediaSample* pSample) override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  private:
    struct HeldPlanes {
        IMediaSample* pSample;  // not referenced: only compared
        std::shared_ptr<AVFrame> picture;
    };

    CSampleDeliveryQueue m_queue;
    std::atomic<bool> m_bPlanesRead{false};
    // One slot per sample of the allocator that has carried planes.
    std::mutex m_mutexPlanes;
    std::vector<HeldPlanes> m_planes;
};
