// CTransformInputPin: the input pin of a CTransformFilter; passes checks,
// samples, flushes and end of stream to the filter.
#pragma once

#include "BaseInputPin.h"

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
  public:
    CTransformInputPin(LPCWSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);

    // CBasePin: forwarded to the filter's hooks for PINDIR_INPUT.
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // CheckInputType, and CheckTransform against a connected output.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;

    // IPin
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IMemInputPin: base checks, then the filter's Receive under m_csReceive.
    STDMETHODIMP Receive(IMediaSample* pSample) override;

    HRESULT CheckStreaming() override;

  protected:
    CTransformFilter* m_pTransformFilter;
};
