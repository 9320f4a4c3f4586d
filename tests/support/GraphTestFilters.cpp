/*
 * Builds filters with a chosen list of pins and media types, for connecting but not streaming. The
 * filter's constructor turns each spec into an input or output pin, moves the type list into it
 * and gives the pins one common lock. Both pin classes answer through the same two helpers, one
 * accepting types and one offering them by position.
 */
#include "GraphTestFilters.h"

#include <dvdmedia.h>

#include "TestMediaTypes.h"
#include "WideText.h"

#include <string>

CMediaType AudioType(const GUID& subtype) { return MakeAudioType(subtype, 44100, 2, 16); }

CMediaType VideoType(const GUID& subtype) {
    return MakeVideoType(subtype, MAKEFOURCC('Y', 'V', '1', '2'), 12, 16, 8);
}

CMediaType StreamType() {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Stream);
    mt.SetSubtype(&GUID_NULL);
    return mt;
}

namespace {

// Only the major type is compared, so a pin listing PCM audio also takes other audio subtypes.
// Output pins use this check too: with an empty list they offer nothing but accept any type.
HRESULT CheckOffered(const std::vector<CMediaType>& types, const CMediaType* pmt) {
    if (types.empty()) return S_OK;
    for (const CMediaType& mt : types)
        if (IsEqualGUID(mt.majortype, pmt->majortype)) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

// With two types, positions 0 and 1 give S_OK and 2 gives S_FALSE, which ends the enumeration.
HRESULT Offered(const std::vector<CMediaType>& types, int iPosition, CMediaType* pmt) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition >= static_cast<int>(types.size())) return S_FALSE;
    *pmt = types[static_cast<size_t>(iPosition)];
    return S_OK;
}

}  // namespace

CGraphTestInputPin::CGraphTestInputPin(CGraphTestFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                                       LPCWSTR pName, std::vector<CMediaType> types)
    : CBaseInputPin(WTEXT("test input"), pFilter, pLock, phr, pName), m_types(std::move(types)) {}

HRESULT CGraphTestInputPin::CheckMediaType(const CMediaType* pmt) { return CheckOffered(m_types, pmt); }

HRESULT CGraphTestInputPin::GetMediaType(int iPosition, CMediaType* pmt) {
    return Offered(m_types, iPosition, pmt);
}

CGraphTestOutputPin::CGraphTestOutputPin(CGraphTestFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                                         LPCWSTR pName, std::vector<CMediaType> types)
    : CBaseOutputPin(WTEXT("test output"), pFilter, pLock, phr, pName), m_types(std::move(types)) {}

HRESULT CGraphTestOutputPin::CheckMediaType(const CMediaType* pmt) { return CheckOffered(m_types, pmt); }

HRESULT CGraphTestOutputPin::GetMediaType(int iPosition, CMediaType* pmt) {
    return Offered(m_types, iPosition, pmt);
}

HRESULT CGraphTestOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    pProps->cBuffers = 1;
    // This is a floor: a request for 1000 bytes becomes 4096, while 8192 stays.
    if (pProps->cbBuffer < 4096) pProps->cbBuffer = 4096;
    if (pProps->cbAlign < 1) pProps->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual;
    return pAlloc->SetProperties(pProps, &actual);
}

CGraphTestFilter::CGraphTestFilter(REFCLSID clsid, std::vector<PinSpec> pins, REFIID riidExtra)
    : CBaseFilter(WTEXT("graph test filter"), NULL, &m_csFilter, clsid), m_riidExtra(riidExtra) {
    HRESULT hr = S_OK;
    for (size_t i = 0; i < pins.size(); ++i) {
        // The number is the place in the whole list, across both directions: an input followed by
        // an output gives Pin0 and Pin1.
        std::u16string name = u"Pin" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        // The kit copies the name.
        const WCHAR* pszName = reinterpret_cast<const WCHAR*>(name.c_str());
        if (pins[i].dir == PINDIR_INPUT)
            m_pins.push_back(
                new CGraphTestInputPin(this, &m_csFilter, &hr, pszName, std::move(pins[i].types)));
        else
            m_pins.push_back(
                new CGraphTestOutputPin(this, &m_csFilter, &hr, pszName, std::move(pins[i].types)));
    }
}

CGraphTestFilter::~CGraphTestFilter() {
    for (CBasePin* pPin : m_pins) delete pPin;
}

STDMETHODIMP CGraphTestFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // A caller may test for the extra interface but must not call its methods, as the pointer is
    // really an IBaseFilter.
    if (ppv != NULL && !IsEqualGUID(m_riidExtra, GUID_NULL) && IsEqualGUID(riid, m_riidExtra))
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Release returns the count after undoing the AddRef: 3 goes to 4 and comes back as 3.
ULONG RefCount(IUnknown* pUnknown) {
    pUnknown->AddRef();
    return pUnknown->Release();
}
