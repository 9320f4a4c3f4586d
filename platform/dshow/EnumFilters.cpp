/*
 * Walks a filter graph's list by position, without copying it. Each enumerator remembers the graph
 * version it started from; Next passes that version to the graph with every fetch, while Skip and
 * Clone compare it themselves. Once the list has changed, these calls report
 * VFW_E_ENUM_OUT_OF_SYNC until Reset adopts the current version and returns to the start.
 */
#include "EnumFilters.h"

#include "FilterGraph.h"

#include <pomrel_layer.h>
#include <uuids.h>

namespace pomrel {

CEnumFilters::CEnumFilters(CFilterGraph& graph, ULONG ulVersion, size_t position)
    : m_graph(graph), m_ulVersion(ulVersion), m_position(position) {
    // Keeps the graph alive for as long as the enumerator uses m_graph.
    m_graph.AddRef();
    PomrelTrackComObject(1);
}

CEnumFilters::~CEnumFilters() {
    m_graph.Release();
    PomrelTrackComObject(-1);
}

HRESULT STDMETHODCALLTYPE CEnumFilters::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IEnumFilters)) {
        *ppv = static_cast<IEnumFilters*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CEnumFilters::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

ULONG STDMETHODCALLTYPE CEnumFilters::Release() {
    // The count is kept in a local because the object may be gone by the return.
    LONG c = InterlockedDecrement(&m_cRef);
    if (c == 0) delete this;
    return static_cast<ULONG>(c);
}

HRESULT STDMETHODCALLTYPE CEnumFilters::Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) {
    if (!ppFilter) return E_POINTER;
    // Without pcFetched, a caller asking for several could not tell how many slots were filled.
    if (cFilters > 1 && !pcFetched) return E_INVALIDARG;
    ULONG cFetched = 0;
    HRESULT hr = S_OK;
    while (cFetched < cFilters) {
        hr = m_graph.GetFilterAt(m_ulVersion, m_position, &ppFilter[cFetched]);
        if (hr != S_OK) break;
        ++cFetched;
        ++m_position;
    }
    if (hr == VFW_E_ENUM_OUT_OF_SYNC) {
        // Nothing handed out from a list that changed under the caller.
        while (cFetched > 0) ppFilter[--cFetched]->Release();
    }
    if (pcFetched) *pcFetched = cFetched;
    if (FAILED(hr)) return hr;
    // With three filters left, asking for five gives S_FALSE and a count of 3. Asking for none
    // gives S_OK.
    return cFetched == cFilters ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumFilters::Skip(ULONG cFilters) {
    if (m_graph.Version() != m_ulVersion) return VFW_E_ENUM_OUT_OF_SYNC;
    // The position may go past the end and stays there. With five filters and position 3, skipping
    // 2 probes index 4 and gives S_OK; skipping 3 probes index 5, finds nothing and gives S_FALSE.
    m_position += cFilters;
    IBaseFilter* pProbe = nullptr;
    // S_FALSE when the skip ran past the end.
    if (m_position > 0 && m_graph.GetFilterAt(m_ulVersion, m_position - 1, &pProbe) == S_OK) {
        // The probe only tests that the filter exists, so its reference is given back at once.
        pProbe->Release();
        return S_OK;
    }
    return cFilters == 0 ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CEnumFilters::Reset() {
    m_ulVersion = m_graph.Version();
    m_position = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CEnumFilters::Clone(IEnumFilters** ppEnum) {
    if (!ppEnum) return E_POINTER;
    // A stale enumerator is not copied, since its position refers to a list that has changed.
    if (m_graph.Version() != m_ulVersion) {
        *ppEnum = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *ppEnum = new CEnumFilters(m_graph, m_ulVersion, m_position);
    return S_OK;
}

}  // namespace pomrel
