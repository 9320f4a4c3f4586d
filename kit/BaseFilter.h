// CBaseFilter: IBaseFilter for a filter with a fixed set of pins: state, clock,
// graph membership, pin enumeration and event notification.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>

#include "CritSec.h"
#include "Unknown.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
  public:
    // pLock: the filter lock, held by every state change; owned by the derived filter.
    CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr = NULL);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID* pClsID) override;

    // IMediaFilter
    // Stop: Inactive on every connected pin, then the state. Optional override;
    // a filter that blocks a streaming thread must release it before calling this.
    STDMETHODIMP Stop() override;
    // Pause: from stopped, Active on every connected pin (a failing Active fails Pause).
    STDMETHODIMP Pause() override;
    // Run: records the start time, pauses first when stopped, Run on every connected pin.
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    // Keeps the graph and its IMediaEventSink without a reference (COM rule for
    // JoinFilterGraph): both are valid until JoinFilterGraph(NULL).
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // CBaseFilter
    // Required: the number of pins and pin n (0-based), without a reference.
    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;
    // Optional: changes whenever the pin set changes (enumerators go out of sync).
    virtual LONG GetPinVersion() { return m_PinVersion; }
    void IncrementPinVersion() { ++m_PinVersion; }

    // Posts an event to the graph's IMediaEventSink; E_NOTIMPL outside a graph.
    // EC_COMPLETE is sent with this filter as its second parameter.
    HRESULT NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
    // Asks the graph to reconnect pPin (IFilterGraph2::ReconnectEx when there is
    // a type, else IFilterGraph::Reconnect); E_NOINTERFACE outside a graph.
    HRESULT ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt);

    BOOL IsActive() const { return m_State != State_Stopped; }
    BOOL IsStopped() const { return m_State == State_Stopped; }
    FILTER_STATE State() const { return m_State; }
    // Current stream time (clock time minus the run start); VFW_E_NO_CLOCK without a clock.
    virtual HRESULT StreamTime(REFERENCE_TIME& rtStream);
    IFilterGraph* GetFilterGraph() const { return m_pGraph; }
    CCritSec* pStateLock() const { return m_pLock; }

  protected:
    // Read by streaming threads without the filter lock, so atomic.
    std::atomic<FILTER_STATE> m_State{State_Stopped};
    IReferenceClock* m_pClock = NULL;
    REFERENCE_TIME m_tStart = 0;
    CLSID m_clsid;
    CCritSec* m_pLock;
    WCHAR* m_pName = NULL;
    IFilterGraph* m_pGraph = NULL;
    IMediaEventSink* m_pSink = NULL;
    LONG m_PinVersion = 1;
};
