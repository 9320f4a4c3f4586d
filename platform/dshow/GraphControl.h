// CGraphControl: the graph's state machine and reference clock, exposed as
// IMediaControl (and, through the manager, IMediaFilter).
//
// State changes go to the filters in upstream order, renderers first. Stopped
// and running always pass through paused: Run from stopped pauses first, Stop
// from running pauses every filter and then stops every filter without
// waiting for the pause to complete. Every method but GetState is called with
// the graph lock held.
#pragma once

#include "ComPtr.h"
#include "GraphPart.h"

#include <dshow.h>

#include <atomic>

namespace pomrel {

class CGraphControl final : public IMediaControl {
  public:
    explicit CGraphControl(CFilterGraph& graph) : m_graph(graph) {}

    POMREL_GRAPH_PART_IUNKNOWN
    POMREL_NO_DISPATCH

    // IMediaControl
    HRESULT STDMETHODCALLTYPE Run() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    // Waits for every filter up to the timeout; VFW_S_STATE_INTERMEDIATE (with
    // the target state) when one has not finished its transition.
    HRESULT STDMETHODCALLTYPE GetState(LONG msTimeout, OAFilterState* pfs) override;
    HRESULT STDMETHODCALLTYPE RenderFile(BSTR strFilename) override;
    HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR strFilename, IDispatch** ppUnk) override;
    HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch** ppUnk) override;
    HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch** ppUnk) override;
    HRESULT STDMETHODCALLTYPE StopWhenReady() override;

    // The graph state machine (graph lock held).
    // rtStart 0: the clock's time plus a short delay, continuing the stream
    // time where a pause froze it.
    HRESULT RunGraph(REFERENCE_TIME rtStart);
    HRESULT PauseGraph();
    HRESULT StopGraph();
    // Without the graph lock; every filter is asked in turn.
    HRESULT WaitState(DWORD dwTimeout, FILTER_STATE* pState);
    FILTER_STATE State() const { return m_state.load(); }
    // After a seek the stream time restarts at zero at the next Run.
    void RestartStreamTime() { m_rtPausedStream = 0; }

    // The clock (graph lock held).
    HRESULT SetSyncSource(IReferenceClock* pClock);  // NULL: no clock
    HRESULT GetSyncSource(IReferenceClock** ppClock);
    HRESULT SetDefaultSyncSource();
    void OnFilterAdded(IBaseFilter* pFilter);
    void OnFilterRemoving(IBaseFilter* pFilter);
    void Shutdown();

  private:
    void EnsureClock();
    ComPtr<IReferenceClock> ChooseDefaultClock();
    void DistributeClock();
    bool AnyIntermediate();

    CFilterGraph& m_graph;
    std::atomic<FILTER_STATE> m_state{State_Stopped};
    ComPtr<IReferenceClock> m_pClock;
    bool m_bClockChosen = false;    // m_pClock (maybe NULL) is the one to use
    bool m_bClockExplicit = false;  // set by SetSyncSource, kept until SetDefaultSyncSource
    REFERENCE_TIME m_rtStart = 0;
    REFERENCE_TIME m_rtPausedStream = 0;  // stream time when the graph last paused from running
};

}  // namespace pomrel
