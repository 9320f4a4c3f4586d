/*
 * Answers questions about pins, filters and media types by walking the COM enumerators into
 * vectors and building the other queries on those lists. A failed call mostly reads as an empty or
 * negative answer instead of an error, so callers get no HRESULT. References handed out by the COM
 * calls are either moved into a ComPtr or released on the spot.
 */
#include "PinUtil.h"

#include <uuids.h>

namespace pomrel {

// If the enumerator stops early, the pins gathered so far are returned.
std::vector<ComPtr<IPin>> GetPins(IBaseFilter* pFilter) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> pEnum;
    if (!pFilter || FAILED(pFilter->EnumPins(pEnum.Out())) || !pEnum) return pins;
    for (;;) {
        IPin* pPin = nullptr;
        ULONG cFetched = 0;
        if (pEnum->Next(1, &pPin, &cFetched) != S_OK || !pPin) break;
        ComPtr<IPin> p(pPin);
        // Next handed over a reference and the ComPtr took its own, so the enumerator's is given
        // back here; without this each pin would leak.
        pPin->Release();
        pins.push_back(p);
    }
    return pins;
}

std::vector<ComPtr<IPin>> GetPins(IBaseFilter* pFilter, PIN_DIRECTION dir, bool bUnconnectedOnly) {
    std::vector<ComPtr<IPin>> result;
    for (ComPtr<IPin>& p : GetPins(pFilter)) {
        PIN_DIRECTION d;
        // A pin that cannot tell its direction belongs to neither side and is left out.
        if (!GetPinDirection(p.Get(), &d) || d != dir) continue;
        if (bUnconnectedOnly && GetConnectedPin(p.Get())) continue;
        result.push_back(p);
    }
    return result;
}

bool GetPinDirection(IPin* pPin, PIN_DIRECTION* pDir) {
    return pPin && SUCCEEDED(pPin->QueryDirection(pDir));
}

ComPtr<IBaseFilter> GetPinFilter(IPin* pPin) {
    ComPtr<IBaseFilter> pFilter;
    PIN_INFO info{};
    if (pPin && SUCCEEDED(pPin->QueryPinInfo(&info)) && info.pFilter) {
        pFilter = ComPtr<IBaseFilter>(info.pFilter);
        // QueryPinInfo adds a reference to the filter it returns, which is released once the
        // ComPtr holds its own.
        info.pFilter->Release();
    }
    return pFilter;
}

ComPtr<IPin> GetConnectedPin(IPin* pPin) {
    ComPtr<IPin> pPeer;
    // An unconnected pin makes ConnectedTo fail, and the reset makes sure that this reads as
    // empty.
    if (pPin && FAILED(pPin->ConnectedTo(pPeer.Out()))) pPeer.Reset();
    return pPeer;
}

bool IsHiddenPin(IPin* pPin) {
    PIN_INFO info{};
    if (!pPin || FAILED(pPin->QueryPinInfo(&info))) return false;
    // Only the name is wanted, but the filter reference that came with it must still be released.
    if (info.pFilter) info.pFilter->Release();
    return info.achName[0] == u'~';
}

// Frees what the structure points to, not the structure itself. The fields are cleared, so a
// second call on the same block does nothing.
void FreeMediaTypeBlock(AM_MEDIA_TYPE& mt) {
    if (mt.cbFormat != 0 && mt.pbFormat) CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void DeleteEnumeratedType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return;
    FreeMediaTypeBlock(*pmt);
    CoTaskMemFree(pmt);
}

std::vector<RegMediaType> GetPinTypes(IPin* pPin) {
    std::vector<RegMediaType> types;
    ComPtr<IEnumMediaTypes> pEnum;
    if (!pPin || FAILED(pPin->EnumMediaTypes(pEnum.Out())) || !pEnum) return types;
    for (;;) {
        AM_MEDIA_TYPE* pmt = nullptr;
        ULONG cFetched = 0;
        if (pEnum->Next(1, &pmt, &cFetched) != S_OK || !pmt) break;
        // Only the two GUIDs are copied, so the enumerated type can be freed at once.
        types.push_back(RegMediaType{pmt->majortype, pmt->subtype});
        DeleteEnumeratedType(pmt);
    }
    return types;
}

// The filter's own flag wins, even if it has output pins. Without it, one output pin is enough to
// say no, and a filter with no readable pins is not a renderer either.
bool IsRendererFilter(IBaseFilter* pFilter) {
    ComPtr<IAMFilterMiscFlags> pFlags = QueryAs<IAMFilterMiscFlags>(pFilter, IID_IAMFilterMiscFlags);
    if (pFlags && (pFlags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER)) return true;
    bool bInput = false;
    for (ComPtr<IPin>& p : GetPins(pFilter)) {
        PIN_DIRECTION d;
        if (!GetPinDirection(p.Get(), &d)) continue;
        if (d == PINDIR_OUTPUT) return false;
        bInput = true;
    }
    return bInput;
}

bool IsConnectedRenderer(IBaseFilter* pFilter) {
    if (!IsRendererFilter(pFilter)) return false;
    for (ComPtr<IPin>& p : GetPins(pFilter, PINDIR_INPUT, false)) {
        if (GetConnectedPin(p.Get())) return true;
    }
    return false;
}

// A filter fed by two of the output pins appears twice in the result.
std::vector<ComPtr<IBaseFilter>> GetDownstreamFilters(IBaseFilter* pFilter) {
    std::vector<ComPtr<IBaseFilter>> result;
    for (ComPtr<IPin>& p : GetPins(pFilter, PINDIR_OUTPUT, false)) {
        ComPtr<IPin> pPeer = GetConnectedPin(p.Get());
        if (!pPeer) continue;
        ComPtr<IBaseFilter> pDown = GetPinFilter(pPeer.Get());
        if (pDown) result.push_back(pDown);
    }
    return result;
}

// COM guarantees a stable pointer only for IUnknown, so two interfaces of one object may differ
// until both are queried for it. Two nulls count as the same, one null does not.
bool SameObject(IUnknown* pA, IUnknown* pB) {
    if (!pA || !pB) return pA == pB;
    ComPtr<IUnknown> a = QueryAs<IUnknown>(pA, IID_IUnknown);
    ComPtr<IUnknown> b = QueryAs<IUnknown>(pB, IID_IUnknown);
    return a.Get() == b.Get();
}

}  // namespace pomrel
