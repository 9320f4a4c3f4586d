// CBaseOutputPin: an output pin that delivers to an IMemInputPin: allocator
// negotiation at connection, commit on pause, decommit on stop, and delivery.
#pragma once

#include "BasePin.h"

class CBaseOutputPin : public CBasePin {
  public:
    CBaseOutputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseOutputPin() override;

    // CBasePin
    // Also requires IMemInputPin on the peer.
    HRESULT CheckConnect(IPin* pPin) override;
    // Decides the allocator (DecideAllocator).
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    // Commits the allocator; VFW_E_NO_ALLOCATOR without one.
    HRESULT Active() override;
    // Decommits the allocator: a streaming thread blocked in GetBuffer returns.
    HRESULT Inactive() override;

    // IPin: not for output pins.
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

    // CBaseOutputPin
    // Optional: the downstream pin's allocator when DecideBufferSize and
    // NotifyAllocator succeed with it, else one of InitAllocator's.
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
    // Required: SetProperties on pAlloc from the request (downstream's
    // requirements, cbAlign at least 1); an error refuses the allocator.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
    // Optional: a new CMemAllocator.
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);

    // A sample from the allocator (blocks; VFW_E_NOT_COMMITTED when stopped).
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags);
    // Receive on the downstream pin; VFW_E_NOT_CONNECTED when unconnected.
    virtual HRESULT Deliver(IMediaSample* pSample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    IMemAllocator* PeekAllocator() const { return m_pAllocator; }
    IMemInputPin* ConnectedIMemInputPin() const { return m_pInputPin; }

  protected:
    IMemAllocator* m_pAllocator = NULL;
    IMemInputPin* m_pInputPin = NULL;
};
