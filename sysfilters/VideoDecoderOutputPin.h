// CVideoDecoderOutputPin: the video decoder's output pin. While the filter
// streams, its pictures, segments and end of stream reach downstream through a
// CSampleDeliveryQueue, so that decoding the next picture, writing this one
// into its sample and downstream's work on the one before run side by side;
// flushes go through the queue's flush. Stopped (and with the input
// unconnected) it delivers directly.
#pragma once

#include "SampleDeliveryQueue.h"

#include <kit.h>

class CVideoDecoderOutputPin : public CTransformOutputPin {
  public:
    CVideoDecoderOutputPin(CTransformFilter* pFilter, HRESULT* phr, LPCWSTR pName);
    ~CVideoDecoderOutputPin() override;

    // CBasePin
    // Commits the allocator, then starts the queue's thread.
    HRESULT Active() override;
    // Stops the queue's thread (dropping what waits), then decommits.
    HRESULT Inactive() override;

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
    CSampleDeliveryQueue m_queue;
};
