/*
 * Answers the graph manager's seeking calls by asking the renderers that expose IMediaSeeking and
 * merging their answers. Queries and seeks both go through ForEachRenderer, which settles the
 * result code, while the lambda given to it collects the values. The methods that reach the
 * renderers first take the recursive graph lock, so SetPositions can hold it and still call the
 * position getters. A seek turns its targets into absolute times, pauses a running graph, passes
 * the same target to each renderer, records it, and then runs the graph again.
 */
#include "GraphSeeking.h"

#include "FilterGraph.h"
#include "PinUtil.h"

#include <uuids.h>

#include <algorithm>

namespace pomrel {

namespace {

// A null format stands for the current one, which can only be media time here.
bool IsMediaTime(const GUID* pFormat) { return !pFormat || IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME); }

}  // namespace

POMREL_GRAPH_PART_IUNKNOWN_IMPL(CGraphSeeking)

std::vector<ComPtr<IMediaSeeking>> CGraphSeeking::RendererSeekers() {
    std::vector<ComPtr<IMediaSeeking>> result;
    for (ComPtr<IBaseFilter>& pFilter : m_graph.Filters(false)) {
        // Renderers without IMediaSeeking are dropped as well, so they have no influence on the
        // combined result.
        if (!IsRendererFilter(pFilter.Get())) continue;
        ComPtr<IMediaSeeking> pSeeking = QueryAs<IMediaSeeking>(pFilter.Get(), IID_IMediaSeeking);
        if (pSeeking) result.push_back(pSeeking);
    }
    return result;
}

// A failure does not end the loop: the remaining renderers are still called, so a seek reaches all
// of them. Results of E_NOTIMPL, E_FAIL, S_OK combine to E_FAIL, whereas E_NOTIMPL and S_OK give
// S_OK. Other success codes, such as S_FALSE, also come back as S_OK.
HRESULT CGraphSeeking::ForEachRenderer(const std::function<HRESULT(IMediaSeeking*)>& fn) {
    HRESULT hrFailure = S_OK;
    bool bSucceeded = false;
    for (ComPtr<IMediaSeeking>& pSeeking : RendererSeekers()) {
        HRESULT hr = fn(pSeeking.Get());
        if (SUCCEEDED(hr))
            bSucceeded = true;
        else if (hr != E_NOTIMPL && SUCCEEDED(hrFailure))
            hrFailure = hr;
    }
    if (FAILED(hrFailure)) return hrFailure;
    return bSucceeded ? S_OK : E_NOTIMPL;
}

// Callers check pValue and hold the graph lock before coming here. Answers of 300000000 and
// 450000000 give 450000000. The value is written even on failure, and is 0 when no renderer
// answered.
HRESULT CGraphSeeking::MaxOverRenderers(HRESULT (STDMETHODCALLTYPE IMediaSeeking::*pfn)(LONGLONG*),
                                        LONGLONG* pValue) {
    bool bAny = false;
    LONGLONG best = 0;
    HRESULT hr = ForEachRenderer([&](IMediaSeeking* p) {
        LONGLONG v = 0;
        HRESULT hrOne = (p->*pfn)(&v);
        if (SUCCEEDED(hrOne)) {
            // The first answer is taken as it is; comparing it with the initial 0 would lose a
            // negative one.
            best = bAny ? std::max(best, v) : v;
            bAny = true;
        }
        return hrOne;
    });
    *pValue = best;
    return hr;
}

// ---------------------------------------------------------------------------
// Capabilities and formats

HRESULT STDMETHODCALLTYPE CGraphSeeking::GetCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graph.GraphLock());
    // All bits set is the neutral start for the AND: masks 0x7 and 0x5 leave 0x5. bAny keeps this
    // start value from being returned as real capabilities when nobody answered.
    DWORD dwAll = ~0u;
    bool bAny = false;
    HRESULT hr = ForEachRenderer([&](IMediaSeeking* p) {
        DWORD dw = 0;
        HRESULT hrOne = p->GetCapabilities(&dw);
        if (SUCCEEDED(hrOne)) {
            dwAll &= dw;
            bAny = true;
        }
        return hrOne;
    });
    *pCapabilities = bAny ? (dwAll | AM_SEEKING_CanGetCurrentPos) : 0;
    return hr;
}

// The caller's mask is both question and answer. Asking for 0x3 when only 0x1 is available writes
// back 0x1 with S_FALSE; no common bit gives E_FAIL, and an empty question gives S_OK.
HRESULT STDMETHODCALLTYPE CGraphSeeking::CheckCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    DWORD dwHave = 0;
    GetCapabilities(&dwHave);  // a failure leaves no capability
    DWORD dwAsked = *pCapabilities;
    *pCapabilities = dwAsked & dwHave;
    if (*pCapabilities == dwAsked) return S_OK;
    return *pCapabilities ? S_FALSE : E_FAIL;
}

