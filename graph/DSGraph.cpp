#include "DSGraph.h"

#include "dyLog.h"
#include "MediaType.h"
#include "Trace.h"
#include "WideText.h"

namespace {

// The listing fetches the graph's filters in one call of this size.
constexpr ULONG kMaxListedFilters = 128;

void TraceFailedCall(int nLine, const WCHAR* pszCall) {
    TracePrint(WTEXT("JIF Line %d in [%s]\r\n     %s\r\n"), nLine, WTEXT(".\\DSGraph"), pszCall);
}

// Calls visit(item) for each item of the enumerator, in order, until it
// returns true; the item is released afterwards unless visit kept it.
template <typename Enum, typename Item, typename Visit>
bool ForEach(Enum* pEnum, Visit visit) {
    pEnum->Reset();
    Item* pItem = NULL;
    while (pEnum->Next(1, &pItem, NULL) == S_OK) {
        bool bDone = visit(pItem);
        pItem->Release();
        pItem = NULL;
        if (bDone) return true;
    }
    return false;
}

template <typename Visit>
bool ForEachPin(IBaseFilter* pFilter, bool* pbEnumerated, Visit visit) {
    IEnumPins* pEnum = NULL;
    if (pFilter->EnumPins(&pEnum) != S_OK || pEnum == NULL) {
        if (pEnum) pEnum->Release();
        *pbEnumerated = false;
        return false;
    }
    *pbEnumerated = true;
    bool bFound = ForEach<IEnumPins, IPin>(pEnum, visit);
    pEnum->Release();
    return bFound;
}

template <typename Visit>
bool ForEachFilter(IGraphBuilder* pGraphBuilder, Visit visit) {
    IEnumFilters* pEnum = NULL;
    if (pGraphBuilder->EnumFilters(&pEnum) != S_OK || pEnum == NULL) {
        if (pEnum) pEnum->Release();
        return false;
    }
    bool bFound = ForEach<IEnumFilters, IBaseFilter>(pEnum, visit);
    pEnum->Release();
    return bFound;
}

bool HasClassID(IBaseFilter* pFilter, REFCLSID clsid) {
    CLSID clsidFilter;
    return SUCCEEDED(pFilter->GetClassID(&clsidFilter)) && IsEqualGUID(clsidFilter, clsid);
}

// The filter that owns pPin (referenced), or NULL.
IBaseFilter* OwnerOf(IPin* pPin, PIN_DIRECTION* pDir = NULL) {
    PIN_INFO info;
    info.pFilter = NULL;
    if (FAILED(pPin->QueryPinInfo(&info))) return NULL;
    if (pDir) *pDir = info.dir;
    return info.pFilter;
}

// The pin's peer (referenced), or NULL when unconnected.
IPin* PeerOf(IPin* pPin) {
    IPin* pPeer = NULL;
    if (FAILED(pPin->ConnectedTo(&pPeer))) return NULL;
    return pPeer;
}

bool IsMatchingType(const AM_MEDIA_TYPE* pmt, REFGUID guidMajor, REFGUID guidSub) {
    return (IsEqualGUID(guidMajor, GUID_NULL) || IsEqualGUID(pmt->majortype, guidMajor)) &&
           (IsEqualGUID(guidSub, GUID_NULL) || IsEqualGUID(pmt->subtype, guidSub));
}

}  // namespace

HRESULT DumpGraphFilters(IGraphBuilder* pGraphBuilder) {
    if (pGraphBuilder == NULL) return 0;

    IEnumFilters* pEnum = NULL;
    if (FAILED(pGraphBuilder->EnumFilters(&pEnum)) || pEnum == NULL) {
        TraceFailedCall(18, WTEXT("pGraphBuilder->EnumFilters(&pEnum)"));
        return 0;
    }
    IBaseFilter* apFilters[kMaxListedFilters] = {};
    ULONG cFetched = 0;
    pEnum->Reset();
    // S_FALSE just means fewer than asked for; the count tells.
    pEnum->Next(kMaxListedFilters, apFilters, &cFetched);
    pEnum->Release();
    if (cFetched > kMaxListedFilters) cFetched = kMaxListedFilters;

    LogPrint(WTEXT("%%%%%%%% [Filters] -----------------------------------------------------"));
    bool bListing = true;
    for (ULONG i = 0; i < cFetched; ++i) {
        IBaseFilter* pFilter = apFilters[i];
        if (pFilter == NULL) continue;
        if (bListing) {
            FILTER_INFO info;
            info.pGraph = NULL;
            if (FAILED(pFilter->QueryFilterInfo(&info))) {
                TraceFailedCall(33, WTEXT("pFilter->QueryFilterInfo(&FilterInfo)"));
                bListing = false;
            } else {
                if (info.pGraph) info.pGraph->Release();
                LogPrint(WTEXT("Filter:%s"), info.achName);
            }
        }
        pFilter->Release();
    }
    return 0;
}

