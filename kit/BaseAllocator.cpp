/*
 * Lends out samples from a pool kept on m_lFree, with the state guarded by m_csAllocator.
 * SetProperties stores the sizes, Commit has the derived class build the pool through Alloc, and
 * GetBuffer and ReleaseBuffer then move samples off and onto the list. Comparing m_lAllocated with
 * the list's length tells whether all samples are home, and so whether Decommit frees at once or
 * leaves that to the last ReleaseBuffer.
 */
#include "BaseAllocator.h"

#include "MediaSample.h"

CBaseAllocator::CBaseAllocator(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CUnknown(pName, pUnk, phr), m_evFree(FALSE, phr) {}

CBaseAllocator::~CBaseAllocator() {}

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualGUID(riid, IID_IMemAllocator)) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    if (pRequest == NULL || pActual == NULL) return E_POINTER;
    CAutoLock lock(&m_csAllocator);
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    if (m_lAllocated != static_cast<LONG>(m_lFree.size())) return VFW_E_BUFFERS_OUTSTANDING;
    pActual->cbBuffer = m_lSize = pRequest->cbBuffer;
    pActual->cBuffers = m_lCount = pRequest->cBuffers;
    pActual->cbAlign = m_lAlignment = pRequest->cbAlign;
    pActual->cbPrefix = m_lPrefix = pRequest->cbPrefix;
    m_bChanged = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pActual) {
    if (pActual == NULL) return E_POINTER;
    CAutoLock lock(&m_csAllocator);
    pActual->cbBuffer = m_lSize;
    pActual->cBuffers = m_lCount;
    pActual->cbAlign = m_lAlignment;
    pActual->cbPrefix = m_lPrefix;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Commit() {
    CAutoLock lock(&m_csAllocator);
    if (m_bCommitted) return S_OK;
    if (m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
    m_bCommitted = TRUE;
    if (m_bDecommitInProgress) {
        // The memory is still there; keep using it.
        m_bDecommitInProgress = FALSE;
        return S_OK;
    }
    HRESULT hr = Alloc();
    if (FAILED(hr)) {
        // Alloc runs with m_bCommitted already TRUE, so a failure must take it back, or GetBuffer
        // would wait for samples that never come.
        m_bCommitted = FALSE;
        return hr;
    }
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit() {
    CAutoLock lock(&m_csAllocator);
    if (!m_bCommitted) return S_OK;
    m_bCommitted = FALSE;
    if (m_lAllocated == static_cast<LONG>(m_lFree.size())) {
        Free();
    } else {
        m_bDecommitInProgress = TRUE;
    }
    // Set even with nobody waiting: a leftover signal only ends a later Wait early, and the loop
    // in GetBuffer then checks everything again.
    m_evFree.Set();
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* /*pStartTime*/,
                                       REFERENCE_TIME* /*pEndTime*/, DWORD dwFlags) {
    if (ppBuffer == NULL) return E_POINTER;
    *ppBuffer = NULL;
    for (bool bWaited = false;; bWaited = true) {
        {
            CAutoLock lock(&m_csAllocator);
            if (bWaited) --m_cWaiting;
            if (!m_bCommitted) {
                // Pass the wake-up on to the next waiter.
                if (m_cWaiting > 0) m_evFree.Set();
                return VFW_E_NOT_COMMITTED;
            }
            if (!m_lFree.empty()) {
                CMediaSample* pSample = m_lFree.back();
                m_lFree.pop_back();
                // Two samples returned in quick succession may leave the auto-reset event
                // signalled just once, waking one of two waiters; that one passes the signal on
                // for the second sample.
                if (!m_lFree.empty() && m_cWaiting > 0) m_evFree.Set();
                pSample->m_cRef = 1;
                // Each sample out keeps the allocator alive; ReleaseBuffer drops it.
                NonDelegatingAddRef();
                *ppBuffer = static_cast<IMediaSample*>(static_cast<IMediaSample2*>(pSample));
                return S_OK;
            }
            if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
            // Counted before the lock is dropped, so a ReleaseBuffer that gets in ahead of Wait
            // still sees a waiter; its signal stays set until Wait consumes it.
            ++m_cWaiting;
        }
        m_evFree.Wait();
    }
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    if (pBuffer == NULL) return E_POINTER;
    {
        // This scope must close before the final release, which could otherwise destroy
        // m_csAllocator while it is held.
        CAutoLock lock(&m_csAllocator);
        m_lFree.push_back(static_cast<CMediaSample*>(static_cast<IMediaSample2*>(pBuffer)));
        // With 4 samples allocated and 1 out at Decommit, the list holds 3; this push makes it 4
        // and the memory goes.
        if (m_bDecommitInProgress && m_lAllocated == static_cast<LONG>(m_lFree.size())) {
            m_bDecommitInProgress = FALSE;
            Free();
        }
        if (m_cWaiting > 0) m_evFree.Set();
    }
    // May delete the allocator: the last thing done here.
    NonDelegatingRelease();
    return S_OK;
}
