/*
 * Finds filters and pins in a DirectShow graph and takes parts of it out. The searches walk an
 * enumerator through ForEach with a visitor that returns true to stop, keeps its match in a ComPtr
 * and passes that reference on through HandOut. The removal helpers use the same walk, but their
 * visitors return false so that every pin gets its turn. The upstream and downstream helpers go
 * from a pin to its peer and on to the peer's owner, and recurse from there.
 */
#include "DSGraph.h"

#include <string.h>

#include "ComPtr.h"
#include "dyLog.h"
#include "MediaType.h"
#include "Trace.h"
#include "WideText.h"

using pomrel::ComPtr;

namespace {

// The listing fetches the graph's filters in one call of this size.
constexpr ULONG kMaxListedFilters = 128;

void TraceFailedCall(int nLine, const WCHAR* pszCall) {
    TracePrint(WTEXT("JIF Line %d in [%s]\r\n     %s\r\n"), nLine, WTEXT(".\\DSGraph"), pszCall);
}

// Calls visit(item) for each item of the enumerator, in order, until it
// returns true; the item is released afterwards (visit adds a reference to
// keep it).
template <typename Enum, typename Item, typename Visit>
bool ForEach(Enum* pEnum, Visit visit) {
    // The walk starts at the first item wherever the enumerator stood.
    pEnum->Reset();
    ComPtr<Item> pItem;
    // Any result but S_OK ends the walk, so an enumerator that fails midway looks the same as one
    // that has run out.
    while (pEnum->Next(1, pItem.Out(), NULL) == S_OK)
        if (visit(pItem.Get())) return true;
    return false;
}

// The enumerator that pfnEnum hands out; empty unless the call gave S_OK.
template <typename Enum, typename Owner, typename EnumMethod>
ComPtr<Enum> Enumerator(Owner* pOwner, EnumMethod pfnEnum) {
    ComPtr<Enum> pEnum;
    if ((pOwner->*pfnEnum)(pEnum.Out()) != S_OK) pEnum.Reset();
    return pEnum;
}

// False means either that no visit returned true or that there was no enumerator; *pbEnumerated
// tells the two apart and is set before the first visit.
template <typename Visit>
bool ForEachPin(IBaseFilter* pFilter, bool* pbEnumerated, Visit visit) {
    ComPtr<IEnumPins> pEnum = Enumerator<IEnumPins>(pFilter, &IBaseFilter::EnumPins);
    *pbEnumerated = static_cast<bool>(pEnum);
    return pEnum && ForEach<IEnumPins, IPin>(pEnum.Get(), visit);
}

template <typename Visit>
bool ForEachFilter(IGraphBuilder* pGraphBuilder, Visit visit) {
    ComPtr<IEnumFilters> pEnum = Enumerator<IEnumFilters>(pGraphBuilder, &IGraphBuilder::EnumFilters);
    return pEnum && ForEach<IEnumFilters, IBaseFilter>(pEnum.Get(), visit);
}

// A filter that cannot give its class ID counts as no match, and clsidFilter is then not read.
bool HasClassID(IBaseFilter* pFilter, REFCLSID clsid) {
    CLSID clsidFilter;
    return SUCCEEDED(pFilter->GetClassID(&clsidFilter)) && IsEqualGUID(clsidFilter, clsid);
}

// The filter that owns pPin, or empty.
ComPtr<IBaseFilter> OwnerOf(IPin* pPin, PIN_DIRECTION* pDir = NULL) {
    ComPtr<IBaseFilter> pOwner;
    PIN_INFO info;
    // Preset so that a pin without an owning filter gives an empty result.
    info.pFilter = NULL;
    if (FAILED(pPin->QueryPinInfo(&info))) return pOwner;
    if (pDir) *pDir = info.dir;
    // QueryPinInfo has already added a reference to the filter; Attach takes that one over, where
    // a plain assignment would add a second and leak the first.
    pOwner.Attach(info.pFilter);
    return pOwner;
}

// The pin's peer, or empty when unconnected.
ComPtr<IPin> PeerOf(IPin* pPin) {
    IPin* pPeer = NULL;
    ComPtr<IPin> pResult;
    // ConnectedTo fails on an unconnected pin. On success its reference is taken over in the same
    // way as in OwnerOf.
    if (SUCCEEDED(pPin->ConnectedTo(&pPeer))) pResult.Attach(pPeer);
    return pResult;
}

// Only the wanted GUIDs act as wildcards: a major type with GUID_NULL as guidSub accepts each
// subtype of that major type, but a GUID_NULL inside pmt matches no specific request.
bool IsMatchingType(const AM_MEDIA_TYPE* pmt, REFGUID guidMajor, REFGUID guidSub) {
    return (IsEqualGUID(guidMajor, GUID_NULL) || IsEqualGUID(pmt->majortype, guidMajor)) &&
           (IsEqualGUID(guidSub, GUID_NULL) || IsEqualGUID(pmt->subtype, guidSub));
}

// Hands the reference that pFound holds to the caller's out-parameter.
template <typename T>
HRESULT HandOut(ComPtr<T>& pFound, T** ppOut) {
    // On failure *ppOut is left as the caller had it, so callers must go by the result and not by
    // the pointer.
    if (!pFound) return E_FAIL;
    *ppOut = pFound.Detach();
    return S_OK;
}

}  // namespace

