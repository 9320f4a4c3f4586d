// Hands a call made on the graph manager to the first filter in the graph
// that exposes the interface (the renderer behind IBasicAudio/IBasicVideo).
#pragma once

#include "ComPtr.h"

namespace pomrel {

class CFilterGraph;

// The first filter's interface, or empty (graph lock taken inside, released
// before the caller makes its call).
ComPtr<IUnknown> FindFilterInterface(CFilterGraph& graph, REFIID riid);

template <class I, class Fn>
HRESULT ForwardToRenderer(CFilterGraph& graph, REFIID riid, Fn&& fn) {
    ComPtr<IUnknown> pUnk = FindFilterInterface(graph, riid);
    if (!pUnk) return E_NOINTERFACE;
    return fn(static_cast<I*>(static_cast<void*>(pUnk.Get())));
}

}  // namespace pomrel