HRESULT GetDirectionPin(IBaseFilter* pFilter, PIN_DIRECTION dirWanted, IPin** ppPin) {
    if (pFilter == NULL || ppPin == NULL) return E_POINTER;
    IPin* pFound = NULL;
    bool bEnumerated;
    ForEachPin(pFilter, &bEnumerated, [&](IPin* pPin) {
        PIN_DIRECTION dir;
        if (FAILED(pPin->QueryDirection(&dir)) || dir != dirWanted) return false;
        pFound = pPin;
        pFound->AddRef();
        return true;
    });
    if (pFound == NULL) return E_FAIL;
    *ppPin = pFound;
    return S_OK;
}

HRESULT GetMediaTypePin(IBaseFilter* pFilter, GUID guidMajor, GUID guidSub, IPin** ppPin) {
    if (pFilter == NULL || ppPin == NULL) return E_POINTER;
    IPin* pFound = NULL;
    bool bEnumerated;
    ForEachPin(pFilter, &bEnumerated, [&](IPin* pPin) {
        IEnumMediaTypes* pEnumTypes = NULL;
        if (pPin->EnumMediaTypes(&pEnumTypes) != S_OK || pEnumTypes == NULL) {
            if (pEnumTypes) pEnumTypes->Release();
            return false;
        }
        bool bMatch = false;
        pEnumTypes->Reset();
        AM_MEDIA_TYPE* pmt = NULL;
        while (!bMatch && pEnumTypes->Next(1, &pmt, NULL) == S_OK) {
            bMatch = pmt != NULL && IsMatchingType(pmt, guidMajor, guidSub);
            if (pmt) DeleteMediaType(pmt);
            pmt = NULL;
        }
        pEnumTypes->Release();
        if (!bMatch) return false;
        pFound = pPin;
        pFound->AddRef();
        return true;
    });
    if (pFound == NULL) return E_FAIL;
    *ppPin = pFound;
    return S_OK;
}

HRESULT GetCLSIDFilter(IGraphBuilder* pGraphBuilder, CLSID clsid, IBaseFilter** ppFilter) {
    if (pGraphBuilder == NULL || ppFilter == NULL) return E_POINTER;
    IBaseFilter* pFound = NULL;
    ForEachFilter(pGraphBuilder, [&](IBaseFilter* pFilter) {
        if (!HasClassID(pFilter, clsid)) return false;
        pFound = pFilter;
        pFound->AddRef();
        return true;
    });
    if (pFound == NULL) return E_FAIL;
    *ppFilter = pFound;
    return S_OK;
}

HRESULT GetSupportIIDFilter(IGraphBuilder* pGraphBuilder, IID riid, IBaseFilter** ppFilter) {
    if (pGraphBuilder == NULL || ppFilter == NULL) return E_POINTER;
    IBaseFilter* pFound = NULL;
    ForEachFilter(pGraphBuilder, [&](IBaseFilter* pFilter) {
        IUnknown* pInterface = NULL;
        if (FAILED(pFilter->QueryInterface(riid, reinterpret_cast<void**>(&pInterface))) ||
            pInterface == NULL)
            return false;
        pInterface->Release();  // only asked to see whether the filter has it
        pFound = pFilter;
        pFound->AddRef();
        return true;
    });
    if (pFound == NULL) return E_FAIL;
    *ppFilter = pFound;
    return S_OK;
}

HRESULT GetUpstreamCLSIDFilter(IBaseFilter* pFilter, CLSID clsid, IBaseFilter** ppFilter) {
    if (pFilter == NULL || ppFilter == NULL) return E_POINTER;
    if (HasClassID(pFilter, clsid)) {
        pFilter->AddRef();
        *ppFilter = pFilter;
        return S_OK;
    }
    bool bEnumerated;
    bool bFound = ForEachPin(pFilter, &bEnumerated, [&](IPin* pPin) {
        PIN_DIRECTION dir;
        if (FAILED(pPin->QueryDirection(&dir)) || dir != PINDIR_INPUT) return false;
        IPin* pPeer = PeerOf(pPin);
        if (pPeer == NULL) return false;
        IBaseFilter* pUpstream = OwnerOf(pPeer);
        pPeer->Release();
        if (pUpstream == NULL) return false;
        HRESULT hr = GetUpstreamCLSIDFilter(pUpstream, clsid, ppFilter);
        pUpstream->Release();
        return hr == S_OK;
    });
    if (!bEnumerated) return E_FAIL;
    return bFound ? S_OK : E_FAIL;
}

