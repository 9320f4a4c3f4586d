// CDecoderCore::AddGetFrameFilter: the playback graph that RenderFile built
// becomes the capture graph source -> ... -> grabber -> null renderer.
#include "DecoderCore.h"

#include <string.h>

#include "DSGraph.h"
#include "GetFrameFilter.h"
#include "GetFrameRender.h"
#include "Report.h"
#include "WideText.h"

using pomrel::ComPtr;

namespace {

// The filter that owns pPin, with one reference; empty when it cannot be had.
ComPtr<IBaseFilter> OwnerOf(IPin* pPin) {
    ComPtr<IBaseFilter> pOwner;
    PIN_INFO info;
    memset(&info, 0, sizeof(info));
    if (SUCCEEDED(pPin->QueryPinInfo(&info))) pOwner.Attach(info.pFilter);
    return pOwner;
}

// Writes the "Remove filter" lines for a filter about to leave the graph.
void ReportRemovedFilter(IBaseFilter* pFilter) {
    FILTER_INFO info;
    memset(&info, 0, sizeof(info));
    if (FAILED(pFilter->QueryFilterInfo(&info))) return;
    ComPtr<IFilterGraph> pInfoGraph;
    pInfoGraph.Attach(info.pGraph);  // the graph's reference that the information carries
    TraceAndLog(WTEXT("Remove filter: %s"), info.achName);
}

}  // namespace

HRESULT CDecoderCore::AddGetFrameFilter(CDecoderKind& kind) {
    if (!m_pGraphBuilder) return E_POINTER;
    IGraphBuilder* pGraph = m_pGraphBuilder.Get();

    ComPtr<IBaseFilter> pRenderer;
    HRESULT hr = kind.FindRenderer(pGraph, pRenderer.Out());
    if (SUCCEEDED(hr) && !pRenderer) hr = E_FAIL;
    if (FAILED(hr)) return FailStep(kind.Texts().pszRendererStep, hr);
    hr = CreateKitFilter(CGetFrameFilter::CreateInstance, m_pGrabberFilter.Out());
    if (FAILED(hr)) return FailStep(WTEXT("CGetFrameFilter::CreateInstance"), hr);
    hr = CreateKitFilter(CGetFrameRender::CreateInstance, m_pNullRenderer.Out());
    if (FAILED(hr)) return FailStep(WTEXT("CGetFrameRender::CreateInstance"), hr);
    hr = pGraph->AddFilter(m_pGrabberFilter.Get(), WTEXT("GetFrame Filter"));
    if (FAILED(hr)) return FailStep(WTEXT("AddFilter::GetFrame Filter"), hr);
    hr = pGraph->AddFilter(m_pNullRenderer.Get(), WTEXT("Null Renderer"));
    if (FAILED(hr)) return FailStep(WTEXT("AddFilter::Null Renderer"), hr);

    // The renderer leaves; the pin that fed it is where the grabber goes.
    // Removal's result is not needed: a renderer that stays unconnected is
    // cut away with the other unused branches.
    ComPtr<IPin> pUpPin;
    DisconnectRemoveFilter(pGraph, pRenderer.Get(), &kind.MajorType(), pUpPin.Out());
    hr = E_FAIL;

    while (pUpPin) {
        ComPtr<IPin> pGrabberIn;
        if (FAILED(GetDirectionPin(m_pGrabberFilter.Get(), PINDIR_INPUT, pGrabberIn.Out())) || !pGrabberIn)
            break;
        hr = kind.ConnectGrabber(pGraph, pUpPin.Get(), pGrabberIn.Get(), m_pGrabberFilter.Get());
        if (SUCCEEDED(hr)) return ConnectRenderer(pGraph, m_pGrabberFilter.Get(), m_pNullRenderer.Get());

        // The grabber cannot take this output, even through a converter:
        // take its filter out and try the pin that fed it.
        ComPtr<IBaseFilter> pOwner = OwnerOf(pUpPin.Get());
        if (!pOwner) break;
        ReportRemovedFilter(pOwner.Get());
        pUpPin.Reset();
        // Removal's result is not needed: the walk goes on with the peer it
        // hands back, or ends without one.
        DisconnectRemoveFilter(pGraph, pOwner.Get(), &kind.MajorType(), pUpPin.Out());
    }
    return hr;
}

HRESULT CDecoderCore::ConnectRenderer(IGraphBuilder* pGraph, IBaseFilter* pGrabber, IBaseFilter* pRenderer) {
    ComPtr<IPin> pGrabberOut;
    ComPtr<IPin> pRendererIn;
    GetDirectionPin(pGrabber, PINDIR_OUTPUT, pGrabberOut.Out());
    GetDirectionPin(pRenderer, PINDIR_INPUT, pRendererIn.Out());
    if (!pGrabberOut || !pRendererIn) return E_FAIL;
    const HRESULT hr = pGraph->Connect(pGrabberOut.Get(), pRendererIn.Get());
    // Its only failure is a NULL argument, which cannot happen here.
    if (SUCCEEDED(hr)) RemoveUnusedBranches(pGraph, pGrabber, pGrabber);
    return hr;
}
