/*
 * Carries the state, clock and graph links of a filter whose pins come from the derived class
 * through GetPinCount and GetPin. State changes run under m_pLock and go to the connected pins
 * first; m_State is updated only after them, so a pin still sees the old state during its call.
 * Run goes through Pause when stopped, then hands the pins the start time that StreamTime later
 * subtracts from the clock. The clock is held with a reference, while the graph and its event sink
 * are plain pointers set by JoinFilterGraph.
 */
#include "BaseFilter.h"

#include <cstring>

#include "BasePin.h"
#include "EnumPins.h"

namespace {

// Wide-string helpers that work for wchar_t and char16_t alike.
WCHAR* DupWide(LPCWSTR psz) {
    // The result is the caller's to delete[], and NULL stays NULL. The count includes the
    // terminator: "abc" takes 4 characters.
    if (psz == NULL) return NULL;
    size_t cch = static_cast<size_t>(lstrlenW(psz)) + 1;
    WCHAR* p = new WCHAR[cch];
    std::memcpy(p, psz, cch * sizeof(WCHAR));
    return p;
}

}  // namespace

CBaseFilter::CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr)
    : CUnknown(pName, pUnk, phr), m_clsid(clsid), m_pLock(pLock) {}

// m_pLock must not be taken here: it belongs to the derived filter, whose own members are already
// destroyed by now.
CBaseFilter::~CBaseFilter() {
    delete[] m_pName;
    if (m_pClock != NULL) m_pClock->Release();
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualGUID(riid, IID_IBaseFilter)) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (IsEqualGUID(riid, IID_IMediaFilter)) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (IsEqualGUID(riid, IID_IPersist)) return GetInterface(static_cast<IPersist*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
    if (pClsID == NULL) return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT hrResult = S_OK;
    if (m_State != State_Stopped) {
        int cPins = GetPinCount();
        for (int i = 0; i < cPins; i++) {
            CBasePin* pPin = GetPin(i);
            if (pPin != NULL && pPin->IsConnected()) {
                HRESULT hr = pPin->Inactive();
                // One failing pin does not keep the others from being stopped: the first error is
                // remembered, and the filter ends up stopped either way.
                if (FAILED(hr) && SUCCEEDED(hrResult)) hrResult = hr;
            }
        }
    }
    m_State = State_Stopped;
    return hrResult;
}

STDMETHODIMP CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    // From running, no pin is called and only the state changes.
    if (m_State == State_Stopped) {
        int cPins = GetPinCount();
        for (int i = 0; i < cPins; i++) {
            CBasePin* pPin = GetPin(i);
            if (pPin != NULL && pPin->IsConnected()) {
                HRESULT hr = pPin->Active();
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(m_pLock);
    // Stored even when the filter is already running, in which case the pins are not called again
    // and only the base of StreamTime moves.
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        // Pause takes m_pLock again on this thread, so the lock has to be re-entrant. The call is
        // virtual, so a derived Pause runs here too.
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    if (m_State != State_Running) {
        int cPins = GetPinCount();
        for (int i = 0; i < cPins; i++) {
            CBasePin* pPin = GetPin(i);
            if (pPin != NULL && pPin->IsConnected()) {
                HRESULT hr = pPin->Run(tStart);
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

// The timeout goes unused, as the state changes here complete within their own calls; m_State is
// atomic and needs no lock.
STDMETHODIMP CBaseFilter::GetState(DWORD /*dwMSecs*/, FILTER_STATE* State) {
    if (State == NULL) return E_POINTER;
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(m_pLock);
    // AddRef comes before Release so that setting the same clock again cannot drop its last
    // reference in between.
    if (pClock != NULL) pClock->AddRef();
    if (m_pClock != NULL) m_pClock->Release();
    m_pClock = pClock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    if (pClock == NULL) return E_POINTER;
    CAutoLock lock(m_pLock);
    *pClock = m_pClock;
    if (m_pClock != NULL) m_pClock->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    if (ppEnum == NULL) return E_POINTER;
    CEnumPins* pEnum = new CEnumPins(this, NULL);
    return GetInterface(static_cast<IEnumPins*>(pEnum), reinterpret_cast<void**>(ppEnum));
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (ppPin == NULL) return E_POINTER;
    *ppPin = NULL;
    if (Id == NULL) return E_POINTER;
    CAutoLock lock(m_pLock);
    int cPins = GetPinCount();
    for (int i = 0; i < cPins; i++) {
        CBasePin* pPin = GetPin(i);
        // The match is exact and case-sensitive; pins without a name are skipped, and the first of
        // several equal names wins.
        if (pPin != NULL && pPin->Name() != NULL && lstrcmpW(pPin->Name(), Id) == 0) {
            return GetInterface(static_cast<IPin*>(pPin), reinterpret_cast<void**>(ppPin));
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    if (pInfo == NULL) return E_POINTER;
    std::memset(pInfo->achName, 0, sizeof(pInfo->achName));
    if (m_pName != NULL) {
        // One character is kept back for the terminator, which the memset has already supplied:
        // with a 128-character array, a 200-character name is cut to 127.
        size_t cchMax = sizeof(pInfo->achName) / sizeof(pInfo->achName[0]) - 1;
        size_t cch = static_cast<size_t>(lstrlenW(m_pName));
        if (cch > cchMax) cch = cchMax;
        std::memcpy(pInfo->achName, m_pName, cch * sizeof(WCHAR));
    }
    pInfo->pGraph = m_pGraph;
    // The caller gets its own reference and must release pGraph, although the filter itself holds
    // none.
    if (m_pGraph != NULL) m_pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CAutoLock lock(m_pLock);
    m_pGraph = pGraph;
    m_pSink = NULL;
    if (pGraph != NULL) {
        IMediaEventSink* pSink = NULL;
        if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&pSink))) &&
            pSink != NULL) {
            // Kept without a reference: the graph owns the filter, not the other way round.
            m_pSink = pSink;
            pSink->Release();
        }
    }
    delete[] m_pName;
    m_pName = DupWide(pName);
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR* /*pVendorInfo*/) { return E_NOTIMPL; }

HRESULT CBaseFilter::NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    IMediaEventSink* pSink = m_pSink;
    if (pSink == NULL) return E_NOTIMPL;
    // Whatever the caller passed is replaced. The cast matters: the value must be the IBaseFilter
    // pointer, which can differ from the address of the object.
    if (EventCode == EC_COMPLETE) EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return pSink->Notify(EventCode, EventParam1, EventParam2);
}

HRESULT CBaseFilter::ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt) {
    if (m_pGraph == NULL) return E_NOINTERFACE;
    IFilterGraph2* pGraph2 = NULL;
    if (pmt != NULL &&
        SUCCEEDED(m_pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&pGraph2))) &&
        pGraph2 != NULL) {
        HRESULT hr = pGraph2->ReconnectEx(pPin, pmt);
        pGraph2->Release();
        return hr;
    }
    // Also reached when a type was given but the graph has no IFilterGraph2; the type is then
    // dropped.
    return m_pGraph->Reconnect(pPin);
}

HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& rtStream) {
    if (m_pClock == NULL) return VFW_E_NO_CLOCK;
    REFERENCE_TIME rtNow = 0;
    HRESULT hr = m_pClock->GetTime(&rtNow);
    if (FAILED(hr)) return hr;
    // In 100 ns units: a start of 50,000,000 and a clock at 70,000,000 give 20,000,000, or 2
    // seconds. The result is negative while the start time still lies ahead.
    rtStream = rtNow - m_tStart;
    return S_OK;
}
