/*
 * Makes the upstream connection behave much as if upstream were talking to the filter's downstream
 * peer directly. Type lists, allocator, requirements and acceptance of a type are taken from that
 * peer, reached through the output pin while it is connected. NotifyAllocator settles the sharing:
 * it decides whether both pins end up with one allocator, which the filter's Receive later
 * compares to choose between working in place and copying.
 */
#include "TransInPlaceInputPin.h"

#include "TransInPlaceFilter.h"
#include "TransInPlaceOutputPin.h"

CTransInPlaceInputPin::CTransInPlaceInputPin(LPCWSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                                             LPCWSTR pName)
    : CTransformInputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter) {}

STDMETHODIMP CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (ppEnum == NULL) return E_POINTER;
    *ppEnum = NULL;
    CTransInPlaceOutputPin* pOutput = m_pTIPFilter->InPlaceOutputPin();
    if (pOutput == NULL || pOutput->GetConnected() == NULL) return VFW_E_NOT_CONNECTED;
    return pOutput->GetConnected()->EnumMediaTypes(ppEnum);
}

STDMETHODIMP CTransInPlaceInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (ppAllocator == NULL) return E_POINTER;
    CAutoLock lock(m_pLock);
    CTransInPlaceOutputPin* pOutput = m_pTIPFilter->InPlaceOutputPin();
    if (pOutput != NULL && pOutput->ConnectedIMemInputPin() != NULL) {
        HRESULT hr = pOutput->ConnectedIMemInputPin()->GetAllocator(ppAllocator);
        if (SUCCEEDED(hr)) return hr;
    }
    return CTransformInputPin::GetAllocator(ppAllocator);
}

STDMETHODIMP CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    if (pAllocator == NULL) return E_POINTER;
    CAutoLock lock(m_pLock);
    CTransInPlaceOutputPin* pOutput = m_pTIPFilter->InPlaceOutputPin();
    // An allocator that the output already uses needs no second round downstream.
    if (pOutput != NULL && pOutput->IsConnected() && pOutput->PeekAllocator() != pAllocator) {
        IMemInputPin* pDownstream = pOutput->ConnectedIMemInputPin();
        // Read-only data that the filter modifies needs two allocators; read-only data that it
        // leaves untouched can still be shared.
        if (bReadOnly && m_pTIPFilter->ModifiesData()) {
            // Two allocators: the output's own one gets upstream's sizes.
            IMemAllocator* pOwn = pOutput->PeekAllocator();
            ALLOCATOR_PROPERTIES props, actual;
            if (pOwn != NULL && SUCCEEDED(pAllocator->GetProperties(&props)))
                pOwn->SetProperties(&props, &actual);
        } else if (pDownstream != NULL && SUCCEEDED(pDownstream->NotifyAllocator(pAllocator, bReadOnly))) {
            // Switched only after downstream has agreed, so that delivery and the peer use the
            // same allocator.
            pOutput->SetAllocator(pAllocator);
        }
        // Refused downstream: the allocators stay apart and Receive copies.
    }
    // Reached from all the cases above: a refusal downstream does not turn upstream's allocator
    // down.
    return CTransformInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

STDMETHODIMP CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
    if (pProps == NULL) return E_POINTER;
    CTransInPlaceOutputPin* pOutput = m_pTIPFilter->InPlaceOutputPin();
    if (pOutput != NULL && pOutput->ConnectedIMemInputPin() != NULL)
        return pOutput->ConnectedIMemInputPin()->GetAllocatorRequirements(pProps);
    return E_NOTIMPL;
}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* pmt) {
    HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
    // S_FALSE passes a FAILED test as success, so it becomes an error here; otherwise a caller
    // could take a refusal for acceptance.
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    CTransInPlaceOutputPin* pOutput = m_pTIPFilter->InPlaceOutputPin();
    if (pOutput != NULL && pOutput->GetConnected() != NULL) {
        if (pOutput->GetConnected()->QueryAccept(pmt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}
