// CFilterGraph: the filter graph manager (CLSID_FilterGraph).
//
// This object is the manager's COM identity and owns the list of filters; it
// implements IFilterGraph/IGraphBuilder (graph building is delegated to
// CGraphConnector) and IMediaFilter. The other interfaces live in parts that
// share its identity: CGraphControl (IMediaControl, the state machine and the
// clock), CGraphEvents (IMediaEventEx, IMediaEventSink), CGraphSeeking
// (IMediaSeeking), CBasicAudioForward and CBasicVideoForward.
//
// Locks: one recursive graph lock taken by every application-thread call that
// reads or changes the graph; the event queue has its own lock. Calls that
// filters make on streaming threads (IMediaEventSink::Notify, QueryInterface,
// AddRef, Release) never take the graph lock.
#pragma once

#include "BasicAudioForward.h"
#include "BasicVideoForward.h"
#include "ComPtr.h"
#include "GraphControl.h"
#include "GraphEvents.h"
#include "GraphSeeking.h"

#include <dshow.h>

#include <mutex>
#include <string>
#include <vector>

namespace pomrel {

class CFilterGraph final : public IFilterGraph2, public IMediaFilter {
  public:
    // One reference in *ppv. Aggregation is not supported.
    static HRESULT CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IFilterGraph
    // NULL name: the registry's name for the filter's class, else "Filter".
    // A name in use gets " 0001", " 0002", ... appended (VFW_S_DUPLICATE_NAME
    // for a name the caller gave); VFW_E_DUPLICATE_NAME when none is free.
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    // VFW_E_NOT_FOUND: not in this graph; VFW_E_NOT_STOPPED: the graph is not
    // stopped. Disconnects both ends of every connected pin first.
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* pFilter) override;
    // Newest filter first.
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** ppEnum) override;
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    // Synchronous here: breaks the connection and makes it again with a newly
    // negotiated type. VFW_E_NOT_STOPPED unless the graph is stopped.
    HRESULT STDMETHODCALLTYPE Reconnect(IPin* ppin) override;
    // Only this pin's side; S_FALSE when it is not connected.
    HRESULT STDMETHODCALLTYPE Disconnect(IPin* ppin) override;
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override;

    // IGraphBuilder
    HRESULT STDMETHODCALLTYPE Connect(IPin* ppinOut, IPin* ppinIn) override;
    HRESULT STDMETHODCALLTYPE Render(IPin* ppinOut) override;
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
    HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                              IBaseFilter** ppFilter) override;
    HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR hFile) override;
    HRESULT STDMETHODCALLTYPE Abort() override;
    HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override;

    // IFilterGraph2
    HRESULT STDMETHODCALLTYPE AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx,
                                                        LPCWSTR lpcwstrFilterName,
                                                        IBaseFilter** ppFilter) override;
    // Synchronous, stopped graphs only. NULL type: the current connection
    // type is tried first, then a newly negotiated one.
    HRESULT STDMETHODCALLTYPE ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) override;

    // IPersist
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;

    // IMediaFilter: the whole graph's state (see CGraphControl).
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* pClock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) override;

    // For the manager's parts. The caller holds GraphLock().
    std::recursive_mutex& GraphLock() { return m_csGraph; }
    // Every filter, AddRef'd: newest first, or in state-change order
    // (every filter before the filters upstream of it: renderers first).
    std::vector<ComPtr<IBaseFilter>> Filters(bool bDownstreamFirst);
    bool Contains(IBaseFilter* pFilter);
    CGraphControl& Control() { return m_control; }
    CGraphEvents& Events() { return m_events; }

    // For CEnumFilters: the filter at index of the list as it was at
    // ulVersion. VFW_E_ENUM_OUT_OF_SYNC when the list changed since; S_FALSE
    // past the end.
    HRESULT GetFilterAt(ULONG ulVersion, size_t index, IBaseFilter** ppFilter);
    ULONG Version();

  private:
    CFilterGraph();
    ~CFilterGraph();

    struct Entry {
        ComPtr<IBaseFilter> pFilter;
        std::u16string name;
    };

    std::u16string DefaultName(IBaseFilter* pFilter);
    bool NameInUse(const std::u16string& name) const;
    HRESULT DisconnectAll(IBaseFilter* pFilter);
    HRESULT DetachFilter(size_t index);  // disconnect, leave the graph, release
    bool ReachesDownstream(IBaseFilter* pFrom, IBaseFilter* pTarget, int depth);
    HRESULT CheckPinInGraph(IPin* pPin, PIN_DIRECTION dir);
    void Shutdown();

    volatile LONG m_cRef = 1;
    std::recursive_mutex m_csGraph;
    std::vector<Entry> m_filters;  // newest first
    ULONG m_ulVersion = 1;

    CGraphEvents m_events;
    CGraphControl m_control;
    CGraphSeeking m_seeking;
    CBasicAudioForward m_basicAudio;
    CBasicVideoForward m_basicVideo;
};

}  // namespace pomrel
