/*
 * Counts references from zero, so a new object has no holder until its first AddRef, and deletes
 * it when a release brings the count back to zero.
 */
#include "Unknown.h"

#include "LiveObjects.h"

CUnknown::CUnknown(LPCWSTR /*pName*/, LPUNKNOWN pUnk, HRESULT* /*phr*/)
    : m_Inner(this), m_pUnknown(pUnk != NULL ? pUnk : static_cast<LPUNKNOWN>(&m_Inner)) {
    KitTrackObject(+1);
}

CUnknown::~CUnknown() { KitTrackObject(-1); }

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    // m_Inner counts on this object even under aggregation, which gives the outer object control
    // of its lifetime.
    if (IsEqualGUID(riid, IID_IUnknown)) return GetInterface(&m_Inner, ppv);
    *ppv = NULL;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
    // Kept in a local because another thread may change m_cRef before a second read.
    LONG cRef = --m_cRef;
    if (cRef == 0) {
        // Guards against a re-entrant release from the destructor.
        m_cRef = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(cRef);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}
