/*
 * Puts samples through one Transform call, on the sample itself when both pins hold the same
 * allocator and on a copy otherwise. Receive makes that choice per sample, gets the copy from
 * Copy, and leaves delivery or dropping to DeliverTransformed. The agreement that makes sharing
 * possible is reached earlier, at connection time: CompleteConnect brings the other pin to the new
 * type, and DecideBufferSize shapes the output's own allocator after the upstream one.
 */
#include "TransInPlaceFilter.h"

#include <cstddef>
#include <cstring>

#include <WideText.h>

#include "TransInPlaceInputPin.h"
#include "TransInPlaceOutputPin.h"

CTransInPlaceFilter::CTransInPlaceFilter(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* /*phr*/,
                                         bool bModifiesData)
    : CTransformFilter(pName, pUnk, clsid), m_bModifiesData(bModifiesData ? TRUE : FALSE) {}

HRESULT CTransInPlaceFilter::CreatePins() {
    HRESULT hr = S_OK;
    m_pInput = new CTransInPlaceInputPin(NULL, this, &hr, WTEXT("Input"));
    m_pOutput = new CTransInPlaceOutputPin(NULL, this, &hr, WTEXT("Output"));
    return hr;
}

// NULL until CreatePins has run, which the pins test for. The cast is unchecked, so a subclass
// that overrides CreatePins must still create the in-place pin types.
CTransInPlaceInputPin* CTransInPlaceFilter::InPlaceInputPin() const {
    return static_cast<CTransInPlaceInputPin*>(m_pInput);
}

CTransInPlaceOutputPin* CTransInPlaceFilter::InPlaceOutputPin() const {
    return static_cast<CTransInPlaceOutputPin*>(m_pOutput);
}

HRESULT CTransInPlaceFilter::CheckTransform(const CMediaType* /*mtIn*/, const CMediaType* /*mtOut*/) {
    return S_OK;
}

// Type enumeration does not come here, since both pins override EnumMediaTypes to ask the peer on
// the opposite side.
HRESULT CTransInPlaceFilter::GetMediaType(int /*iPosition*/, CMediaType* /*pMediaType*/) {
    return E_UNEXPECTED;
}

// Takes the larger of downstream's request and upstream's value, field by field, so that a copy
// fits. Downstream asking for 4 buffers of 0 bytes and upstream having 2 of 65536 gives a request
// for 4 of 65536.
HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
    ALLOCATOR_PROPERTIES request = *pProperties;
    IMemAllocator* pUpstream = m_pInput != NULL ? m_pInput->PeekAllocator() : NULL;
    if (pUpstream != NULL) {
        ALLOCATOR_PROPERTIES upstream;
        if (SUCCEEDED(pUpstream->GetProperties(&upstream))) {
            if (upstream.cbBuffer > request.cbBuffer) request.cbBuffer = upstream.cbBuffer;
            if (upstream.cBuffers > request.cBuffers) request.cBuffers = upstream.cBuffers;
            if (upstream.cbAlign > request.cbAlign) request.cbAlign = upstream.cbAlign;
            if (upstream.cbPrefix > request.cbPrefix) request.cbPrefix = upstream.cbPrefix;
        }
    }
    // Without an upstream allocator the fields can still be zero, and the standard allocator
    // refuses an alignment of 0.
    if (request.cBuffers < 1) request.cBuffers = 1;
    if (request.cbBuffer < 1) request.cbBuffer = 1;
    if (request.cbAlign < 1) request.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    HRESULT hr = pAlloc->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    // A smaller buffer would cut samples short, so it is refused; fewer buffers than requested are
    // accepted as long as there is one.
    if (actual.cbBuffer < request.cbBuffer || actual.cBuffers < 1) return E_FAIL;
    return S_OK;
}

HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION dir, IPin* /*pReceivePin*/) {
    // The pin that connected second follows; the other side is reconnected when
    // the types differ, through the graph only (outside a graph nothing can
    // reconnect, and a differing type is refused by CheckMediaType anyway).
    if (dir == PINDIR_OUTPUT) {
        // The connection just made wins. Once the reconnected pin takes this type, its own
        // CompleteConnect finds equal types and the exchange ends.
        if (m_pInput->IsConnected() && m_pOutput->CurrentMediaType() != m_pInput->CurrentMediaType()) {
            ReconnectPin(m_pInput, &m_pOutput->CurrentMediaType());
        }
    } else {
        if (m_pOutput->IsConnected() && m_pOutput->CurrentMediaType() != m_pInput->CurrentMediaType()) {
            ReconnectPin(m_pOutput, &m_pInput->CurrentMediaType());
        }
    }
    return S_OK;
}

// Compares identity, not sizes: two allocators with equal properties still mean a copy.
BOOL CTransInPlaceFilter::UsingDifferentAllocators() const {
    return m_pInput->PeekAllocator() != m_pOutput->PeekAllocator();
}

IMediaSample* CTransInPlaceFilter::Copy(IMediaSample* pSource) {
    AM_SAMPLE2_PROPERTIES* pProps = m_pInput->SampleProps();
    DWORD dwFlags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (!(pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) dwFlags |= AM_GBF_NOTASYNCPOINT;
    IMediaSample* pDest = NULL;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(
        &pDest, (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &pProps->tStart : NULL,
        (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &pProps->tStop : NULL, dwFlags);
    if (FAILED(hr) || pDest == NULL) return NULL;

    BYTE* pSrcData = NULL;
    BYTE* pDstData = NULL;
    pSource->GetPointer(&pSrcData);
    pDest->GetPointer(&pDstData);
    LONG lLength = pSource->GetActualDataLength();
    // Clips to the destination: 5000 bytes into a 4096-byte buffer copies 4096, and lActual below
    // carries that number instead of the source's.
    if (lLength > pDest->GetSize()) lLength = pDest->GetSize();
    if (lLength < 0) lLength = 0;
    if (lLength > 0 && pSrcData != NULL && pDstData != NULL) std::memcpy(pDstData, pSrcData, lLength);
    pDest->SetActualDataLength(lLength);

    IMediaSample2* pDest2 = NULL;
    if (SUCCEEDED(pDest->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&pDest2))) &&
        pDest2 != NULL) {
        // Everything up to the buffer fields: flags, length, times, stream, type.
        AM_SAMPLE2_PROPERTIES props = *pProps;
        props.lActual = lLength;
        // Stopping before pbBuffer leaves the destination its own buffer pointer and size.
        pDest2->SetProperties(static_cast<DWORD>(offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer)),
                              reinterpret_cast<BYTE*>(&props));
        pDest2->Release();
    } else {
        if (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID)
            pDest->SetTime(&pProps->tStart,
                           (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &pProps->tStop : NULL);
        pDest->SetSyncPoint((pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) ? TRUE : FALSE);
        pDest->SetPreroll((pProps->dwSampleFlags & AM_SAMPLE_PREROLL) ? TRUE : FALSE);
        pDest->SetDiscontinuity((pProps->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) ? TRUE : FALSE);
        if (pProps->dwSampleFlags & AM_SAMPLE_TYPECHANGED) pDest->SetMediaType(pProps->pMediaType);
    }
    // Comes after both branches, because either one overwrites the discontinuity flag with the
    // source's.
    if (m_bSampleSkipped) pDest->SetDiscontinuity(TRUE);
    // Media times are not part of AM_SAMPLE2_PROPERTIES, hence the separate copy.
    LONGLONG llStart = 0, llEnd = 0;
    if (pSource->GetMediaTime(&llStart, &llEnd) == S_OK) pDest->SetMediaTime(&llStart, &llEnd);
    return pDest;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* pSample) {
    IMediaSample* pWork = NULL;
    if (UsingDifferentAllocators()) {
        pWork = Copy(pSample);
        // No buffer: stopped or flushing meanwhile.
        if (pWork == NULL) return m_pOutput->PeekAllocator() == NULL ? VFW_E_NO_ALLOCATOR : S_FALSE;
    } else {
        pWork = pSample;
        // The extra reference lets both paths end with the same Release; a copy already arrives
        // with one.
        pWork->AddRef();
    }
    const HRESULT hr = DeliverTransformed(Transform(pWork), pWork);
    pWork->Release();
    return hr;
}