HRESULT DumpGraphFilters(IGraphBuilder* pGraphBuilder) {
    if (pGraphBuilder == NULL) return 0;

    ComPtr<IEnumFilters> pEnum;
    if (FAILED(pGraphBuilder->EnumFilters(pEnum.Out())) || !pEnum) {
        TraceFailedCall(18, WTEXT("pGraphBuilder->EnumFilters(&pEnum)"));
        return 0;
    }
    // Zeroed, so that a slot Next did not fill reads as NULL and is skipped below.
    IBaseFilter* apFilters[kMaxListedFilters] = {};
    ULONG cFetched = 0;
    pEnum->Reset();
    // S_FALSE just means fewer than asked for; the count tells.
    pEnum->Next(kMaxListedFilters, apFilters, &cFetched);
    pEnum.Reset();
    if (cFetched > kMaxListedFilters) cFetched = kMaxListedFilters;

    // The text is a format string: its eight percent signs print as four.
    LogPrint(WTEXT("%%%%%%%% [Filters] -----------------------------------------------------"));
    // After a failed query the listing stops but the loop runs on, because each remaining pointer
    // still has to be attached to be released.
    bool bListing = true;
    for (ULONG i = 0; i < cFetched; ++i) {
        ComPtr<IBaseFilter> pFilter;
        pFilter.Attach(apFilters[i]);  // the reference that Next handed out
        if (!pFilter || !bListing) continue;
        FILTER_INFO info;
        info.pGraph = NULL;
        if (FAILED(pFilter->QueryFilterInfo(&info))) {
            TraceFailedCall(33, WTEXT("pFilter->QueryFilterInfo(&FilterInfo)"));
            bListing = false;
            continue;
        }
        ComPtr<IFilterGraph> pInfoGraph;
        pInfoGraph.Attach(info.pGraph);  // the graph's reference that the information carries
        LogPrint(WTEXT("Filter:%s"), info.achName);
    }
    return 0;
}

HRESULT GetDirectionPin(IBaseFilter* pFilter, PIN_DIRECTION dirWanted, IPin** ppPin) {
    if (pFilter == NULL || ppPin == NULL) return E_POINTER;
    ComPtr<IPin> pFound;
    bool bEnumerated;
    // Assigning the raw pointer to pFound adds the reference that outlives the visit; the walk
    // releases its own.
    ForEachPin(pFilter, &bEnumerated, [&](IPin* pPin) {
        PIN_DIRECTION dir;
        if (FAILED(pPin->QueryDirection(&dir)) || dir != dirWanted) return false;
        pFound = pPin;
        return true;
    });
    return HandOut(pFound, ppPin);
}

