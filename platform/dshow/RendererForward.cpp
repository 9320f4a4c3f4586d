/*
 * Finds the first filter exposing a requested interface, and sends the IUnknown calls of the audio
 * and video parts to the graph manager.
 */
#include "RendererForward.h"

#include "FilterGraph.h"

namespace pomrel {

ComPtr<IUnknown> FindFilterInterface(CFilterGraph& graph, REFIID riid) {
    std::lock_guard<std::recursive_mutex> lock(graph.GraphLock());
    for (ComPtr<IBaseFilter>& pFilter : graph.Filters(false)) {
        ComPtr<IUnknown> p;
        // Although typed as IUnknown, this is the pointer obtained for riid, which
        // ForwardToRenderer relies on when it casts back.
        if (SUCCEEDED(pFilter->QueryInterface(riid, p.OutVoid())) && p) return p;
    }
    return ComPtr<IUnknown>();
}

POMREL_GRAPH_PART_IUNKNOWN_IMPL(CBasicAudioForward)
POMREL_GRAPH_PART_IUNKNOWN_IMPL(CBasicVideoForward)

}  // namespace pomrel
