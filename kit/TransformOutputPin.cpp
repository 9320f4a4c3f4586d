/*
 * Negotiates the output side on the strength of the input: connecting, checking a type and listing
 * types all fail until the input pin is connected, and an output type is judged against the
 * input's current one. A seeking helper is created at the first IMediaSeeking query, kept in
 * m_pPosition for later ones and released with the pin.
 */
#include "TransformOutputPin.h"

#include "PosPassThru.h"
#include "TransformFilter.h"
#include "TransformInputPin.h"

CTransformOutputPin::CTransformOutputPin(LPCWSTR pObjectName, CTransformFilter* pTransformFilter,
                                         HRESULT* phr, LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

CTransformOutputPin::~CTransformOutputPin() {
    // Release would go to the helper's owner, this pin, which is already being destroyed; the
    // non-delegating call drops the reference taken at creation.
    if (m_pPosition != NULL) m_pPosition->NonDelegatingRelease();
}

STDMETHODIMP CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualGUID(riid, IID_IMediaSeeking)) {
        // Keeps two threads from both finding m_pPosition NULL and creating a helper each.
        CAutoLock lock(m_pLock);
        if (m_pPosition == NULL) {
            HRESULT hr = S_OK;
            // Aggregated into this pin, so QueryInterface on it finds the pin's interfaces.
            m_pPosition = new CPosPassThru(NULL, static_cast<IPin*>(this), &hr,
                                           static_cast<IPin*>(m_pTransformFilter->InputPin()));
            // The count starts at 0, so this makes it 1, the pin's own reference. A plain AddRef
            // would count on the pin instead, and the pin would keep itself alive.
            m_pPosition->NonDelegatingAddRef();
            if (FAILED(hr)) {
                // Takes the count from 1 to 0, which deletes the helper; with the pointer cleared,
                // the next query tries again.
                m_pPosition->NonDelegatingRelease();
                m_pPosition = NULL;
                return hr;
            }
        }
        // QueryInterface would delegate to the pin and come back here without end.
        return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
    CTransformInputPin* pInput = m_pTransformFilter->m_pInput;
    if (pInput == NULL || !pInput->IsConnected()) return E_UNEXPECTED;
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* pmt) {
    CTransformInputPin* pInput = m_pTransformFilter->m_pInput;
    if (pInput == NULL || !pInput->IsConnected()) return E_INVALIDARG;
    // The input's current type goes first, the proposed output type second.
    return m_pTransformFilter->CheckTransform(&pInput->CurrentMediaType(), pmt);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = CBasePin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CTransformInputPin* pInput = m_pTransformFilter->m_pInput;
    if (pInput == NULL || !pInput->IsConnected()) return E_UNEXPECTED;
    return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
    return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}
