#include "GetFrameRender.h"

const CLSID CLSID_GetFrameRender = {
    0xE5B73930, 0xEE4F, 0x47BB, {0x90, 0x75, 0xE7, 0x46, 0xA7, 0x09, 0x36, 0x17}};
const IID IID_IGetFrameRender = {
    0xED31887F, 0xC531, 0x49C4, {0x91, 0x8B, 0x0F, 0x99, 0xB6, 0x58, 0x36, 0x3E}};

CUnknown* WINAPI CGetFrameRender::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    HRESULT hrLocal = S_OK;
    if (phr == NULL) phr = &hrLocal;
    CGetFrameRender* pRender = new CGetFrameRender(pUnk, phr);
    if (FAILED(*phr)) {
        delete pRender;
        return NULL;
    }
    return pRender;
}

CGetFrameRender::CGetFrameRender(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseRenderer(CLSID_GetFrameRender, NULL, pUnk, phr) {}

STDMETHODIMP CGetFrameRender::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualGUID(riid, IID_IGetFrameRender)) return GetInterface(static_cast<IGetFrameRender*>(this), ppv);
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CGetFrameRender::SetIgnoreClock(BOOL bIgnoreClock) {
    CAutoLock lock(&m_csRender);
    m_bIgnoreClock = bIgnoreClock;
    return S_OK;
}

BOOL STDMETHODCALLTYPE CGetFrameRender::GetIgnoreClock() {
    CAutoLock lock(&m_csRender);
    return m_bIgnoreClock;
}

bool CGetFrameRender::IsRenderingAtOnce() const { return m_bIgnoreClock && m_State != State_Paused; }

HRESULT CGetFrameRender::CheckMediaType(const CMediaType* /*pmt*/) { return S_OK; }

HRESULT CGetFrameRender::DoRenderSample(IMediaSample* pMediaSample) {
    return pMediaSample == NULL ? E_POINTER : S_OK;
}

BOOL CGetFrameRender::ScheduleSample(IMediaSample* pMediaSample) {
    if (!IsRenderingAtOnce()) return CBaseRenderer::ScheduleSample(pMediaSample);
    // Marked due rather than signalled: the streaming thread goes on without
    // waiting, or, held since a pause, is woken by it.
    SetDueNow();
    return TRUE;
}

HRESULT CGetFrameRender::SendEndOfStream() {
    HRESULT hr = CBaseRenderer::SendEndOfStream();
    if (IsRenderingAtOnce() && m_EndOfStreamTimer != 0) {
        // Report now rather than at the last sample's stop time; the timer is
        // cancelled so that the graph hears of the end once only.
        ResetEndOfStreamTimer();
        NotifyEndOfStream();
    }
    return hr;
}