HRESULT GetMediaTypePin(IBaseFilter* pFilter, GUID guidMajor, GUID guidSub, IPin** ppPin) {
    if (pFilter == NULL || ppPin == NULL) return E_POINTER;
    ComPtr<IPin> pFound;
    bool bEnumerated;
    ForEachPin(pFilter, &bEnumerated, [&](IPin* pPin) {
        ComPtr<IEnumMediaTypes> pEnumTypes = Enumerator<IEnumMediaTypes>(pPin, &IPin::EnumMediaTypes);
        if (!pEnumTypes) return false;
        bool bMatch = false;
        pEnumTypes->Reset();
        AM_MEDIA_TYPE* pmt = NULL;
        // bMatch is tested first, so no further type is fetched once one has matched.
        while (!bMatch && pEnumTypes->Next(1, &pmt, NULL) == S_OK) {
            bMatch = pmt != NULL && IsMatchingType(pmt, guidMajor, guidSub);
            // Next allocates each media type for the caller, so it is freed here, match or not,
            // once the comparison is done.
            if (pmt) DeleteMediaType(pmt);
            pmt = NULL;
        }
        if (bMatch) pFound = pPin;
        return bMatch;
    });
    return HandOut(pFound, ppPin);
}

HRESULT GetCLSIDFilter(IGraphBuilder* pGraphBuilder, CLSID clsid, IBaseFilter** ppFilter) {
    if (pGraphBuilder == NULL || ppFilter == NULL) return E_POINTER;
    ComPtr<IBaseFilter> pFound;
    ForEachFilter(pGraphBuilder, [&](IBaseFilter* pFilter) {
        if (!HasClassID(pFilter, clsid)) return false;
        pFound = pFilter;
        return true;
    });
    return HandOut(pFound, ppFilter);
}

// What comes back is the filter's IBaseFilter, not the interface riid; a caller that wants the
// latter has to query for it again.
HRESULT GetSupportIIDFilter(IGraphBuilder* pGraphBuilder, IID riid, IBaseFilter** ppFilter) {
    if (pGraphBuilder == NULL || ppFilter == NULL) return E_POINTER;
    ComPtr<IBaseFilter> pFound;
    ForEachFilter(pGraphBuilder, [&](IBaseFilter* pFilter) {
        // Only asked to see whether the filter has it.
        if (!pomrel::QueryAs<IUnknown>(pFilter, riid)) return false;
        pFound = pFilter;
        return true;
    });
    return HandOut(pFound, ppFilter);
}

// For a chain A to B to C, a search from C tests C, then B, then A. Where several input pins are
// connected, the first pin's whole upstream is searched before the next pin. No visited list is
// kept; the recursion ends because the graph manager refuses circular connections.
HRESULT GetUpstreamCLSIDFilter(IBaseFilter* pFilter, CLSID clsid, IBaseFilter** ppFilter) {
    if (pFilter == NULL || ppFilter == NULL) return E_POINTER;
    if (HasClassID(pFilter, clsid)) {
        ComPtr<IBaseFilter> pFound(pFilter);
        return HandOut(pFound, ppFilter);
    }
    bool bEnumerated;
    bool bFound = ForEachPin(pFilter, &bEnumerated, [&](IPin* pPin) {
        PIN_DIRECTION dir;
        if (FAILED(pPin->QueryDirection(&dir)) || dir != PINDIR_INPUT) return false;
        ComPtr<IPin> pPeer = PeerOf(pPin);
        ComPtr<IBaseFilter> pUpstream = pPeer ? OwnerOf(pPeer.Get()) : ComPtr<IBaseFilter>();
        // The innermost call that matches writes *ppFilter with its own reference; the outer calls
        // only pass the success up, which also ends their pin walks.
        return pUpstream && GetUpstreamCLSIDFilter(pUpstream.Get(), clsid, ppFilter) == S_OK;
    });
    if (!bEnumerated) return E_FAIL;
    return bFound ? S_OK : E_FAIL;
}

