// Pieces of the graph manager that expose one of its interfaces. They share the
// manager's COM identity: IUnknown goes to the manager.
#pragma once

#include <objbase.h>

namespace pomrel {

class CFilterGraph;

// IUnknown of a part, forwarded to the owning manager.
#define POMREL_GRAPH_PART_IUNKNOWN                                              \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override; \
    ULONG STDMETHODCALLTYPE AddRef() override;                                  \
    ULONG STDMETHODCALLTYPE Release() override;

#define POMREL_GRAPH_PART_IUNKNOWN_IMPL(Class)                                 \
    HRESULT STDMETHODCALLTYPE Class::QueryInterface(REFIID riid, void** ppv) { \
        return m_graph.QueryInterface(riid, ppv);                              \
    }                                                                          \
    ULONG STDMETHODCALLTYPE Class::AddRef() { return m_graph.AddRef(); }       \
    ULONG STDMETHODCALLTYPE Class::Release() { return m_graph.Release(); }

// Automation is not offered on this platform; the dual interfaces answer
// IDispatch with E_NOTIMPL.
#define POMREL_NO_DISPATCH                                                                                 \
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {                                   \
        if (pctinfo) *pctinfo = 0;                                                                         \
        return E_NOTIMPL;                                                                                  \
    }                                                                                                      \
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }          \
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {             \
        return E_NOTIMPL;                                                                                  \
    }                                                                                                      \
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) \
        override {                                                                                         \
        return E_NOTIMPL;                                                                                  \
    }

}  // namespace pomrel
