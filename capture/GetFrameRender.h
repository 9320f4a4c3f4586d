// CGetFrameRender: the null renderer that ends the capture graph. It takes any
// media type and throws every sample away; while its ignore-clock flag is set
// and the graph is not paused it does not wait for presentation times, so the
// grabber's handshake alone sets the pace.
#pragma once

#include <atomic>

#include "BaseRenderer.h"
#include "IGetFrameRender.h"

// {E5B73930-EE4F-47BB-9075-E746A7093617}
extern const CLSID CLSID_GetFrameRender;

class CGetFrameRender : public CBaseRenderer, public IGetFrameRender {
  public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IGetFrameRender
    HRESULT STDMETHODCALLTYPE SetIgnoreClock(BOOL bIgnoreClock) override;
    BOOL STDMETHODCALLTYPE GetIgnoreClock() override;

    // CBaseRenderer
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
    BOOL ScheduleSample(IMediaSample* pMediaSample) override;
    HRESULT SendEndOfStream() override;

  private:
    CGetFrameRender(LPUNKNOWN pUnk, HRESULT* phr);

    // The flag is set and the graph is running or stopped.
    bool IsRenderingAtOnce() const;

    CCritSec m_csRender;
    // Read without m_csRender on the streaming thread.
    std::atomic<BOOL> m_bIgnoreClock{TRUE};
};