HRESULT DisconnectRemoveFilter(IGraphBuilder* pGraphBuilder, IBaseFilter* pFilter, const GUID* pMajorType,
                               IPin** ppPeerPin) {
    if (pGraphBuilder == NULL || pFilter == NULL) return E_POINTER;
    bool bEnumerated;
    ForEachPin(pFilter, &bEnumerated, [&](IPin* pPin) {
        IPin* pPeer = PeerOf(pPin);
        if (pPeer != NULL) {
            if (pMajorType != NULL && ppPeerPin != NULL && *ppPeerPin == NULL) {
                AM_MEDIA_TYPE mt;
                memset(&mt, 0, sizeof(mt));
                if (SUCCEEDED(pPin->ConnectionMediaType(&mt))) {
                    if (IsEqualGUID(mt.majortype, *pMajorType)) {
                        pPeer->AddRef();
                        *ppPeerPin = pPeer;
                    }
                    FreeMediaType(mt);
                }
            }
            // Surgery on a stopped graph; a pin that refuses is removed below anyway.
            pGraphBuilder->Disconnect(pPeer);
            pPeer->Release();
        }
        pGraphBuilder->Disconnect(pPin);
        return false;
    });
    return pGraphBuilder->RemoveFilter(pFilter);
}

HRESULT RemoveDownstreamBranch(IGraphBuilder* pGraphBuilder, IBaseFilter* pFilter, IBaseFilter* pStopFilter) {
    if (pGraphBuilder == NULL || pFilter == NULL) return E_POINTER;
    bool bKeep = false;
    bool bEnumerated;
    ForEachPin(pFilter, &bEnumerated, [&](IPin* pPin) {
        IPin* pPeer = PeerOf(pPin);
        if (pPeer == NULL) return false;
        PIN_DIRECTION dir;
        IBaseFilter* pOwner = OwnerOf(pPin, &dir);
        if (pOwner != NULL) pOwner->Release();  // only the direction is wanted
        IBaseFilter* pDownstream = NULL;
        if (pOwner != NULL && dir == PINDIR_OUTPUT) pDownstream = OwnerOf(pPeer);
        if (pDownstream != NULL) {
            if (pDownstream == pStopFilter) {
                bKeep = true;
            } else if (RemoveDownstreamBranch(pGraphBuilder, pDownstream, pStopFilter) != 0) {
                bKeep = true;
            } else {
                // The downstream filter is gone; make sure neither end stays connected.
                pGraphBuilder->Disconnect(pPeer);
                pGraphBuilder->Disconnect(pPin);
            }
            pDownstream->Release();
        }
        pPeer->Release();
        return false;
    });
    if (!bEnumerated) {
        pGraphBuilder->RemoveFilter(pFilter);
        return 0;
    }
    if (bKeep) return 1;
    pGraphBuilder->RemoveFilter(pFilter);  // the branch is cut whether or not the graph agrees
    return 0;
}

HRESULT RemoveUnusedBranches(IGraphBuilder* pGraphBuilder, IBaseFilter* pFilter, IBaseFilter* pStopFilter) {
    if (pGraphBuilder == NULL || pFilter == NULL) return E_POINTER;
    IBaseFilter* pKept = pStopFilter != NULL ? pStopFilter : pFilter;
    bool bEnumerated;
    ForEachPin(pFilter, &bEnumerated, [&](IPin* pPin) {
        PIN_DIRECTION dir;
        IBaseFilter* pOwner = OwnerOf(pPin, &dir);
        if (pOwner == NULL) return false;
        pOwner->Release();  // only the direction is wanted
        if (dir != PINDIR_INPUT) return false;
        IPin* pPeer = PeerOf(pPin);
        if (pPeer == NULL) return false;
        IBaseFilter* pUpstream = OwnerOf(pPeer);
        pPeer->Release();
        if (pUpstream == NULL) return false;
        RemoveDownstreamBranch(pGraphBuilder, pUpstream, pKept);
        RemoveUnusedBranches(pGraphBuilder, pUpstream, pKept);
        pUpstream->Release();
        return false;
    });
    return 0;
}

HRESULT CreateKitFilter(LPFNNewCOMObject pfnCreate, IBaseFilter** ppFilter) {
    if (ppFilter == NULL) return E_POINTER;
    *ppFilter = NULL;
    HRESULT hr = S_OK;
    CUnknown* pObject = pfnCreate(NULL, &hr);
    if (pObject == NULL) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // A fresh kit object has no reference yet; hold one across the query, so
    // that a failed query destroys it instead of leaking it.
    pObject->NonDelegatingAddRef();
    hr = pObject->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
    pObject->NonDelegatingRelease();
    if (FAILED(hr)) *ppFilter = NULL;
    if (SUCCEEDED(hr) && *ppFilter == NULL) hr = E_NOINTERFACE;
    return hr;
}
