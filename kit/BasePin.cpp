/*
 * Implements the connection side of a pin: finding a media type both pins accept, holding the peer
 * and the type, and undoing a failed try. Connect leads through AgreeMediaType, and TryMediaTypes
 * for enumerated types, to AttemptConnection, which calls the peer's ReceiveConnection and
 * completes its own side after the peer has. A non-NULL m_Connected, a counted reference, is what
 * makes the pin connected. Connecting and disconnecting run under m_pLock and need a stopped
 * filter, except that m_bCanReconnectWhenActive lets an active one connect. Derived pins steer the
 * steps through CheckConnect, CheckMediaType, SetMediaType, CompleteConnect and BreakConnect.
 */
#include "BasePin.h"

#include <cstring>

#include "EnumMediaTypes.h"

CBasePin::CBasePin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, NULL, phr), m_dir(dir), m_pLock(pLock), m_pFilter(pFilter) {
    if (pName != NULL) {
        // One more for the terminating zero, which is copied too: a name of 2 characters takes 3
        // WCHARs.
        size_t cch = static_cast<size_t>(lstrlenW(pName)) + 1;
        m_pName = new WCHAR[cch];
        std::memcpy(m_pName, pName, cch * sizeof(WCHAR));
    }
}

CBasePin::~CBasePin() {
    if (m_Connected != NULL) m_Connected->Release();
    delete[] m_pName;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualGUID(riid, IID_IPin)) return GetInterface(static_cast<IPin*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin is part of its filter: its references are the filter's.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (pReceivePin == NULL) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected != NULL) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    if (pmt != NULL) {
        CMediaType mt(*pmt);
        return AgreeMediaType(pReceivePin, &mt);
    }
    return AgreeMediaType(pReceivePin, NULL);
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    // A fully specified type gets a single attempt and no enumeration. A partial one becomes a
    // filter in TryMediaTypes, and NULL lets through whatever is enumerated.
    if (pmt != NULL && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);

    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int i = 0; i < 2; i++) {
        // With m_bTryMyTypesFirst FALSE, round 0 gives TRUE, the peer's types, and round 1 gives
        // FALSE, this pin's. With it set, the two rounds swap.
        bool bTheirs = (i == 0) != (m_bTryMyTypesFirst != FALSE);
        IEnumMediaTypes* pEnum = NULL;
        HRESULT hr = bTheirs ? pReceivePin->EnumMediaTypes(&pEnum) : EnumMediaTypes(&pEnum);
        if (SUCCEEDED(hr) && pEnum != NULL) {
            hr = TryMediaTypes(pReceivePin, pmt, pEnum);
            pEnum->Release();
            if (SUCCEEDED(hr)) return S_OK;
            // Keep the most telling reason for the caller.
            if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED) hrFailure = hr;
        }
    }
    return hrFailure;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
    if (FAILED(pEnum->Reset())) return E_FAIL;
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* pType = NULL;
        ULONG cFetched = 0;
        if (pEnum->Next(1, &pType, &cFetched) != S_OK || cFetched != 1 || pType == NULL) break;
        // The copy in mt allows the fetched type to be freed now, before an attempt that may leave
        // the loop.
        CMediaType mt(*pType);
        DeleteMediaType(pType);
        if (pmt == NULL || mt.MatchesPartial(pmt)) {
            HRESULT hr = AttemptConnection(pReceivePin, &mt);
            if (SUCCEEDED(hr)) return S_OK;
            // The latest failure replaces earlier ones; AgreeMediaType then decides whether it
            // tells the caller enough.
            hrFailure = hr;
        }
    }
    return hrFailure;
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        // CheckConnect may have taken something before a later check failed, as an output pin
        // takes IMemInputPin, so failure paths go through BreakConnect.
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    if (hr != S_OK) {
        BreakConnect();
        // S_FALSE is a refusal but also a success code; passed on as it is, callers that test with
        // SUCCEEDED would take the connection as made.
        return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    // Recorded before the next steps, so that SetMediaType overrides and calls back from the peer
    // find this pin connected.
    m_Connected = pReceivePin;
    m_Connected->AddRef();
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
        hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(pReceivePin);
            if (SUCCEEDED(hr)) return S_OK;
            // The peer has completed its side by now and would otherwise stay connected to a pin
            // that has given up.
            pReceivePin->Disconnect();
        }
    }
    // Back to unconnected; the peer's answer is returned.
    if (m_Connected != NULL) {
        m_Connected->Release();
        m_Connected = NULL;
    }
    BreakConnect();
    m_mt.InitMediaType();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (pConnector == NULL || pmt == NULL) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected != NULL) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    // The steps of AttemptConnection from the receiving side: one given type, one try, and no call
    // to the connector's ReceiveConnection. On failure the connector undoes its own side.
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType mt(*pmt);
    hr = CheckMediaType(&mt);
    if (hr != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr)) return S_OK;
    }
    m_Connected->Release();
    m_Connected = NULL;
    BreakConnect();
    m_mt.InitMediaType();
    return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