HRESULT STDMETHODCALLTYPE CGraphSeeking::IsFormatSupported(const GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    return IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CGraphSeeking::QueryPreferredFormat(GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CGraphSeeking::GetTimeFormat(GUID* pFormat) {
    return QueryPreferredFormat(pFormat);
}

HRESULT STDMETHODCALLTYPE CGraphSeeking::IsUsingTimeFormat(const GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    return IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CGraphSeeking::SetTimeFormat(const GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    // Setting the one format in use is allowed in every state.
    return IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME) ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE CGraphSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                                           LONGLONG Source, const GUID* pSourceFormat) {
    if (!pTarget) return E_POINTER;
    // Source and target can only be the same format after this check, so the conversion is a plain
    // copy.
    if (!IsMediaTime(pTargetFormat) || !IsMediaTime(pSourceFormat)) return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

// ---------------------------------------------------------------------------
// Positions

HRESULT STDMETHODCALLTYPE CGraphSeeking::GetDuration(LONGLONG* pDuration) {
    if (!pDuration) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graph.GraphLock());
    return MaxOverRenderers(&IMediaSeeking::GetDuration, pDuration);
}

HRESULT STDMETHODCALLTYPE CGraphSeeking::GetStopPosition(LONGLONG* pStop) {
    if (!pStop) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graph.GraphLock());
    return MaxOverRenderers(&IMediaSeeking::GetStopPosition, pStop);
}

HRESULT STDMETHODCALLTYPE CGraphSeeking::GetCurrentPosition(LONGLONG* pCurrent) {
    if (!pCurrent) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graph.GraphLock());
    // With a seek target of 50000000 and a renderer still answering 20000000, the caller gets
    // 50000000, so the position does not jump back just after a seek.
    LONGLONG rtData = 0;
    bool bAny = false;
    // Results of the renderers do not matter: without an answer the position
    // is where the last seek went.
    ForEachRenderer([&](IMediaSeeking* p) {
        LONGLONG v = 0;
        HRESULT hr = p->GetCurrentPosition(&v);
        if (SUCCEEDED(hr)) {
            rtData = bAny ? std::max(rtData, v) : v;
            bAny = true;
        }
        return hr;
    });
    *pCurrent = bAny ? std::max(rtData, m_rtSeekTarget) : m_rtSeekTarget;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CGraphSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    HRESULT hr = S_OK;
    if (pCurrent) hr = GetCurrentPosition(pCurrent);
    if (SUCCEEDED(hr) && pStop) hr = GetStopPosition(pStop);
    return hr;
}

// The available range is the whole media, from 0 to the duration. Either pointer may be null, and
// the renderers are asked only when pLatest is wanted.
HRESULT STDMETHODCALLTYPE CGraphSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    if (pEarliest) *pEarliest = 0;
    if (!pLatest) return S_OK;
    return GetDuration(pLatest);
}

