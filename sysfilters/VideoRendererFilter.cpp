/*
 * Ends a video stream without drawing it: accepts uncompressed pictures, keeps the size, frame
 * time and bit rate of their media type, and answers IBasicVideo queries from those values.
 * CheckMediaType tests the format block's kind and length, and SetMediaType relies on that when it
 * casts the block and stores its fields. Queries that need a field or a connection go through
 * Picture, which reads under the same lock, m_csFormat, that SetMediaType writes under. Without a
 * stored type and a connected input pin they give VFW_E_NOT_CONNECTED.
 */
#include "VideoRendererFilter.h"

#include "FilterCreation.h"

#include "ffmpeg/StreamTypes.h"

#include <pomrel_system_filters.h>

#include <amvideo.h>
#include <dvdmedia.h>

// The constructor can report a failure only through hr. When memory runs out it never runs, which
// leaves pFilter null and hr still S_OK, so HandOutFilter is given both.
HRESULT CVideoRendererFilter::Create(IBaseFilter** ppFilter) {
    HRESULT hr = S_OK;
    CVideoRendererFilter* pFilter = new (std::nothrow) CVideoRendererFilter(&hr);
    return HandOutFilter(pFilter, hr, ppFilter);
}

CVideoRendererFilter::CVideoRendererFilter(HRESULT* phr)
    : CDiscardRenderer(CLSID_PomrelVideoRenderer, WTEXT("CVideoRendererFilter"), phr) {}

// The cast picks the IBasicVideo base explicitly, since with several bases its address can differ
// from the filter's own. Other interfaces are left to the base class.
STDMETHODIMP CVideoRendererFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (IsEqualGUID(riid, IID_IBasicVideo)) return GetInterface(static_cast<IBasicVideo*>(this), ppv);
    return CDiscardRenderer::NonDelegatingQueryInterface(riid, ppv);
}

// ---------------------------------------------------------------------------
// CBaseRenderer

HRESULT CVideoRendererFilter::CheckMediaType(const CMediaType* pmt) {
    if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Video) ||
        !pomrel::ffmpeg::IsUncompressedVideoSubtype(*pmt->Subtype()))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // A longer block is accepted, as a palette or colour masks may follow the header. A shorter
    // one must be refused here, because SetMediaType reads the header without looking at the
    // length again.
    if (IsEqualGUID(*pmt->FormatType(), FORMAT_VideoInfo) && pmt->FormatLength() >= sizeof(VIDEOINFOHEADER))
        return S_OK;
    if (IsEqualGUID(*pmt->FormatType(), FORMAT_VideoInfo2) && pmt->FormatLength() >= sizeof(VIDEOINFOHEADER2))
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVideoRendererFilter::SetMediaType(const CMediaType* pmt) {
    CAutoLock lock(&m_csFormat);
    const BITMAPINFOHEADER* bih = nullptr;
    // Two cases are enough: CheckMediaType lets through no third format, so what is not
    // FORMAT_VideoInfo is read as a VIDEOINFOHEADER2.
    if (IsEqualGUID(*pmt->FormatType(), FORMAT_VideoInfo)) {
        const VIDEOINFOHEADER* vih = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->Format());
        bih = &vih->bmiHeader;
        m_rtFrame = vih->AvgTimePerFrame;
        m_dwBitRate = vih->dwBitRate;
    } else {
        const VIDEOINFOHEADER2* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(pmt->Format());
        bih = &vih->bmiHeader;
        m_rtFrame = vih->AvgTimePerFrame;
        m_dwBitRate = vih->dwBitRate;
    }
    m_width = bih->biWidth;
    // A negative biHeight marks a top-down picture, so only its size is kept: -1080 and 1080 both
    // give 1080.
    m_height = bih->biHeight < 0 ? -bih->biHeight : bih->biHeight;
    m_bHaveFormat = true;
    return S_OK;
}

// Copies the stored fields in one locked step, so width and height come from the same type. Each
// pointer may be null when the caller doesn't want that value; on false nothing is written.
bool CVideoRendererFilter::Picture(LONG* pWidth, LONG* pHeight, REFERENCE_TIME* prtFrame, DWORD* pdwBitRate) {
    CAutoLock lock(&m_csFormat);
    // A type stored earlier is not enough: the pin must also be connected at the time of the call.
    if (!m_bHaveFormat || !InputPin() || !reinterpret_cast<CBasePin*>(InputPin())->IsConnected())
        return false;
    if (pWidth) *pWidth = m_width;
    if (pHeight) *pHeight = m_height;
    if (prtFrame) *prtFrame = m_rtFrame;
    if (pdwBitRate) *pdwBitRate = m_dwBitRate;
    return true;
}

// ---------------------------------------------------------------------------
// IDispatch

STDMETHODIMP CVideoRendererFilter::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
// IBasicVideo derives from IDispatch, so these methods have to exist, but calls by name or DISPID
// are refused and only direct interface calls work.
STDMETHODIMP CVideoRendererFilter::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                          UINT*) {
    return E_NOTIMPL;
}

// ---------------------------------------------------------------------------
// IBasicVideo

