// Small filters on the kit for the graph helpers' tests: any number of input
// and output pins, each offering chosen media types, under a chosen class ID,
// optionally answering QueryInterface for one more chosen interface. They
// connect (ConnectDirect) but are never run.
#pragma once

#include <kit.h>

#include <memory>
#include <vector>

// Types offered by the pins; the audio and video ones carry a format block so
// that the grabber accepts them.
CMediaType AudioType(const GUID& subtype = MEDIASUBTYPE_PCM);
CMediaType VideoType(const GUID& subtype = MEDIASUBTYPE_YV12);
CMediaType StreamType();

struct PinSpec {
    PIN_DIRECTION dir;
    std::vector<CMediaType>
        types;  // offered, in order; an input pin accepts only these majors (any when empty)
};

class CGraphTestFilter;

class CGraphTestInputPin : public CBaseInputPin {
  public:
    CGraphTestInputPin(CGraphTestFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                       std::vector<CMediaType> types);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;

  private:
    std::vector<CMediaType> m_types;
};

class CGraphTestOutputPin : public CBaseOutputPin {
  public:
    CGraphTestOutputPin(CGraphTestFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                        std::vector<CMediaType> types);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

  private:
    std::vector<CMediaType> m_types;
};

class CGraphTestFilter : public CBaseFilter {
  public:
    // riidExtra: one more interface the filter claims to have (GUID_NULL: none);
    // QueryInterface hands back its IBaseFilter for it.
    CGraphTestFilter(REFCLSID clsid, std::vector<PinSpec> pins, REFIID riidExtra = GUID_NULL);
    ~CGraphTestFilter() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    int GetPinCount() override { return static_cast<int>(m_pins.size()); }
    CBasePin* GetPin(int n) override { return n >= 0 && n < GetPinCount() ? m_pins[n] : NULL; }
    IPin* Pin(int n) { return GetPin(n); }

  private:
    CCritSec m_csFilter;
    std::vector<CBasePin*> m_pins;
    IID m_riidExtra;
};

// The filter's reference count, read without changing it.
ULONG RefCount(IUnknown* pUnknown);
