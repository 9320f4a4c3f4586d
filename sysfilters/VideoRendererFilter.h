// CVideoRendererFilter: the layer's video renderer. Takes uncompressed
// pictures (YV12, YUY2, UYVY, RGB24, RGB32, ARGB32 in a VIDEOINFOHEADER or
// VIDEOINFOHEADER2), shows nothing, and answers IBasicVideo about the
// connected picture: sizes, source rectangle (the whole picture),
// AvgTimePerFrame and bit rate work; IDispatch, destination, palette and
// current-image methods answer E_NOTIMPL.
#pragma once

#include "DiscardRenderer.h"

// IBasicVideo derives from IDispatch, so the four dispatch methods must be overridden here for the
// class to be instantiable, even though they do nothing useful.
class CVideoRendererFilter : public CDiscardRenderer, public IBasicVideo {
  public:
    // The way to get an instance, since the constructor is private.
    static HRESULT Create(IBaseFilter** ppFilter);

    // Both bases bring in IUnknown; this macro gives them one implementation that delegates to the
    // owner. The renderer base classes do not offer IBasicVideo, so the override below has to.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // CBaseRenderer
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;

    // IDispatch: not implemented.
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                               DISPID* rgDispId) override;
    // Scripts that call by name or DISPID get nothing here; callers must use the IBasicVideo
    // vtable.
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // IBasicVideo. VFW_E_NOT_CONNECTED before a connection.
    STDMETHODIMP get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) override;
    // The interface takes a signed LONG while m_dwBitRate is unsigned, so values above 0x7FFFFFFF
    // do not fit.
    STDMETHODIMP get_BitRate(LONG* pBitRate) override;
    STDMETHODIMP get_BitErrorRate(LONG* pBitErrorRate) override;
    STDMETHODIMP get_VideoWidth(LONG* pVideoWidth) override;
    STDMETHODIMP get_VideoHeight(LONG* pVideoHeight) override;
    STDMETHODIMP put_SourceLeft(LONG SourceLeft) override;
    STDMETHODIMP get_SourceLeft(LONG* pSourceLeft) override;
    STDMETHODIMP put_SourceWidth(LONG SourceWidth) override;
    STDMETHODIMP get_SourceWidth(LONG* pSourceWidth) override;
    STDMETHODIMP put_SourceTop(LONG SourceTop) override;
    STDMETHODIMP get_SourceTop(LONG* pSourceTop) override;
    STDMETHODIMP put_SourceHeight(LONG SourceHeight) override;
    STDMETHODIMP get_SourceHeight(LONG* pSourceHeight) override;
    // With nothing drawn, there is no destination rectangle to keep.
    STDMETHODIMP put_DestinationLeft(LONG DestinationLeft) override;
    STDMETHODIMP get_DestinationLeft(LONG* pDestinationLeft) override;
    STDMETHODIMP put_DestinationWidth(LONG DestinationWidth) override;
    STDMETHODIMP get_DestinationWidth(LONG* pDestinationWidth) override;
    STDMETHODIMP put_DestinationTop(LONG DestinationTop) override;
    STDMETHODIMP get_DestinationTop(LONG* pDestinationTop) override;
    STDMETHODIMP put_DestinationHeight(LONG DestinationHeight) override;
    STDMETHODIMP get_DestinationHeight(LONG* pDestinationHeight) override;
    STDMETHODIMP SetSourcePosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
    STDMETHODIMP GetSourcePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP SetDefaultSourcePosition(void) override;
    STDMETHODIMP SetDestinationPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
    STDMETHODIMP GetDestinationPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP SetDefaultDestinationPosition(void) override;
    STDMETHODIMP GetVideoSize(LONG* pWidth, LONG* pHeight) override;
    // The accepted formats are YUV or true colour, none of which uses a palette.
    STDMETHODIMP GetVideoPaletteEntries(LONG StartIndex, LONG Entries, LONG* pRetrieved,
                                        LONG* pPalette) override;
    // Asking only for the buffer size, with a null pDIBImage, is refused too.
    STDMETHODIMP GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) override;
    // IBasicVideo answers yes with S_OK and no with S_FALSE; both pass SUCCEEDED, so callers must
    // compare with S_OK.
    STDMETHODIMP IsUsingDefaultSource(void) override;
    STDMETHODIMP IsUsingDefaultDestination(void) override;

  private:
    explicit CVideoRendererFilter(HRESULT* phr);
    // Width, height, frame time and bit rate of the connection.
    bool Picture(LONG* pWidth, LONG* pHeight, REFERENCE_TIME* prtFrame, DWORD* pdwBitRate);

    CCritSec m_csFormat;
    // Needed apart from the values: a valid format block may carry a frame time and bit rate of 0,
    // so zeros cannot mean "not connected".
    bool m_bHaveFormat = false;
    // A bitmap header marks top-down RGB with a negative height, -480 for 480 rows, so mind the
    // sign when filling this.
    LONG m_width = 0, m_height = 0;
    // In 100 ns units, whereas REFTIME is seconds as a double: 400000 here is 0.04 s, or 25 frames
    // a second.
    REFERENCE_TIME m_rtFrame = 0;
    DWORD m_dwBitRate = 0;
};
