// CBasePin: IPin for kit filters: connection with media type agreement, the
// connection type, pin information and the per-pin segment. A pin lives as long
// as its filter: AddRef and Release of a pin go to the filter.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "BaseFilter.h"
#include "CritSec.h"
#include "MediaType.h"
#include "Unknown.h"

class CBasePin : public CUnknown, public IPin {
  public:
    // pLock: the filter lock (connections and state); pName: the pin's name and id.
    CBasePin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
             PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // IPin
    // Connect: tries pmt when it is fully specified, else the receiving pin's
    // types, then this pin's (the other order with m_bTryMyTypesFirst).
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    // Default S_OK (nothing to pass on).
    STDMETHODIMP EndOfStream() override;
    // Required in derived pins (input pins flush, output pins answer E_UNEXPECTED).
    STDMETHODIMP BeginFlush() override = 0;
    STDMETHODIMP EndFlush() override = 0;
    // Default: records the segment (CurrentStartTime, CurrentStopTime, CurrentRate).
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // CBasePin
    // Required: S_OK when the pin accepts the type, an error otherwise.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // Optional: records the connection type. Override to react (call the base).
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    // Optional: checks the peer's direction. Output pins also ask for IMemInputPin.
    virtual HRESULT CheckConnect(IPin* pPin);
    // Optional: releases what CheckConnect or CompleteConnect took. Default S_OK.
    virtual HRESULT BreakConnect();
    // Optional: last step of a connection (output pins decide the allocator). Default S_OK.
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    // Optional: the types this pin proposes, position iPosition from 0;
    // S_FALSE past the end. Default: none.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
    // Optional: changes when the list of GetMediaType changes.
    virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
    void IncrementTypeVersion() { ++m_TypeVersion; }
    // Optional: called on pause from stopped (output pins commit their allocator). Default S_OK.
    virtual HRESULT Active();
    // Optional: called on stop (pins decommit their allocator). Default S_OK.
    virtual HRESULT Inactive();
    // Optional: called on run. Default S_OK.
    virtual HRESULT Run(REFERENCE_TIME tStart);

    BOOL IsConnected() const { return m_Connected != NULL; }
    IPin* GetConnected() const { return m_Connected; }
    BOOL IsStopped() const { return m_pFilter->IsStopped(); }
    const CMediaType& CurrentMediaType() const { return m_mt; }
    LPCWSTR Name() const { return m_pName; }
    CBaseFilter* Filter() const { return m_pFilter; }
    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    double CurrentRate() const { return m_dRate; }

  protected:
    // Breaks the connection without the state check; S_FALSE when not connected.
    HRESULT DisconnectInternal();
    HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
    HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);

    WCHAR* m_pName = NULL;
    IPin* m_Connected = NULL;
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    BOOL m_bCanReconnectWhenActive = FALSE;
    BOOL m_bTryMyTypesFirst = FALSE;
    CBaseFilter* m_pFilter;
    CMediaType m_mt;
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = 0x7FFFFFFFFFFFFFFFLL;
    double m_dRate = 1.0;
    LONG m_TypeVersion = 1;
};
