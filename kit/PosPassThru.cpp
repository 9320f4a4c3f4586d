/*
 * Answers seeking calls on a filter that cannot seek itself by passing them to whatever is
 * connected to its input pin. The upstream seeker is looked up afresh for each call, so a
 * reconnected pin needs no update here. The current position is the exception: GetCurrentPosition
 * first tries the virtual GetMediaTime, which the base class fails and the renderer class answers
 * from the times of the samples it was told about. Those cached times and the segment start are
 * shared between threads under m_PositionLock.
 */
#include "PosPassThru.h"

CPosPassThru::CPosPassThru(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CUnknown(pName, pUnk, phr), m_pPin(pPin) {
    // The object is still built without a pin; GetPeerSeeking then answers E_NOTIMPL to each
    // forwarded call.
    if (pPin == NULL && phr != NULL) *phr = E_POINTER;
}

CPosPassThru::~CPosPassThru() {}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    // Only IMediaSeeking is added here; other interfaces are left to the base class.
    if (IsEqualGUID(riid, IID_IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// On success the caller owns a reference to the seeker and must release it. An unconnected pin and
// a peer that cannot seek give different errors, VFW_E_NOT_CONNECTED and E_NOTIMPL.
HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppMS) {
    *ppMS = NULL;
    if (m_pPin == NULL) return E_NOTIMPL;
    IPin* pConnected = NULL;
    HRESULT hr = m_pPin->ConnectedTo(&pConnected);
    if (FAILED(hr) || pConnected == NULL) return VFW_E_NOT_CONNECTED;
    hr = pConnected->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(ppMS));
    // The pin reference from ConnectedTo is no longer needed, as the seeking interface holds its
    // own.
    pConnected->Release();
    if (FAILED(hr) || *ppMS == NULL) {
        *ppMS = NULL;
        return E_NOTIMPL;
    }
    return S_OK;
}

// Each IMediaSeeking method: find the upstream seeker, call it, release it.
#define KIT_PASS_UP(call)              \
    IMediaSeeking* pMS = NULL;         \
    HRESULT hr = GetPeerSeeking(&pMS); \
    if (FAILED(hr)) return hr;         \
    hr = pMS->call;                    \
    pMS->Release();                    \
    return hr

STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* pCapabilities) {
    // The macro declares pMS and hr and ends in a return, so it can be used once in a function and
    // must come last.
    KIT_PASS_UP(GetCapabilities(pCapabilities));
}
STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD* pCapabilities) {
    KIT_PASS_UP(CheckCapabilities(pCapabilities));
}
STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID* pFormat) { KIT_PASS_UP(IsFormatSupported(pFormat)); }
STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID* pFormat) { KIT_PASS_UP(QueryPreferredFormat(pFormat)); }
STDMETHODIMP CPosPassThru::GetTimeFormat(GUID* pFormat) { KIT_PASS_UP(GetTimeFormat(pFormat)); }
STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID* pFormat) { KIT_PASS_UP(IsUsingTimeFormat(pFormat)); }
STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID* pFormat) { KIT_PASS_UP(SetTimeFormat(pFormat)); }
STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* pDuration) { KIT_PASS_UP(GetDuration(pDuration)); }
STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* pStop) { KIT_PASS_UP(GetStopPosition(pStop)); }
STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                             const GUID* pSourceFormat) {
    KIT_PASS_UP(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                        DWORD dwStopFlags) {
    KIT_PASS_UP(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}
STDMETHODIMP CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    KIT_PASS_UP(GetPositions(pCurrent, pStop));
}
STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    KIT_PASS_UP(GetAvailable(pEarliest, pLatest));
}
STDMETHODIMP CPosPassThru::SetRate(double dRate) { KIT_PASS_UP(SetRate(dRate)); }
STDMETHODIMP CPosPassThru::GetRate(double* pdRate) { KIT_PASS_UP(GetRate(pdRate)); }
STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG* pllPreroll) { KIT_PASS_UP(GetPreroll(pllPreroll)); }

STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* pCurrent) {
    if (pCurrent == NULL) return E_POINTER;
    LONGLONG llEnd = 0;
    // A local position is preferred because it tells what this filter has reached. If there is
    // none, or it cannot be converted to the current format, the question goes upstream.
    if (SUCCEEDED(GetMediaTime(pCurrent, &llEnd))) return S_OK;
    KIT_PASS_UP(GetCurrentPosition(pCurrent));
}

