/*
 * Mirrors the input pin for the downstream side: types come from the upstream peer, and the
 * input's allocator is offered downstream before the base makes a choice of its own.
 * DecideAllocator tries the sharing while this pin connects; SetAllocator serves the later case,
 * when upstream brings a new allocator to the input pin after this connection exists.
 */
#include "TransInPlaceOutputPin.h"

#include <cstring>

#include "TransInPlaceFilter.h"
#include "TransInPlaceInputPin.h"

CTransInPlaceOutputPin::CTransInPlaceOutputPin(LPCWSTR pObjectName, CTransInPlaceFilter* pFilter,
                                               HRESULT* phr, LPCWSTR pName)
    : CTransformOutputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter) {}

STDMETHODIMP CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (ppEnum == NULL) return E_POINTER;
    *ppEnum = NULL;
    CTransInPlaceInputPin* pInput = m_pTIPFilter->InPlaceInputPin();
    if (pInput == NULL || pInput->GetConnected() == NULL) return VFW_E_NOT_CONNECTED;
    return pInput->GetConnected()->EnumMediaTypes(ppEnum);
}

HRESULT CTransInPlaceOutputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = m_pTIPFilter->CTransformFilter::CheckConnect(PINDIR_OUTPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* pmt) {
    HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    CTransInPlaceInputPin* pInput = m_pTIPFilter->InPlaceInputPin();
    // With the input connected as type A, A passes at once, while B needs upstream's consent and a
    // graph to carry out the reconnection.
    if (pInput != NULL && pInput->GetConnected() != NULL && *pmt != pInput->CurrentMediaType()) {
        // Another type than upstream's: only if upstream can switch to it (through a reconnection).
        if (pInput->GetConnected()->QueryAccept(pmt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        if (m_pTIPFilter->GetFilterGraph() == NULL) return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT CTransInPlaceOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    CTransInPlaceInputPin* pInput = m_pTIPFilter->InPlaceInputPin();
    IMemAllocator* pInputAlloc = pInput != NULL ? pInput->PeekAllocator() : NULL;
    // A read-only allocator is ruled out only when the filter writes to the data.
    if (pInput != NULL && pInput->IsConnected() && pInputAlloc != NULL &&
        !(pInput->IsReadOnly() && m_pTIPFilter->ModifiesData())) {
        if (SUCCEEDED(pPin->NotifyAllocator(pInputAlloc, pInput->IsReadOnly()))) {
            // The caller's previous reference is replaced by a new one, which the caller then
            // owns.
            if (*ppAlloc != NULL) (*ppAlloc)->Release();
            *ppAlloc = pInputAlloc;
            pInputAlloc->AddRef();
            return S_OK;
        }
    }
    return CTransformOutputPin::DecideAllocator(pPin, ppAlloc);
}

void CTransInPlaceOutputPin::SetAllocator(IMemAllocator* pAllocator) {
    // AddRef comes first because both pointers may name the same allocator, and releasing first
    // could destroy it.
    if (pAllocator != NULL) pAllocator->AddRef();
    if (m_pAllocator != NULL) m_pAllocator->Release();
    m_pAllocator = pAllocator;
}
