// CGraphConnector: intelligent connect for one call of Connect, Render,
// RenderFile or AddSourceFilter. Runs with the graph lock held.
//
// Candidates for an intermediate filter, in order: filters already in the
// graph with a free input pin, then registry filters by merit, highest first
// (never MERIT_DO_NOT_USE or below), whose registered input types match a type
// the pin offers. The search recurses through each candidate's output pins up
// to a fixed depth. A failed attempt disconnects what it connected and removes
// what it added.
#pragma once

#include "ComPtr.h"

#include <pomrel_filter_registry.h>
#include <dshow.h>

#include <string>
#include <vector>

namespace pomrel {

class CFilterGraph;

class CGraphConnector {
  public:
    explicit CGraphConnector(CFilterGraph& graph);

    HRESULT Connect(IPin* pOut, IPin* pIn);
    // S_OK, VFW_S_PARTIAL_RENDER, or VFW_E_CANNOT_RENDER. bExistingOnly:
    // intermediates from the graph only (AM_RENDEREX_RENDERTOEXISTINGRENDERERS).
    HRESULT Render(IPin* pOut, bool bExistingOnly = false);
    HRESULT RenderFile(LPCWSTR pszFile);
    HRESULT AddSourceFilter(LPCWSTR pszFile, LPCWSTR pszName, IBaseFilter** ppFilter);

  private:
    bool ConnectVia(IPin* pOut, IPin* pIn, int depth);
    bool ConnectThrough(IBaseFilter* pFilter, IPin* pOut, IPin* pIn, int depth);
    HRESULT RenderPin(IPin* pOut, int depth);
    HRESULT RenderThrough(IBaseFilter* pFilter, IPin* pOut, int depth);
    // Registry filters that may take pOut's data, highest merit first.
    std::vector<FilterRegistration> Candidates(IPin* pOut);
    HRESULT AddRegistered(const FilterRegistration& entry, ComPtr<IBaseFilter>* ppFilter);
    void Unlink(IPin* pOut, IPin* pIn);
    // Source candidates for a file, in precedence order, with the media type
    // that Load is given.
    struct SourceChoice {
        FilterRegistration entry;
        bool bHaveType = false;
        RegMediaType type{};
    };
    HRESULT ChooseSources(const std::u16string& path, std::vector<SourceChoice>* pChoices);

    CFilterGraph& m_graph;
    std::vector<FilterRegistration> m_registry;  // snapshot, merit order
    bool m_bExistingOnly = false;
};

}  // namespace pomrel