STDMETHODIMP CVideoRendererFilter::get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) {
    if (!pAvgTimePerFrame) return E_POINTER;
    // Picture gives units of 100 ns and REFTIME is in seconds: 400000 / 10000000.0 = 0.04, or 25
    // pictures a second.
    REFERENCE_TIME rt = 0;
    if (!Picture(nullptr, nullptr, &rt, nullptr)) return VFW_E_NOT_CONNECTED;
    *pAvgTimePerFrame = static_cast<double>(rt) / 10000000.0;
    return S_OK;
}

STDMETHODIMP CVideoRendererFilter::get_BitRate(LONG* pBitRate) {
    if (!pBitRate) return E_POINTER;
    DWORD dw = 0;
    if (!Picture(nullptr, nullptr, nullptr, &dw)) return VFW_E_NOT_CONNECTED;
    *pBitRate = static_cast<LONG>(dw);
    return S_OK;
}

STDMETHODIMP CVideoRendererFilter::get_BitErrorRate(LONG* pBitErrorRate) {
    if (!pBitErrorRate) return E_POINTER;
    // With four nulls Picture serves purely as the connection test. The rate reported is a
    // constant zero, not the media type's own error rate field.
    if (!Picture(nullptr, nullptr, nullptr, nullptr)) return VFW_E_NOT_CONNECTED;
    *pBitErrorRate = 0;
    return S_OK;
}

STDMETHODIMP CVideoRendererFilter::get_VideoWidth(LONG* pVideoWidth) {
    return GetVideoSize(pVideoWidth, nullptr);
}

STDMETHODIMP CVideoRendererFilter::get_VideoHeight(LONG* pVideoHeight) {
    return GetVideoSize(nullptr, pVideoHeight);
}

STDMETHODIMP CVideoRendererFilter::GetVideoSize(LONG* pWidth, LONG* pHeight) {
    // One null is allowed, as the single-value getters pass it for the side they don't want. Their
    // own null argument makes both null, so get_VideoWidth(nullptr) ends here with E_POINTER.
    if (!pWidth && !pHeight) return E_POINTER;
    return Picture(pWidth, pHeight, nullptr, nullptr) ? S_OK : VFW_E_NOT_CONNECTED;
}

// The source rectangle is always the whole picture.
STDMETHODIMP CVideoRendererFilter::get_SourceLeft(LONG* pSourceLeft) {
    // The left edge is zero whatever the format, so this succeeds even unconnected, unlike the
    // width and height.
    if (!pSourceLeft) return E_POINTER;
    *pSourceLeft = 0;
    return S_OK;
}

STDMETHODIMP CVideoRendererFilter::get_SourceTop(LONG* pSourceTop) {
    if (!pSourceTop) return E_POINTER;
    *pSourceTop = 0;
    return S_OK;
}

STDMETHODIMP CVideoRendererFilter::get_SourceWidth(LONG* pSourceWidth) {
    return GetVideoSize(pSourceWidth, nullptr);
}

STDMETHODIMP CVideoRendererFilter::get_SourceHeight(LONG* pSourceHeight) {
    return GetVideoSize(nullptr, pSourceHeight);
}

STDMETHODIMP CVideoRendererFilter::GetSourcePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
    // All four are required here, so this check comes before GetVideoSize, which would let a
    // single null pass.
    if (!pLeft || !pTop || !pWidth || !pHeight) return E_POINTER;
    *pLeft = *pTop = 0;
    return GetVideoSize(pWidth, pHeight);
}

STDMETHODIMP CVideoRendererFilter::IsUsingDefaultSource(void) { return S_OK; }
// Succeeds without doing anything, since the default source is the only one there is: the setters
// below refuse to change it.
STDMETHODIMP CVideoRendererFilter::SetDefaultSourcePosition(void) { return S_OK; }

// Nothing is drawn: no source cropping, no destination, no palette, no image.
STDMETHODIMP CVideoRendererFilter::put_SourceLeft(LONG) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::put_SourceWidth(LONG) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::put_SourceTop(LONG) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::put_SourceHeight(LONG) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::SetSourcePosition(LONG, LONG, LONG, LONG) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::put_DestinationLeft(LONG) { return E_NOTIMPL; }
// The destination getters fail like the setters and leave the caller's variable unwritten.
STDMETHODIMP CVideoRendererFilter::get_DestinationLeft(LONG*) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::put_DestinationWidth(LONG) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::get_DestinationWidth(LONG*) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::put_DestinationTop(LONG) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::get_DestinationTop(LONG*) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::put_DestinationHeight(LONG) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::get_DestinationHeight(LONG*) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::SetDestinationPosition(LONG, LONG, LONG, LONG) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::GetDestinationPosition(LONG*, LONG*, LONG*, LONG*) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::SetDefaultDestinationPosition(void) { return E_NOTIMPL; }
// Not S_OK as for the source: there is no destination at all, not even a default one.
STDMETHODIMP CVideoRendererFilter::IsUsingDefaultDestination(void) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::GetVideoPaletteEntries(LONG, LONG, LONG*, LONG*) { return E_NOTIMPL; }
STDMETHODIMP CVideoRendererFilter::GetCurrentImage(LONG*, LONG*) { return E_NOTIMPL; }