// Failing here is what sends GetCurrentPosition upstream unless a derived class overrides this
// method.
HRESULT CPosPassThru::GetMediaTime(LONGLONG* /*pStartTime*/, LONGLONG* /*pEndTime*/) { return E_FAIL; }

#undef KIT_PASS_UP

CRendererPosPassThru::CRendererPosPassThru(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CPosPassThru(pName, pUnk, phr, pPin) {}

HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample* pMediaSample) {
    if (pMediaSample == NULL) return E_POINTER;
    REFERENCE_TIME rtStart = 0, rtStop = 0;
    // A sample with only a start time still succeeds, with an end one unit after the start.
    HRESULT hr = pMediaSample->GetTime(&rtStart, &rtStop);
    if (FAILED(hr)) return VFW_E_MEDIA_TIME_NOT_SET;
    CAutoLock lock(&m_PositionLock);
    // Sample times count from the start of the segment, so the segment start is added to get a
    // position in the media. With a segment at 50,000,000 and a sample at 400,000, the cached
    // start is 50,400,000.
    m_StartMedia = m_rtSegmentStart + rtStart;
    m_EndMedia = m_rtSegmentStart + rtStop;
    m_bReset = FALSE;
    return S_OK;
}

// Stores the times as given, without adding the segment start, so the caller must pass absolute
// media times.
HRESULT CRendererPosPassThru::RegisterMediaTime(LONGLONG StartTime, LONGLONG EndTime) {
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = StartTime;
    m_EndMedia = EndTime;
    m_bReset = FALSE;
    return S_OK;
}

// Affects samples registered afterwards; times already cached are not shifted, so set it before
// the segment's first sample.
void CRendererPosPassThru::SetSegmentStart(REFERENCE_TIME rtStart) {
    CAutoLock lock(&m_PositionLock);
    m_rtSegmentStart = rtStart;
}

HRESULT CRendererPosPassThru::ResetMediaTime() {
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = 0;
    m_EndMedia = 0;
    // The flag, not the zeros, marks the cache as empty, since 0 is a valid position. Until the
    // next registration, position queries go upstream.
    m_bReset = TRUE;
    return S_OK;
}

HRESULT CRendererPosPassThru::EOS() {
    // The end of the last sample is where the data ended. Upstream is not asked:
    // this runs on the streaming thread, where calling back into the source
    // could meet a seek holding the source's lock.
    CAutoLock lock(&m_PositionLock);
    // If the last sample ran from 4,000,000 to 4,400,000, the position now reads 4,400,000. With
    // nothing registered there is no end to move to.
    if (!m_bReset) m_StartMedia = m_EndMedia;
    return S_OK;
}

HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime) {
    if (pStartTime == NULL) return E_POINTER;
    LONGLONG llStart, llEnd;
    {
        // Both values are copied together so they belong to the same sample. The lock is dropped
        // before the format calls below, which go upstream and must not run while it is held.
        CAutoLock lock(&m_PositionLock);
        if (m_bReset) return VFW_E_MEDIA_TIME_NOT_SET;
        llStart = m_StartMedia;
        llEnd = m_EndMedia;
    }
    // The cache is in media time (100 ns); convert when another format is in use.
    GUID format;
    // If the format cannot be obtained, the values are returned unconverted in media time.
    if (SUCCEEDED(GetTimeFormat(&format)) && !IsEqualGUID(format, TIME_FORMAT_MEDIA_TIME)) {
        // The source value is passed by value, so using llStart as the target too is fine.
        HRESULT hr = ConvertTimeFormat(&llStart, &format, llStart, &TIME_FORMAT_MEDIA_TIME);
        if (FAILED(hr)) return E_INVALIDARG;
        if (pEndTime != NULL) {
            hr = ConvertTimeFormat(&llEnd, &format, llEnd, &TIME_FORMAT_MEDIA_TIME);
            if (FAILED(hr)) return E_INVALIDARG;
        }
    }
    *pStartTime = llStart;
    // The outputs are written only after both conversions succeed, so a failure leaves the
    // caller's variables unchanged.
    if (pEndTime != NULL) *pEndTime = llEnd;
    return S_OK;
}
