// CBaseInputPin: an input pin with IMemInputPin: allocator, streaming checks,
// flushing. Receive here only checks; derived pins process the sample.
#pragma once

#include <atomic>

#include "BasePin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
  public:
    CBaseInputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemInputPin
    // Default: the allocator already notified, else a new CMemAllocator.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    // Default: keeps the allocator (with a reference) and the read-only flag.
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    // Default E_NOTIMPL (no requirements).
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // Base checks only: CheckStreaming, then a type change carried by the sample
    // (rejected: EndOfStream, EC_ERRORABORT, VFW_E_INVALIDMEDIATYPE). Derived
    // pins call this first and process the sample on S_OK.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
    // S_OK when any downstream pin may block (or there is none), else S_FALSE.
    STDMETHODIMP ReceiveCanBlock() override;

    // IPin
    // Sets the flushing flag: Receive answers S_FALSE until EndFlush. Derived
    // pins call this, pass the flush on and free any wait of their own.
    STDMETHODIMP BeginFlush() override;
    // Clears the flushing flag and the run-time error.
    STDMETHODIMP EndFlush() override;

    // CBasePin
    HRESULT BreakConnect() override;
    // Decommits the allocator (a pending GetBuffer upstream returns).
    HRESULT Inactive() override;

    // VFW_E_WRONG_STATE when stopped, S_FALSE while flushing, VFW_E_RUNTIME_ERROR
    // after a run-time error, else S_OK.
    virtual HRESULT CheckStreaming();
    BOOL IsFlushing() const { return m_bFlushing; }
    BOOL IsReadOnly() const { return m_bReadOnly; }
    IMemAllocator* PeekAllocator() const { return m_pAllocator; }
    // Properties of the sample being received (valid inside Receive).
    AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }

  protected:
    IMemAllocator* m_pAllocator = NULL;
    BOOL m_bReadOnly = FALSE;
    std::atomic<BOOL> m_bFlushing{FALSE};
    std::atomic<BOOL> m_bRunTimeError{FALSE};
    AM_SAMPLE2_PROPERTIES m_SampleProps;
};
