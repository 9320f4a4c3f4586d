/*
 * Moves the graph's filters between stopped, paused and running and keeps them on one reference
 * clock. Run, Pause and Stop take the graph lock and hand over to RunGraph, PauseGraph and
 * StopGraph. A pause out of stopped settles the clock if none is chosen yet; RunGraph then
 * combines the clock's time with the stream time saved by the last pause to get the start time it
 * gives the filters. The same transitions reset the completion count in the graph's events and
 * name the renderers to count. Waiting for a transition to finish is separate, in WaitState, which
 * must be entered without the lock.
 */
#include "GraphControl.h"

#include "FilterGraph.h"
#include "PinUtil.h"
#include "SystemClock.h"

#include <uuids.h>

#include <chrono>

namespace pomrel {

namespace {

// Run starts the stream this far after the clock's present time, so that every
// filter has its Run before the first sample is due.
const REFERENCE_TIME kRunDelay = 100000;  // 10 ms

// StopWhenReady waits at most this long for the pause to complete.
const DWORD kStopWhenReadyTimeout = 10000;

}  // namespace

POMREL_GRAPH_PART_IUNKNOWN_IMPL(CGraphControl)

// ---------------------------------------------------------------------------
// IMediaControl

HRESULT STDMETHODCALLTYPE CGraphControl::Run() {
    std::lock_guard<std::recursive_mutex> lock(m_graph.GraphLock());
    return RunGraph(0);
}

HRESULT STDMETHODCALLTYPE CGraphControl::Pause() {
    std::lock_guard<std::recursive_mutex> lock(m_graph.GraphLock());
    return PauseGraph();
}

HRESULT STDMETHODCALLTYPE CGraphControl::Stop() {
    std::lock_guard<std::recursive_mutex> lock(m_graph.GraphLock());
    return StopGraph();
}

HRESULT STDMETHODCALLTYPE CGraphControl::GetState(LONG msTimeout, OAFilterState* pfs) {
    if (!pfs) return E_POINTER;
    FILTER_STATE fs = State_Stopped;
    // Any negative timeout waits forever, not just -1. A plain cast would turn -5 into 4294967291
    // ms, a finite wait of about 49 days.
    HRESULT hr = WaitState(msTimeout < 0 ? INFINITE : static_cast<DWORD>(msTimeout), &fs);
    *pfs = static_cast<OAFilterState>(fs);
    return hr;
}

HRESULT STDMETHODCALLTYPE CGraphControl::RenderFile(BSTR strFilename) {
    return m_graph.RenderFile(strFilename, nullptr);
}

HRESULT STDMETHODCALLTYPE CGraphControl::AddSourceFilter(BSTR, IDispatch** ppUnk) {
    // The out pointer is cleared although the call fails, so a caller that looks at it without
    // checking the result finds null and not garbage.
    if (ppUnk) *ppUnk = nullptr;
    return E_NOTIMPL;  // automation objects are not offered here
}

HRESULT STDMETHODCALLTYPE CGraphControl::get_FilterCollection(IDispatch** ppUnk) {
    if (ppUnk) *ppUnk = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CGraphControl::get_RegFilterCollection(IDispatch** ppUnk) {
    if (ppUnk) *ppUnk = nullptr;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CGraphControl::StopWhenReady() {
    {
        // The inner scope gives the lock up before WaitState. The mutex is recursive, so WaitState
        // could lock it again even if it were still held here, but it would then stay held during
        // the whole wait.
        std::lock_guard<std::recursive_mutex> lock(m_graph.GraphLock());
        HRESULT hr = PauseGraph();
        if (FAILED(hr)) return hr;
    }
    FILTER_STATE fs;
    WaitState(kStopWhenReadyTimeout, &fs);  // a graph that never cues is stopped all the same
    std::lock_guard<std::recursive_mutex> lock(m_graph.GraphLock());
    return StopGraph();
}

// ---------------------------------------------------------------------------
// State machine

bool CGraphControl::AnyIntermediate() {
    for (ComPtr<IBaseFilter>& pFilter : m_graph.Filters(true)) {
        FILTER_STATE fs;
        // A zero timeout only polls, so this can run under the graph lock without holding up the
        // transition it asks about.
        if (pFilter->GetState(0, &fs) == VFW_S_STATE_INTERMEDIATE) return true;
    }
    return false;
}

HRESULT CGraphControl::PauseGraph() {
    FILTER_STATE old = m_state.load();
    if (old == State_Paused) return S_OK;
    if (old == State_Stopped) {
        // Only a pause out of stopped clears the completion count. A pause from running keeps it,
        // so a renderer that has already reported its end still counts after the next Run.
        EnsureClock();
        m_graph.Events().ResetCompletion();
    } else if (m_pClock) {
        REFERENCE_TIME rtNow = 0;
        // Stream time is clock time less start time, in 100 ns units. With a start of 30,100,000
        // and a pause at 80,100,000, 50,000,000 is kept: 5 s of stream.
        if (SUCCEEDED(m_pClock->GetTime(&rtNow))) m_rtPausedStream = rtNow - m_rtStart;
    }
    // The new state holds before the filters change, so that what they
    // notify during the change is taken as belonging to it.
    m_state = State_Paused;
    for (ComPtr<IBaseFilter>& pFilter : m_graph.Filters(true)) {
        HRESULT hr = pFilter->Pause();
        if (FAILED(hr)) {
            // m_state is already paused here, so StopGraph goes straight to Stop, and does so for
            // every filter, including those whose Pause was not reached.
            StopGraph();  // a failed pause leaves the graph stopped
            return hr;
        }
    }
    return AnyIntermediate() ? S_FALSE : S_OK;
}

HRESULT CGraphControl::RunGraph(REFERENCE_TIME rtStart) {
    if (m_state.load() == State_Running) return S_OK;
    if (m_state.load() == State_Stopped) {
        HRESULT hr = PauseGraph();
        // S_FALSE from PauseGraph passes this test, so filters still cueing get their Run without
        // a wait.
        if (FAILED(hr)) return hr;
    }
    if (rtStart == 0 && m_pClock) {
        REFERENCE_TIME rtNow = 0;
        m_pClock->GetTime(&rtNow);  // a clock that fails to answer starts at 0
        // Moves the start back by the stream time already played. With the clock at 50,000,000 and
        // 20,000,000 kept by the pause, the start is 30,100,000; when the clock reaches
        // 50,100,000, the stream is at 20,000,000 again. Without a clock, rtStart stays 0.
        rtStart = rtNow + kRunDelay - m_rtPausedStream;
    }

    std::vector<ComPtr<IBaseFilter>> filters = m_graph.Filters(true);
    std::vector<IBaseFilter*> renderers;
    for (ComPtr<IBaseFilter>& pFilter : filters) {
        if (IsConnectedRenderer(pFilter.Get())) renderers.push_back(pFilter.Get());
    }
    // The renderers must be known before any filter runs, because a short stream can report its
    // end while the loop below is still going.
    m_graph.Events().SetRenderers(renderers);

    m_rtStart = rtStart;
    m_state = State_Running;
    for (ComPtr<IBaseFilter>& pFilter : filters) {
        HRESULT hr = pFilter->Run(rtStart);
        if (FAILED(hr)) {
            StopGraph();
            return hr;
        }
    }
    return AnyIntermediate() ? S_FALSE : S_OK;
}

HRESULT CGraphControl::StopGraph() {
    std::vector<ComPtr<IBaseFilter>> filters = m_graph.Filters(true);
    HRESULT hrFirst = S_OK;
    if (m_state.load() == State_Running) {
        // Through paused, without waiting for the pause to complete.
        for (ComPtr<IBaseFilter>& pFilter : filters) {
            HRESULT hr = pFilter->Pause();
            // One failing filter does not end the loop. The rest are still paused and stopped, and
            // the caller gets the first error.
            if (FAILED(hr) && SUCCEEDED(hrFirst)) hrFirst = hr;
        }
    }
    for (ComPtr<IBaseFilter>& pFilter : filters) {
        HRESULT hr = pFilter->Stop();
        if (FAILED(hr) && SUCCEEDED(hrFirst)) hrFirst = hr;
    }
    // The state changes before the count is cleared. A completion report that comes in earlier is
    // wiped by the reset, and one that comes later sees the stopped state and is dropped; in the
    // reverse order, one between the two steps would carry over into the next run.
    m_state = State_Stopped;
    m_rtPausedStream = 0;
    m_graph.Events().ResetCompletion();
    return hrFirst;
}

HRESULT CGraphControl::WaitState(DWORD dwTimeout, FILTER_STATE* pState) {
    if (!pState) return E_POINTER;
    std::vector<ComPtr<IBaseFilter>> filters;
    {
        std::lock_guard<std::recursive_mutex> lock(m_graph.GraphLock());
        *pState = m_state.load();
        filters = m_graph.Filters(true);
    }
    if (*pState == State_Stopped) return S_OK;
    // The wait itself runs without the graph lock: a renderer completes its
    // pause on its streaming thread, and other callers must not be held up.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwTimeout);
    HRESULT hrResult = S_OK;
    for (ComPtr<IBaseFilter>& pFilter : filters) {
        DWORD dwLeft = INFINITE;
        if (dwTimeout != INFINITE) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // All filters share one deadline. With 1000 ms, if the first takes 700, the second
            // gets at most 300; once the time is used up, the others are only polled.
            dwLeft = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
        }
        FILTER_STATE fs;
        HRESULT hr = pFilter->GetState(dwLeft, &fs);
        if (FAILED(hr)) return hr;
        // An unfinished filter outranks one that cannot cue, whichever is asked first, and a
        // failure ends the wait at once.
        if (hr == VFW_S_STATE_INTERMEDIATE)
            hrResult = VFW_S_STATE_INTERMEDIATE;
        else if (hr == VFW_S_CANT_CUE && hrResult == S_OK)
            hrResult = VFW_S_CANT_CUE;
    }
    return hrResult;
}

// ---------------------------------------------------------------------------
// Clock

ComPtr<IReferenceClock> CGraphControl::ChooseDefaultClock() {
    // Renderers are asked first, then all filters, and the system clock serves when none offers a
    // clock.
    std::vector<ComPtr<IBaseFilter>> filters = m_graph.Filters(false);
    for (ComPtr<IBaseFilter>& pFilter : filters) {
        if (!IsRendererFilter(pFilter.Get())) continue;
        ComPtr<IReferenceClock> pClock = QueryAs<IReferenceClock>(pFilter.Get(), IID_IReferenceClock);
        if (pClock) return pClock;
    }
    for (ComPtr<IBaseFilter>& pFilter : filters) {
        ComPtr<IReferenceClock> pClock = QueryAs<IReferenceClock>(pFilter.Get(), IID_IReferenceClock);
        if (pClock) return pClock;
    }
    ComPtr<IReferenceClock> pSystem;
    CSystemClock::CreateInstance(nullptr, IID_IReferenceClock, pSystem.OutVoid());
    return pSystem;
}

void CGraphControl::DistributeClock() {
    for (ComPtr<IBaseFilter>& pFilter : m_graph.Filters(false))
        pFilter->SetSyncSource(m_pClock.Get());  // a filter refusing the clock runs without it
}

void CGraphControl::EnsureClock() {
    // The flag is tested and not the pointer, because a null clock set through SetSyncSource is
    // also a choice and must not be replaced by a default.
    if (m_bClockChosen) return;
    m_pClock = ChooseDefaultClock();
    m_bClockChosen = true;
    DistributeClock();
}

HRESULT CGraphControl::SetSyncSource(IReferenceClock* pClock) {
    if (m_state.load() != State_Stopped) return VFW_E_NOT_STOPPED;
    m_pClock = ComPtr<IReferenceClock>(pClock);
    m_bClockChosen = true;
    m_bClockExplicit = true;
    DistributeClock();
    return S_OK;
}

HRESULT CGraphControl::GetSyncSource(IReferenceClock** ppClock) {
    if (!ppClock) return E_POINTER;
    *ppClock = m_pClock.Get();
    if (*ppClock) (*ppClock)->AddRef();
    return S_OK;
}

HRESULT CGraphControl::SetDefaultSyncSource() {
    if (m_state.load() != State_Stopped) return VFW_E_NOT_STOPPED;
    m_bClockExplicit = false;
    m_bClockChosen = false;
    EnsureClock();
    return S_OK;
}

void CGraphControl::OnFilterAdded(IBaseFilter* pFilter) {
    // Before a clock is chosen there is nothing to pass on; EnsureClock later reaches this filter
    // along with the others.
    if (m_bClockChosen) pFilter->SetSyncSource(m_pClock.Get());  // see DistributeClock
}

void CGraphControl::OnFilterRemoving(IBaseFilter* pFilter) {
    pFilter->SetSyncSource(nullptr);  // result ignored: the filter leaves either way
    // The clock may be the departing filter itself under another interface, so the test is for the
    // same object, not for equal pointers.
    if (m_pClock && SameObject(m_pClock.Get(), pFilter)) {
        // The clock leaves with its filter; the next pause picks another.
        m_pClock.Reset();
        m_bClockExplicit = false;
        m_bClockChosen = false;
        // m_pClock is null by now, so this takes the departing clock away from the filters that
        // stay.
        DistributeClock();
    }
}

void CGraphControl::Shutdown() {
    m_pClock.Reset();
    m_bClockChosen = false;
}

}  // namespace pomrel
