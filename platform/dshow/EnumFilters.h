// CEnumFilters: IEnumFilters over the graph's filter list, newest first. It
// holds a reference to the graph; once the list has changed, Next and Skip
// answer VFW_E_ENUM_OUT_OF_SYNC until Reset.
#pragma once

#include <dshow.h>

#include <cstddef>

namespace pomrel {

class CFilterGraph;

class CEnumFilters final : public IEnumFilters {
  public:
    CEnumFilters(CFilterGraph& graph, ULONG ulVersion, size_t position);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IEnumFilters
    HRESULT STDMETHODCALLTYPE Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override;
    HRESULT STDMETHODCALLTYPE Skip(ULONG cFilters) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE Clone(IEnumFilters** ppEnum) override;

  private:
    ~CEnumFilters();

    volatile LONG m_cRef = 1;
    CFilterGraph& m_graph;
    ULONG m_ulVersion;
    size_t m_position;
};

}  // namespace pomrel
