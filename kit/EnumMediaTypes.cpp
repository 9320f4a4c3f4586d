/*
 * Walks a pin's media types by index, asking for one at a time until GetMediaType returns
 * something other than S_OK. Next, Skip and Clone work only while the pin still reports the type
 * version the enumerator holds; Reset takes the current version and goes back to index 0.
 */
#include "EnumMediaTypes.h"

#include "BasePin.h"
#include "MediaType.h"

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, const CEnumMediaTypes* pToCopy)
    : CUnknown(NULL, NULL),
      m_pPin(pPin),
      m_Position(pToCopy != NULL ? pToCopy->m_Position : 0),
      m_Version(pToCopy != NULL ? pToCopy->m_Version : pPin->GetMediaTypeVersion()) {
    // Keeps the pin alive until the destructor releases it.
    m_pPin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

STDMETHODIMP CEnumMediaTypes::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualGUID(riid, IID_IEnumMediaTypes)) return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

BOOL CEnumMediaTypes::AreWeOutOfSync() const { return m_pPin->GetMediaTypeVersion() != m_Version; }

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
    if (ppMediaTypes == NULL) return E_POINTER;
    // With several types requested, S_FALSE alone can't tell the caller how many slots were
    // filled, so the count pointer is required.
    if (pcFetched == NULL && cMediaTypes > 1) return E_INVALIDARG;
    if (pcFetched != NULL) *pcFetched = 0;
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG cFetched = 0;
    while (cFetched < cMediaTypes) {
        CMediaType mt;
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) break;
        AM_MEDIA_TYPE* pmt = CreateMediaType(&mt);
        // The position has not moved yet, so the next call tries this type again.
        if (pmt == NULL) break;
        ppMediaTypes[cFetched++] = pmt;
        m_Position++;
    }
    if (pcFetched != NULL) *pcFetched = cFetched;
    return cFetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    for (ULONG i = 0; i < cMediaTypes; i++) {
        CMediaType mt;
        // The steps already taken stand: with 3 types and position 1, Skip(5) stops at 3 and
        // returns S_FALSE.
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) return S_FALSE;
        m_Position++;
    }
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
    m_Version = m_pPin->GetMediaTypeVersion();
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
    if (ppEnum == NULL) return E_POINTER;
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    CEnumMediaTypes* pEnum = new CEnumMediaTypes(m_pPin, this);
    return GetInterface(static_cast<IEnumMediaTypes*>(pEnum), reinterpret_cast<void**>(ppEnum));
}
