// CDiscardRenderer: the common part of the layer's renderers. Samples are
// scheduled against the reference clock by CBaseRenderer (at once without a
// clock), then counted and thrown away; preroll samples are not counted.
// IRenderedData tells tests what was rendered.
#pragma once

#include "FilterInterfaces.h"

#include <kit.h>

#include <atomic>

class CDiscardRenderer : public CBaseRenderer, public IRenderedData {
  public:
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // CBaseRenderer
    HRESULT DoRenderSample(IMediaSample* pMediaSample) override;

    // IRenderedData
    LONGLONG STDMETHODCALLTYPE RenderedSamples() override { return m_cSamples; }
    LONGLONG STDMETHODCALLTYPE RenderedBytes() override { return m_cbBytes; }
    void STDMETHODCALLTYPE SetCallback(RenderedDataCallback pfn, void* pContext) override;

  protected:
    CDiscardRenderer(REFCLSID clsid, LPCWSTR pName, HRESULT* phr);

  private:
    std::atomic<LONGLONG> m_cSamples{0};
    std::atomic<LONGLONG> m_cbBytes{0};
    RenderedDataCallback m_pfnCallback = nullptr;
    void* m_pCallbackContext = nullptr;
};
