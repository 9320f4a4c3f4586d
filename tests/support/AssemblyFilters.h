// Filters on the kit for hand-built graphs around the decoders' graph
// assembly: a source that offers lists of picture or sound types on one or more
// pins (no streaming: the assembly only connects), a pass-through of a chosen
// class, a decoder whose output no grabber takes, renderers with or without
// IBasicVideo / IBasicAudio, and a graph that refuses AddFilter for one name.
#pragma once

#include <kit.h>

#include <string>
#include <utility>
#include <vector>

// A 16 x 8 picture type in a VIDEOINFOHEADER.
void MakeTestPictureType(CMediaType* pmt, const GUID& subtype);
// A 44.1 kHz stereo 16-bit type in a WAVEFORMATEX.
void MakeTestSoundType(CMediaType* pmt, const GUID& subtype);
// One of the two above, by major type.
void MakeTestType(CMediaType* pmt, const GUID& majortype, const GUID& subtype);

// The subtype that CUnfitDecoder delivers: nothing in the module takes it.
extern const GUID MEDIASUBTYPE_TestUnfit;

// One output pin of CListSource: its major type and the subtypes it offers.
struct TestStream {
    GUID majortype;
    std::vector<GUID> subtypes;
};

class CListSource;
class CListSourcePin : public CBaseOutputPin {
  public:
    CListSourcePin(CListSource* pFilter, CCritSec* pLock, TestStream stream, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

  private:
    TestStream m_stream;
};

class CListSource : public CBaseFilter {
  public:
    // One video pin.
    explicit CListSource(std::vector<GUID> subtypes);
    // One pin per stream, in this order.
    explicit CListSource(std::vector<TestStream> streams);
    ~CListSource() override;
    int GetPinCount() override { return static_cast<int>(m_pins.size()); }
    CBasePin* GetPin(int n) override {
        return n >= 0 && n < GetPinCount() ? m_pins[static_cast<size_t>(n)] : NULL;
    }

  private:
    CCritSec m_csFilter;
    std::vector<CListSourcePin*> m_pins;
};

// Passes pictures through unchanged; its class ID is the caller's.
class CPassThrough : public CTransInPlaceFilter {
  public:
    explicit CPassThrough(REFCLSID clsid);
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT Transform(IMediaSample*) override { return S_OK; }
};

// Takes any type of its major type and gives MEDIASUBTYPE_TestUnfit only.
class CUnfitDecoder : public CTransformFilter {
  public:
    explicit CUnfitDecoder(const GUID& majortype = MEDIATYPE_Video);
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT Transform(IMediaSample*, IMediaSample*) override { return S_OK; }

  private:
    GUID m_majortype;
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

// Takes any sound type; answers IBasicAudio when asked to.
class CTestAudioRenderer : public CBaseRenderer, public IBasicAudio {
  public:
    explicit CTestAudioRenderer(bool bBasicAudio);
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }

    // IDispatch and IBasicAudio: present only to be found.
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP put_Volume(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_Volume(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Balance(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_Balance(LONG*) override { return E_NOTIMPL; }

  private:
    bool m_bBasicAudio;
};

// A graph that passes everything to the real one but refuses AddFilter for
// one filter name. Lives on the test's stack: its reference count is fixed.
class CRefusingGraph final : public IGraphBuilder {
  public:
    CRefusingGraph(IGraphBuilder* pReal, std::u16string refused, HRESULT hr)
        : m_pReal(pReal), m_refused(std::move(refused)), m_hr(hr) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IFilterGraph) ||
            IsEqualGUID(riid, IID_IGraphBuilder)) {
            *ppv = static_cast<IGraphBuilder*>(this);
            AddRef();
            return S_OK;
        }
        return m_pReal->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override {
        if (pName && m_refused == std::u16string(pName)) return m_hr;
        return m_pReal->AddFilter(pFilter, pName);
    }
    STDMETHODIMP RemoveFilter(IBaseFilter* p) override { return m_pReal->RemoveFilter(p); }
    STDMETHODIMP EnumFilters(IEnumFilters** pp) override { return m_pReal->EnumFilters(pp); }
    STDMETHODIMP FindFilterByName(LPCWSTR n, IBaseFilter** pp) override {
        return m_pReal->FindFilterByName(n, pp);
    }
    STDMETHODIMP ConnectDirect(IPin* o, IPin* i, const AM_MEDIA_TYPE* mt) override {
        return m_pReal->ConnectDirect(o, i, mt);
    }
    STDMETHODIMP Reconnect(IPin* p) override { return m_pReal->Reconnect(p); }
    STDMETHODIMP Disconnect(IPin* p) override { return m_pReal->Disconnect(p); }
    STDMETHODIMP SetDefaultSyncSource() override { return m_pReal->SetDefaultSyncSource(); }
    STDMETHODIMP Connect(IPin* o, IPin* i) override { return m_pReal->Connect(o, i); }
    STDMETHODIMP Render(IPin* p) override { return m_pReal->Render(p); }
    STDMETHODIMP RenderFile(LPCWSTR f, LPCWSTR l) override { return m_pReal->RenderFile(f, l); }
    STDMETHODIMP AddSourceFilter(LPCWSTR f, LPCWSTR n, IBaseFilter** pp) override {
        return m_pReal->AddSourceFilter(f, n, pp);
    }
    STDMETHODIMP SetLogFile(DWORD_PTR h) override { return m_pReal->SetLogFile(h); }
    STDMETHODIMP Abort() override { return m_pReal->Abort(); }
    STDMETHODIMP ShouldOperationContinue() override { return m_pReal->ShouldOperationContinue(); }

  private:
    IGraphBuilder* m_pReal;
    std::u16string m_refused;
    HRESULT m_hr;
};
