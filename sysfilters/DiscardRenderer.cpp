/*
 * Counts each rendered sample and its bytes, shows it to an optional callback, and keeps nothing
 * of it.
 */
#include "DiscardRenderer.h"

CDiscardRenderer::CDiscardRenderer(REFCLSID clsid, LPCWSTR pName, HRESULT* phr)
    : CBaseRenderer(clsid, pName, nullptr, phr) {}

STDMETHODIMP CDiscardRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (IsEqualGUID(riid, IID_IRenderedData)) return GetInterface(static_cast<IRenderedData*>(this), ppv);
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDiscardRenderer::DoRenderSample(IMediaSample* pMediaSample) {
    if (pMediaSample->IsPreroll() == S_OK) return S_OK;
    LONG cb = pMediaSample->GetActualDataLength();
    ++m_cSamples;
    m_cbBytes += cb;
    if (m_pfnCallback) {
        BYTE* pData = nullptr;
        REFERENCE_TIME rtStart = 0, rtStop = 0;
        // A sample without times reaches the callback with -1 for both, since 0 is a valid stamp.
        if (FAILED(pMediaSample->GetTime(&rtStart, &rtStop))) rtStart = rtStop = -1;
        // The counters have already moved by now, so a sample whose pointer cannot be had is
        // counted without a callback.
        if (SUCCEEDED(pMediaSample->GetPointer(&pData)))
            m_pfnCallback(m_pCallbackContext, pData, cb, rtStart, rtStop);
    }
    return S_OK;
}

void STDMETHODCALLTYPE CDiscardRenderer::SetCallback(RenderedDataCallback pfn, void* pContext) {
    CAutoLock lock(&m_RendererLock);
    m_pfnCallback = pfn;
    m_pCallbackContext = pContext;
}