HRESULT STDMETHODCALLTYPE CGraphSeeking::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags,
                                                      LONGLONG* pStop, DWORD dwStopFlags) {
    // The low positioning bits select how a value is read; the rest are modifiers, such as
    // AM_SEEKING_ReturnTime, which are kept for the renderers.
    DWORD dwCurPos = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    DWORD dwStopPos = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    // This comes before the pointer checks because a call that moves nothing may pass null for
    // both.
    if (dwCurPos == AM_SEEKING_NoPositioning && dwStopPos == AM_SEEKING_NoPositioning) return S_FALSE;
    if ((dwCurPos != AM_SEEKING_NoPositioning && !pCurrent) ||
        (dwStopPos != AM_SEEKING_NoPositioning && !pStop))
        return E_POINTER;
    if (dwCurPos == AM_SEEKING_IncrementalPositioning)
        return E_INVALIDARG;  // incremental applies to the stop position only

    std::lock_guard<std::recursive_mutex> lock(m_graph.GraphLock());
    // Relative and incremental values become absolute once, here, so that
    // every renderer is given the same target.
    LONGLONG rtCurrent = 0, rtStop = 0;
    if (dwCurPos == AM_SEEKING_AbsolutePositioning) {
        rtCurrent = *pCurrent;
    } else if (dwCurPos == AM_SEEKING_RelativePositioning) {
        LONGLONG now = 0;
        GetCurrentPosition(&now);
        // At position 50000000, a relative value of -20000000 becomes the absolute target
        // 30000000.
        rtCurrent = now + *pCurrent;
    }
    if (dwStopPos == AM_SEEKING_AbsolutePositioning) {
        rtStop = *pStop;
    } else if (dwStopPos != AM_SEEKING_NoPositioning) {
        // A relative stop counts from the present stop position. An incremental one counts from
        // the new current position, or from the present one if that is not being moved: a seek to
        // 100000000 with an increment of 50000000 stops at 150000000.
        LONGLONG base = 0;
        if (dwStopPos == AM_SEEKING_RelativePositioning)
            GetStopPosition(&base);
        else if (dwCurPos != AM_SEEKING_NoPositioning)
            base = rtCurrent;
        else
            GetCurrentPosition(&base);
        rtStop = base + *pStop;
    }
    // The values are absolute by now, so the flags must say so too; with the original bits a
    // renderer would add the offset a second time.
    DWORD dwCurFlags =
        dwCurPos == AM_SEEKING_NoPositioning
            ? static_cast<DWORD>(AM_SEEKING_NoPositioning)
            : (dwCurrentFlags & ~AM_SEEKING_PositioningBitsMask) | AM_SEEKING_AbsolutePositioning;
    DWORD dwStpFlags = dwStopPos == AM_SEEKING_NoPositioning
                           ? static_cast<DWORD>(AM_SEEKING_NoPositioning)
                           : (dwStopFlags & ~AM_SEEKING_PositioningBitsMask) | AM_SEEKING_AbsolutePositioning;

    CGraphControl& control = m_graph.Control();
    // The state is noted before pausing, since it decides whether the graph is to run again at the
    // end.
    bool bWasRunning = control.State() == State_Running;
    if (bWasRunning) control.PauseGraph();  // a failed pause stops the graph; the seek goes on regardless

    bool bReturned = false;
    LONGLONG rtCurOut = rtCurrent, rtStopOut = rtStop;
    HRESULT hr = ForEachRenderer([&](IMediaSeeking* p) {
        // Each renderer gets fresh copies because SetPositions may write the position it reached
        // through these pointers, which would change the target for the next one. The first
        // success supplies the values returned to the caller.
        LONGLONG cur = rtCurrent, stop = rtStop;
        HRESULT hrOne = p->SetPositions(dwCurPos != AM_SEEKING_NoPositioning ? &cur : nullptr, dwCurFlags,
                                        dwStopPos != AM_SEEKING_NoPositioning ? &stop : nullptr, dwStpFlags);
        if (SUCCEEDED(hrOne) && !bReturned) {
            rtCurOut = cur;
            rtStopOut = stop;
            bReturned = true;
        }
        return hrOne;
    });

    if (SUCCEEDED(hr)) {
        // Moving the current position makes earlier EC_COMPLETE reports and the old stream time
        // meaningless, so both are reset before the graph runs again. A change of the stop
        // position alone leaves them as they are.
        if (dwCurPos != AM_SEEKING_NoPositioning) {
            m_rtSeekTarget = rtCurrent;
            control.RestartStreamTime();
            m_graph.Events().ResetCompletion();
        }
        if (dwStopPos != AM_SEEKING_NoPositioning) m_rtStopTarget = rtStop;
        // The caller's variables are overwritten only on request; otherwise a relative offset
        // passed in stays as it was.
        if ((dwCurrentFlags & AM_SEEKING_ReturnTime) && dwCurPos != AM_SEEKING_NoPositioning)
            *pCurrent = rtCurOut;
        if ((dwStopFlags & AM_SEEKING_ReturnTime) && dwStopPos != AM_SEEKING_NoPositioning)
            *pStop = rtStopOut;
    }
    // The state is read again because a failed pause has stopped the graph, and a stopped graph
    // must not be started by a seek.
    if (bWasRunning && control.State() == State_Paused) {
        HRESULT hrRun = control.RunGraph(0);
        // A failed seek keeps its own code; the result of running again is reported only when the
        // seek succeeded.
        if (SUCCEEDED(hr) && FAILED(hrRun)) hr = hrRun;
    }
    return hr;
}

// ---------------------------------------------------------------------------
// Rate

HRESULT STDMETHODCALLTYPE CGraphSeeking::SetRate(double dRate) {
    // Only normal speed is accepted: 2.0 gives E_NOTIMPL as a valid but unsupported rate, and 0 or
    // -1.0 gives E_INVALIDARG.
    if (dRate == 1.0) return S_OK;
    return dRate <= 0.0 ? E_INVALIDARG : E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CGraphSeeking::GetRate(double* pdRate) {
    if (!pdRate) return E_POINTER;
    *pdRate = 1.0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CGraphSeeking::GetPreroll(LONGLONG* pllPreroll) {
    if (!pllPreroll) return E_POINTER;
    *pllPreroll = 0;
    return S_OK;
}

}  // namespace pomrel
