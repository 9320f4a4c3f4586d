// CRendererInputPin: the input pin of a CBaseRenderer; passes types, samples,
// end of stream and flushes to the renderer.
#pragma once

#include "BaseInputPin.h"

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
  public:
    CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCWSTR pPinName);

    // IPin
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IMemInputPin: the renderer's Receive.
    STDMETHODIMP Receive(IMediaSample* pSample) override;

    // CBasePin, forwarded to the renderer.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT Active() override;
    // Releases the held sample and decommits (via the base).
    HRESULT Inactive() override;

    // The base checks only (used by the renderer's PrepareReceive).
    HRESULT BaseReceive(IMediaSample* pSample) { return CBaseInputPin::Receive(pSample); }

  protected:
    CBaseRenderer* m_pRenderer;
};
