/*
 * Walks a filter's pins by index, up to GetPinCount. The stored pin version guards the position:
 * when the filter reports another one, Next, Skip and Clone fail until Reset takes the current
 * version and starts over at 0.
 */
#include "EnumPins.h"

#include "BaseFilter.h"
#include "BasePin.h"

CEnumPins::CEnumPins(CBaseFilter* pFilter, const CEnumPins* pToCopy)
    : CUnknown(NULL, NULL),
      m_pFilter(pFilter),
      m_Position(pToCopy != NULL ? pToCopy->m_Position : 0),
      m_Version(pToCopy != NULL ? pToCopy->m_Version : pFilter->GetPinVersion()) {
    m_pFilter->AddRef();
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

STDMETHODIMP CEnumPins::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualGUID(riid, IID_IEnumPins)) return GetInterface(static_cast<IEnumPins*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

BOOL CEnumPins::AreWeOutOfSync() const { return m_pFilter->GetPinVersion() != m_Version; }

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    if (ppPins == NULL) return E_POINTER;
    if (pcFetched == NULL && cPins > 1) return E_INVALIDARG;
    if (pcFetched != NULL) *pcFetched = 0;
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG cFetched = 0;
    int cTotal = m_pFilter->GetPinCount();
    while (cFetched < cPins && m_Position < cTotal) {
        CBasePin* pPin = m_pFilter->GetPin(m_Position++);
        // An index without a pin is passed over: the position has moved on, but nothing counts
        // towards cPins.
        if (pPin == NULL) continue;
        ppPins[cFetched] = static_cast<IPin*>(pPin);
        // The caller gets its own reference and must release it.
        pPin->AddRef();
        cFetched++;
    }
    if (pcFetched != NULL) *pcFetched = cFetched;
    return cFetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    int cLeft = m_pFilter->GetPinCount() - m_Position;
    // A skip past the end moves nothing: with 3 pins and position 1, Skip(3) finds 2 left and
    // stays at 1, while Skip(2) moves to 3.
    if (static_cast<LONG>(cPins) > cLeft) return S_FALSE;
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
    m_Version = m_pFilter->GetPinVersion();
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
    if (ppEnum == NULL) return E_POINTER;
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    // The version is copied along with the position, so the clone goes out of sync at the same pin
    // change as this one.
    CEnumPins* pEnum = new CEnumPins(m_pFilter, this);
    return GetInterface(static_cast<IEnumPins*>(pEnum), reinterpret_cast<void**>(ppEnum));
}
