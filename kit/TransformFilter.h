// CTransformFilter: a filter with one input and one output pin that turns each
// input sample into an output sample.
//
// Locks: m_csFilter is the filter lock (state changes, connections);
// m_csReceive is the streaming lock, held by Receive, EndOfStream and
// NewSegment on the streaming thread. Stop takes m_csReceive after the pins
// are inactive, so it waits for the streaming thread to leave Receive. A filter
// that blocks inside Transform must release that wait from its Stop, Pause and
// BeginFlush overrides before calling the base. Downstream filters must be
// stopped first (as the graph does), so that Deliver cannot block Stop.
#pragma once

#include "BaseFilter.h"
#include "CritSec.h"
#include "MediaType.h"

#include <atomic>

class CTransformInputPin;
class CTransformOutputPin;
class CPosPassThru;

class CTransformFilter : public CBaseFilter {
  public:
    CTransformFilter(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid);
    ~CTransformFilter() override;

    // CBaseFilter
    int GetPinCount() override { return 2; }
    // Pin 0 the input, 1 the output; created on first use by GetPin.
    CBasePin* GetPin(int n) override;

    // IMediaFilter
    // Optional override (call the base): decommits both allocators, waits for
    // Receive to finish, then StopStreaming.
    STDMETHODIMP Stop() override;
    // Optional override (call the base): StartStreaming from stopped. With the
    // input unconnected, end of stream is sent downstream instead.
    STDMETHODIMP Pause() override;

    // CTransformFilter: what a transform supplies.
    // Required: S_OK when the input type is acceptable.
    virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
    // Required: S_OK when mtIn can become mtOut.
    virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
    // Required: sets the output allocator's properties (see CBaseOutputPin).
    virtual HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) = 0;
    // Required: the output types proposed, position iPosition (S_FALSE past the end).
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) = 0;
    // Required for copying transforms: fills pOut from pIn. S_FALSE drops the sample.
    // Default E_UNEXPECTED.
    virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut);

    // Optional: pause from stopped / stop; default S_OK.
    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();
    // Optional: connection hooks per direction; defaults S_OK.
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt);
    virtual HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pPin);
    virtual HRESULT BreakConnect(PIN_DIRECTION dir);
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin);

    // Optional: streaming-thread work for one sample, called with m_csReceive
    // held after the input pin's checks. Default: InitializeOutputSample,
    // Transform, Deliver (S_FALSE from Transform drops; the first drop posts
    // EC_QUALITY_CHANGE).
    virtual HRESULT Receive(IMediaSample* pSample);
    // Optional: passed downstream; override to act on them (call the base).
    // EndOfStream and NewSegment run on the streaming thread under m_csReceive;
    // BeginFlush and EndFlush on the thread that flushes, with the input pin's
    // flushing flag already set (BeginFlush) or cleared (EndFlush).
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // An output sample with the input's times and flags (the caller releases it).
    HRESULT InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample);

    CTransformInputPin* InputPin() { return m_pInput; }
    CTransformOutputPin* OutputPin() { return m_pOutput; }

  protected:
    friend class CTransformInputPin;
    friend class CTransformOutputPin;

    // Required of a subclass that supplies its own pins: creates m_pInput and
    // m_pOutput (both or neither). Default: the transform pins.
    virtual HRESULT CreatePins();

    // After Transform (hrTransform) on the streaming thread: S_OK delivers
    // pOut, S_FALSE drops it (the first drop posts EC_QUALITY_CHANGE). The
    // result of Receive.
    HRESULT DeliverTransformed(HRESULT hrTransform, IMediaSample* pOut);

    // Written by the streaming thread and by state changes on the
    // application's thread, which does not take the receive lock.
    std::atomic<BOOL> m_bEOSDelivered{FALSE};
    std::atomic<BOOL> m_bSampleSkipped{FALSE};
    std::atomic<BOOL> m_bQualityChanged{FALSE};
    CCritSec m_csFilter;
    CCritSec m_csReceive;
    CTransformInputPin* m_pInput = NULL;
    CTransformOutputPin* m_pOutput = NULL;
};
