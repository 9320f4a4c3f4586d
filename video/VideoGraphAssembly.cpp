// AddGetFrameFilter: turns the rendered playback graph into the capture graph
// source ... decoder -> grabber -> null renderer, with every other branch cut.
#include "VideoFileDecoder.h"

#include "DSGraph.h"
#include "GetFrameFilter.h"
#include "GetFrameRender.h"
#include "Trace.h"
#include "dyLog.h"
#include "WideText.h"

namespace {

typedef CUnknown*(WINAPI* PFN_CreateInstance)(LPUNKNOWN pUnk, HRESULT* phr);

// Creates a kit filter and hands back its IBaseFilter as the only reference.
HRESULT CreateFilter(PFN_CreateInstance pfnCreate, IBaseFilter** ppFilter) {
    HRESULT hrCreate = S_OK;
    CUnknown* pObject = pfnCreate(NULL, &hrCreate);
    if (pObject == NULL) return FAILED(hrCreate) ? hrCreate : E_OUTOFMEMORY;
    // Hold the new object across the query, so that a failed query frees it.
    pObject->NonDelegatingAddRef();
    HRESULT hr = pObject->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
    pObject->NonDelegatingRelease();
    if (SUCCEEDED(hr) && *ppFilter == NULL) hr = E_NOINTERFACE;
    return hr;
}

// TRUE when pPin's filter, or one upstream of it, is of class CLSID_NoYV12Filter.
BOOL IsBelowNoYV12Filter(IPin* pPin) {
    PIN_INFO info;
    if (FAILED(pPin->QueryPinInfo(&info))) return FALSE;
    BOOL bFound = FALSE;
    if (info.pFilter != NULL) {
        IBaseFilter* pFound = NULL;
        if (SUCCEEDED(GetUpstreamCLSIDFilter(info.pFilter, CLSID_NoYV12Filter, &pFound)) && pFound != NULL)
            bFound = TRUE;
        if (pFound != NULL) pFound->Release();
        info.pFilter->Release();
    }
    return bFound;
}

}  // namespace

HRESULT CVideoFileDecoder::AddGetFrameFilter() {
    if (m_pGraphBuilder == NULL) return E_POINTER;

    IBaseFilter* pRenderer = NULL;
    LPCWSTR pszStep = NULL;
    HRESULT hr = GetSupportIIDFilter(m_pGraphBuilder, IID_IBasicVideo, &pRenderer);
    if (SUCCEEDED(hr) && pRenderer == NULL) hr = E_FAIL;
    if (FAILED(hr)) {
        pszStep = WTEXT("GetSupportIIDFilter: IID_IBasicVideo");
    } else if (FAILED(hr = CreateFilter(CGetFrameFilter::CreateInstance, &m_pGrabberFilter))) {
        pszStep = WTEXT("CGetFrameFilter::CreateInstance");
    } else if (FAILED(hr = CreateFilter(CGetFrameRender::CreateInstance, &m_pNullRenderer))) {
        pszStep = WTEXT("CGetFrameRender::CreateInstance");
    } else if (FAILED(hr = m_pGraphBuilder->AddFilter(m_pGrabberFilter, WTEXT("GetFrame Filter")))) {
        pszStep = WTEXT("AddFilter::GetFrame Filter");
    } else if (FAILED(hr = m_pGraphBuilder->AddFilter(m_pNullRenderer, WTEXT("Null Renderer")))) {
        pszStep = WTEXT("AddFilter::Null Renderer");
    }
    if (pszStep != NULL) {
        TracePrint(WTEXT("DOZ ERROR::%s Error!\r\n"), pszStep);
        LogPrint(WTEXT("DOZ ERROR::%s Error!"), pszStep);
        DumpGraphFilters(m_pGraphBuilder);
        if (pRenderer != NULL) pRenderer->Release();
        return hr;
    }

    // The renderer goes; the output pin that fed it is the first candidate.
    // A failed removal still disconnects it, which is all the rebuild needs.
    IPin* pUpPin = NULL;
    DisconnectRemoveFilter(m_pGraphBuilder, pRenderer, &MEDIATYPE_Video, &pUpPin);
    hr = E_FAIL;

    while (pUpPin != NULL) {
        const BOOL bSkipYV12 = IsBelowNoYV12Filter(pUpPin);

        IPin* pGrabberIn = NULL;
        if (FAILED(GetDirectionPin(m_pGrabberFilter, PINDIR_INPUT, &pGrabberIn)) || pGrabberIn == NULL) {
            pUpPin->Release();
            pUpPin = NULL;
            break;
        }
        IGetFrame* pGetFrame = NULL;
        if (FAILED(m_pGrabberFilter->QueryInterface(IID_IGetFrame, reinterpret_cast<void**>(&pGetFrame))) ||
            pGetFrame == NULL) {
            hr = m_pGraphBuilder->Connect(pUpPin, pGrabberIn);
        } else {
            if (!bSkipYV12) {
                pGetFrame->SetSubtype(MEDIASUBTYPE_YV12);
                hr = m_pGraphBuilder->Connect(pUpPin, pGrabberIn);
            }
            if (bSkipYV12 || FAILED(hr)) {
                pGetFrame->SetSubtype(GUID_NULL);
                hr = m_pGraphBuilder->Connect(pUpPin, pGrabberIn);
            }
            pGetFrame->Release();
        }
        pGrabberIn->Release();

        if (FAILED(hr)) {
            // Nothing from this pin reaches the grabber: take its filter out
            // and try the pin that fed it.
            PIN_INFO info;
            if (FAILED(pUpPin->QueryPinInfo(&info)) || info.pFilter == NULL) {
                pUpPin->Release();
                pUpPin = NULL;
                break;
            }
            IBaseFilter* pOwner = info.pFilter;
            FILTER_INFO filterInfo;
            if (SUCCEEDED(pOwner->QueryFilterInfo(&filterInfo))) {
                TracePrint(WTEXT("Remove filter: %s\r\n"), filterInfo.achName);
                LogPrint(WTEXT("Remove filter: %s"), filterInfo.achName);
                if (filterInfo.pGraph != NULL) filterInfo.pGraph->Release();
            }
            pUpPin->Release();
            pUpPin = NULL;
            // As above: disconnected is enough, whether or not it left the graph.
            DisconnectRemoveFilter(m_pGraphBuilder, pOwner, &MEDIATYPE_Video, &pUpPin);
            pOwner->Release();
            continue;
        }

        IPin* pGrabberOut = NULL;
        IPin* pNullIn = NULL;
        GetDirectionPin(m_pGrabberFilter, PINDIR_OUTPUT, &pGrabberOut);
        GetDirectionPin(m_pNullRenderer, PINDIR_INPUT, &pNullIn);
        // Without both pins the chain has no end; that is a failure, not a
        // graph that merely looks assembled.
        hr = (pGrabberOut != NULL && pNullIn != NULL) ? m_pGraphBuilder->Connect(pGrabberOut, pNullIn)
                                                      : E_FAIL;
        if (pGrabberOut != NULL) pGrabberOut->Release();
        if (pNullIn != NULL) pNullIn->Release();
        // Its only failure is a NULL argument, which cannot happen here.
        if (SUCCEEDED(hr)) RemoveUnusedBranches(m_pGraphBuilder, m_pGrabberFilter, m_pGrabberFilter);
        pUpPin->Release();
        pUpPin = NULL;
    }

    pRenderer->Release();
    return hr;
}
