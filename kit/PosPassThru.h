// CPosPassThru: IMediaSeeking for a filter with one input pin (a transform's
// output pin, a renderer) that passes every call to the output pin connected
// upstream and returns its answer. IMediaPosition is not offered.
//
// CRendererPosPassThru adds the media time of the sample being rendered, so
// that GetCurrentPosition follows the data: the renderer registers each
// sample's times (offset by the segment start that NewSegment gave, so that
// positions after a seek read as source times), resets them on stop and flush
// (GetCurrentPosition is then answered upstream), and at end of stream both
// become the end of the last sample.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "CritSec.h"
#include "Unknown.h"

class CPosPassThru : public CUnknown, public IMediaSeeking {
  public:
    // pPin: the filter's input pin, whose peer is asked (no reference is kept).
    CPosPassThru(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);
    ~CPosPassThru() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMediaSeeking, each passed upstream unless said otherwise.
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    // GetMediaTime first; upstream when that fails.
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                              DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // Optional: the media time of the current data, in the current time format.
    // Default E_FAIL (not known here).
    virtual HRESULT GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime);

  protected:
    // The upstream IMediaSeeking (referenced) or an error (VFW_E_NOT_CONNECTED, E_NOTIMPL).
    HRESULT GetPeerSeeking(IMediaSeeking** ppMS);

    IPin* m_pPin;
};

class CRendererPosPassThru : public CPosPassThru {
  public:
    CRendererPosPassThru(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);

    // Times of the sample about to be rendered; VFW_E_MEDIA_TIME_NOT_SET without a start.
    HRESULT RegisterMediaTime(IMediaSample* pMediaSample);
    HRESULT RegisterMediaTime(LONGLONG StartTime, LONGLONG EndTime);
    // The start of the current segment (from NewSegment), added to sample times.
    void SetSegmentStart(REFERENCE_TIME rtStart);
    // Forgets the cached times (stop, end of flush).
    HRESULT ResetMediaTime();
    // End of stream: both cached times become the last sample's end.
    HRESULT EOS();

    // CPosPassThru: the cached times converted to the current time format;
    // VFW_E_MEDIA_TIME_NOT_SET when nothing is cached.
    HRESULT GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime) override;

  private:
    CCritSec m_PositionLock;
    LONGLONG m_StartMedia = 0;
    LONGLONG m_EndMedia = 0;
    REFERENCE_TIME m_rtSegmentStart = 0;
    BOOL m_bReset = TRUE;
};
