// CGraphSeeking: IMediaSeeking of the graph manager, answered from the
// renderers (see IsRendererFilter), each of which passes the call upstream to
// the filter that seeks.
//
// Rules where DirectShow leaves the choice open:
// - capabilities: the AND of every renderer's, plus AM_SEEKING_CanGetCurrentPos
//   which the manager always answers itself;
// - duration and stop position: the longest;
// - current position: the latest of the renderers' answers (the media time of
//   the sample each rendered last), never earlier than the last seek target;
//   the seek target when no renderer answers;
// - results: the first failure other than E_NOTIMPL; E_NOTIMPL when every
//   renderer said so or none can seek.
// Only TIME_FORMAT_MEDIA_TIME is supported, and only rate 1.0.
#pragma once

#include "ComPtr.h"
#include "GraphPart.h"

#include <dshow.h>

#include <functional>
#include <vector>

namespace pomrel {

class CGraphSeeking final : public IMediaSeeking {
  public:
    explicit CGraphSeeking(CFilterGraph& graph) : m_graph(graph) {}

    POMREL_GRAPH_PART_IUNKNOWN

    // IMediaSeeking
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* pCapabilities) override;
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* pCapabilities) override;
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* pFormat) override;
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* pFormat) override;
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* pFormat) override;
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* pFormat) override;
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* pFormat) override;
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* pDuration) override;
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* pStop) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* pCurrent) override;
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                                const GUID* pSourceFormat) override;
    // While running: pause, seek, run again with the stream time from zero.
    // Otherwise the seek only; the next Run plays from there.
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                           DWORD dwStopFlags) override;
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    HRESULT STDMETHODCALLTYPE SetRate(double dRate) override;
    HRESULT STDMETHODCALLTYPE GetRate(double* pdRate) override;
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* pllPreroll) override;

  private:
    // The IMediaSeeking of every renderer that has one (graph lock held).
    std::vector<ComPtr<IMediaSeeking>> RendererSeekers();
    // Calls fn on every renderer and combines the results as described above.
    HRESULT ForEachRenderer(const std::function<HRESULT(IMediaSeeking*)>& fn);
    HRESULT MaxOverRenderers(HRESULT (STDMETHODCALLTYPE IMediaSeeking::*pfn)(LONGLONG*), LONGLONG* pValue);

    CFilterGraph& m_graph;
    LONGLONG m_rtSeekTarget = 0;   // current position set by the last seek
    LONGLONG m_rtStopTarget = -1;  // stop position set by the last seek, -1: none
};

}  // namespace pomrel
