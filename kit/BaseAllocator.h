// CBaseAllocator: IMemAllocator with a free list of CMediaSample objects.
// GetBuffer blocks until a sample is free or the allocator is decommitted;
// memory is released once the allocator is decommitted and every sample is back.
// Each sample handed out holds a reference on the allocator, so the allocator
// outlives its samples.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <vector>

#include "AMEvent.h"
#include "CritSec.h"
#include "Unknown.h"

class CMediaSample;

class CBaseAllocator : public CUnknown, public IMemAllocator {
  public:
    CBaseAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemAllocator
    // VFW_E_ALREADY_COMMITTED while committed, VFW_E_BUFFERS_OUTSTANDING while
    // samples are out; pActual gets what was set.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pActual) override;
    // VFW_E_SIZENOTSET before SetProperties; cancels a pending decommit.
    STDMETHODIMP Commit() override;
    // Wakes every GetBuffer waiter (they get VFW_E_NOT_COMMITTED).
    STDMETHODIMP Decommit() override;
    // Blocks for a free sample; AM_GBF_NOWAIT gives VFW_E_TIMEOUT instead.
    // The times are hints and are not stamped on the sample.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                           DWORD dwFlags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

  protected:
    // Required: creates m_lCount samples of m_lSize bytes and puts them on m_lFree.
    virtual HRESULT Alloc() = 0;
    // Required: deletes the samples and their memory (all are back on m_lFree).
    virtual void Free() = 0;

    CCritSec m_csAllocator;
    std::vector<CMediaSample*> m_lFree;
    CAMEvent m_evFree;  // auto-reset: a sample came back, or the allocator was decommitted
    // Threads in GetBuffer waiting on m_evFree: the event is set for them
    // only, so that a sample's round trip with nobody waiting touches no event.
    LONG m_cWaiting = 0;
    LONG m_lAllocated = 0;
    LONG m_lCount = 0;
    LONG m_lSize = 0;
    LONG m_lAlignment = 0;
    LONG m_lPrefix = 0;
    BOOL m_bChanged = FALSE;
    BOOL m_bCommitted = FALSE;
    BOOL m_bDecommitInProgress = FALSE;
};