HRESULT CBasePin::DisconnectInternal() {
    if (m_Connected == NULL) return S_FALSE;
    HRESULT hr = BreakConnect();
    // If BreakConnect fails, the pin stays connected and keeps its peer and type.
    if (FAILED(hr)) return hr;
    m_Connected->Release();
    m_Connected = NULL;
    m_mt.InitMediaType();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
    if (pPin == NULL) return E_POINTER;
    CAutoLock lock(m_pLock);
    *pPin = m_Connected;
    if (m_Connected == NULL) return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == NULL) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected == NULL) {
        std::memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    // The caller owns the copied format block and has to free it.
    return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    if (pInfo == NULL) return E_POINTER;
    pInfo->pFilter = static_cast<IBaseFilter*>(m_pFilter);
    m_pFilter->AddRef();
    std::memset(pInfo->achName, 0, sizeof(pInfo->achName));
    if (m_pName != NULL) {
        // One element stays free for the terminating zero that the memset left. With 128 elements
        // cchMax is 127, so a name of 200 characters is cut to 127.
        size_t cchMax = sizeof(pInfo->achName) / sizeof(pInfo->achName[0]) - 1;
        size_t cch = static_cast<size_t>(lstrlenW(m_pName));
        if (cch > cchMax) cch = cchMax;
        std::memcpy(pInfo->achName, m_pName, cch * sizeof(WCHAR));
    }
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (pPinDir == NULL) return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) {
    if (Id == NULL) return E_POINTER;
    // An unnamed pin gives an empty string, with cch 1. The caller frees the result with
    // CoTaskMemFree.
    size_t cch = (m_pName != NULL ? static_cast<size_t>(lstrlenW(m_pName)) : 0) + 1;
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(cch * sizeof(WCHAR)));
    if (*Id == NULL) return E_OUTOFMEMORY;
    if (m_pName != NULL) {
        std::memcpy(*Id, m_pName, cch * sizeof(WCHAR));
    } else {
        (*Id)[0] = 0;
    }
    return S_OK;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (pmt == NULL) return E_POINTER;
    CMediaType mt(*pmt);
    HRESULT hr = CheckMediaType(&mt);
    // An error from CheckMediaType becomes S_FALSE, the answer for a type that is merely refused.
    return hr == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (ppEnum == NULL) return E_POINTER;
    CEnumMediaTypes* pEnum = new CEnumMediaTypes(this, NULL);
    // The reference added here is the caller's; releasing it ends the enumerator.
    return GetInterface(static_cast<IEnumMediaTypes*>(pEnum), reinterpret_cast<void**>(ppEnum));
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin** /*apPin*/, ULONG* /*nPin*/) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) { return m_mt.Set(*pmt); }

HRESULT CBasePin::CheckConnect(IPin* pPin) {
    PIN_DIRECTION dir;
    HRESULT hr = pPin->QueryDirection(&dir);
    if (FAILED(hr)) return hr;
    // A connection joins an input to an output, so equal directions are refused.
    if (dir == m_dir) return VFW_E_INVALID_DIRECTION;
    return S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::CompleteConnect(IPin* /*pReceivePin*/) { return S_OK; }
HRESULT CBasePin::GetMediaType(int /*iPosition*/, CMediaType* /*pMediaType*/) { return S_FALSE; }
HRESULT CBasePin::Active() { return S_OK; }
HRESULT CBasePin::Inactive() { return S_OK; }
HRESULT CBasePin::Run(REFERENCE_TIME /*tStart*/) { return S_OK; }
