// Filters on the kit for hand-built graphs around the video graph assembly: a
// source that offers a list of picture types (no streaming: the assembly only
// connects), a pass-through of a chosen class, a decoder whose output no
// grabber takes, and a renderer with or without IBasicVideo.
#pragma once

#include <kit.h>

#include <vector>

// A 16 x 8 picture type in a VIDEOINFOHEADER.
void MakeTestPictureType(CMediaType* pmt, const GUID& subtype);

// The subtype that CUnfitDecoder delivers: nothing in the module takes it.
extern const GUID MEDIASUBTYPE_TestUnfit;

class CListSource;
class CListSourcePin : public CBaseOutputPin {
public:
    CListSourcePin(CListSource* pFilter, CCritSec* pLock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

private:
    CListSource* m_pSource;
};

class CListSource : public CBaseFilter {
public:
    explicit CListSource(std::vector<GUID> subtypes);
    ~CListSource() override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pPin : NULL; }
    const std::vector<GUID>& Subtypes() const { return m_subtypes; }

private:
    CCritSec m_csFilter;
    std::vector<GUID> m_subtypes;
    CListSourcePin* m_pPin;
};

// Passes pictures through unchanged; its class ID is the caller's.
class CPassThrough : public CTransInPlaceFilter {
public:
    explicit CPassThrough(REFCLSID clsid);
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT Transform(IMediaSample*) override { return S_OK; }
};

// Takes any picture and gives MEDIASUBTYPE_TestUnfit only.
class CUnfitDecoder : public CTransformFilter {
public:
    CUnfitDecoder();
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT Transform(IMediaSample*, IMediaSample*) override { return S_OK; }
};

// Takes any type of its major type; answers IBasicVideo when asked to.
class CTestVideoRenderer : public CBaseRenderer, public IBasicVideo {
public:
    CTestVideoRenderer(const GUID& majortype, bool bBasicVideo);
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }

    // IDispatch and IBasicVideo: present only to be found.
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP get_AvgTimePerFrame(REFTIME*) override { return E_NOTIMPL; }
    STDMETHODIMP get_BitRate(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_BitErrorRate(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_VideoWidth(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_VideoHeight(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_SourceLeft(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_SourceLeft(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_SourceWidth(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_SourceWidth(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_SourceTop(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_SourceTop(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_SourceHeight(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_SourceHeight(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DestinationLeft(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_DestinationLeft(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DestinationWidth(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_DestinationWidth(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DestinationTop(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_DestinationTop(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DestinationHeight(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_DestinationHeight(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSourcePosition(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetSourcePosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSourcePosition() override { return E_NOTIMPL; }
    STDMETHODIMP SetDestinationPosition(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetDestinationPosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultDestinationPosition() override { return E_NOTIMPL; }
    STDMETHODIMP GetVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetVideoPaletteEntries(LONG, LONG, LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentImage(LONG*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP IsUsingDefaultSource() override { return E_NOTIMPL; }
    STDMETHODIMP IsUsingDefaultDestination() override { return E_NOTIMPL; }

private:
    GUID m_majortype;
    bool m_bBasicVideo;
};