HRESULT DisconnectRemoveFilter(IGraphBuilder* pGraphBuilder, IBaseFilter* pFilter, const GUID* pMajorType,
                               IPin** ppPeerPin) {
    if (pGraphBuilder == NULL || pFilter == NULL) return E_POINTER;
    bool bEnumerated;
    ForEachPin(pFilter, &bEnumerated, [&](IPin* pPin) {
        ComPtr<IPin> pPeer = PeerOf(pPin);
        if (pPeer) {
            // The peer and its type must be read before the disconnects below, which lose both.
            // The NULL test keeps the first match, so the caller has to set *ppPeerPin before the
            // call.
            if (pMajorType != NULL && ppPeerPin != NULL && *ppPeerPin == NULL) {
                AM_MEDIA_TYPE mt;
                memset(&mt, 0, sizeof(mt));
                if (SUCCEEDED(pPin->ConnectionMediaType(&mt))) {
                    // The temporary copy adds a reference and Detach gives it to the caller, while
                    // pPeer still releases its own.
                    if (IsEqualGUID(mt.majortype, *pMajorType)) *ppPeerPin = ComPtr<IPin>(pPeer).Detach();
                    FreeMediaType(mt);
                }
            }
            // Surgery on a stopped graph; a pin that refuses is removed below anyway.
            pGraphBuilder->Disconnect(pPeer.Get());
        }
        // Disconnect acts on one pin only, so a connection needs a call for each end.
        pGraphBuilder->Disconnect(pPin);
        return false;
    });
    return pGraphBuilder->RemoveFilter(pFilter);
}

// Works depth first, so a filter goes only after its downstream side. If a tee feeds X and Y and
// only Y leads to the stop filter, X is removed and gives 0, Y gives 1, and the tee stays with its
// connection to Y. The stop filter is recognised by pointer and not walked; pFilter itself is not
// compared with it.
HRESULT RemoveDownstreamBranch(IGraphBuilder* pGraphBuilder, IBaseFilter* pFilter, IBaseFilter* pStopFilter) {
    if (pGraphBuilder == NULL || pFilter == NULL) return E_POINTER;
    bool bKeep = false;
    bool bEnumerated;
    ForEachPin(pFilter, &bEnumerated, [&](IPin* pPin) {
        ComPtr<IPin> pPeer = PeerOf(pPin);
        if (!pPeer) return false;
        PIN_DIRECTION dir;
        // Only the direction is wanted of the owner.
        const bool bOutput = OwnerOf(pPin, &dir) && dir == PINDIR_OUTPUT;
        ComPtr<IBaseFilter> pDownstream = bOutput ? OwnerOf(pPeer.Get()) : ComPtr<IBaseFilter>();
        if (!pDownstream) return false;
        if (pDownstream.Get() == pStopFilter) {
            bKeep = true;
        } else if (RemoveDownstreamBranch(pGraphBuilder, pDownstream.Get(), pStopFilter) != 0) {
            bKeep = true;
        } else {
            // The downstream filter is gone; make sure neither end stays connected.
            pGraphBuilder->Disconnect(pPeer.Get());
            pGraphBuilder->Disconnect(pPin);
        }
        return false;
    });
    // Without a pin enumerator nothing downstream can be followed, so the filter alone is removed.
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
    // Settled once and passed up unchanged, so each level of the recursion keeps the path to the
    // same filter.
    IBaseFilter* pKept = pStopFilter != NULL ? pStopFilter : pFilter;
    bool bEnumerated;
    ForEachPin(pFilter, &bEnumerated, [&](IPin* pPin) {
        PIN_DIRECTION dir;
        // Only the direction is wanted of the owner.
        if (!OwnerOf(pPin, &dir) || dir != PINDIR_INPUT) return false;
        ComPtr<IPin> pPeer = PeerOf(pPin);
        ComPtr<IBaseFilter> pUpstream = pPeer ? OwnerOf(pPeer.Get()) : ComPtr<IBaseFilter>();
        if (!pUpstream) return false;
        // Side branches of pUpstream go first, then the walk moves further up. The local reference
        // keeps pUpstream alive across both calls.
        RemoveDownstreamBranch(pGraphBuilder, pUpstream.Get(), pKept);
        RemoveUnusedBranches(pGraphBuilder, pUpstream.Get(), pKept);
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
    // After a successful query the count drops from two to one, the caller's; after a failed one
    // it drops to zero and the object is destroyed.
    pObject->NonDelegatingRelease();
    if (FAILED(hr)) *ppFilter = NULL;
    // Makes success imply a non-NULL filter.
    if (SUCCEEDED(hr) && *ppFilter == NULL) hr = E_NOINTERFACE;
    return hr;
}
