/*
 * Keeps the named, newest-first list of filters that form one graph, makes and breaks the pin
 * connections between them, and answers for the graph's COM identity. Filters enter through
 * AddFilter and leave through DetachFilter, and both raise m_ulVersion so that enumerators notice
 * the change. Any building beyond one direct connection goes to a CGraphConnector made for that
 * call, which calls back into AddFilter, ConnectDirect and RemoveFilter on the same thread, so the
 * graph lock has to be recursive. State and clock calls are forwarded to m_control. The last
 * Release stops the graph, disconnects every filter, and only then detaches them and deletes the
 * object.
 */
#include "FilterGraph.h"

#include "EnumFilters.h"
#include "FreedMemory.h"
#include "GraphConnector.h"
#include "PinUtil.h"

#include <pomrel_filter_registry.h>
#include <pomrel_layer.h>
#include <uuids.h>

#include <algorithm>
#include <functional>
#include <map>

namespace pomrel {

namespace {

// Bound on the walk that looks for a circular connection.
const int kMaxGraphDepth = 64;

std::u16string Truncated(std::u16string name, size_t cchMax) {
    if (name.size() > cchMax) name.resize(cchMax);
    return name;
}

}  // namespace

HRESULT CFilterGraph::CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pOuter) return CLASS_E_NOAGGREGATION;
    // The object starts with a count of one. QueryInterface adds the caller's reference and the
    // Release below drops the first one, so a refused riid destroys the new graph right here.
    CFilterGraph* pGraph = new CFilterGraph;
    HRESULT hr = pGraph->QueryInterface(riid, ppv);
    pGraph->Release();
    return hr;
}

// Members are built in declaration order, so the lock, the filter list and the version exist
// before the parts receive their reference to this graph. The parts are also destroyed before the
// list and the lock.
CFilterGraph::CFilterGraph()
    : m_events(*this), m_control(*this), m_seeking(*this), m_basicAudio(*this), m_basicVideo(*this) {
    PomrelTrackComObject(1);
}

CFilterGraph::~CFilterGraph() { PomrelTrackComObject(-1); }

// ---------------------------------------------------------------------------
// IUnknown

HRESULT STDMETHODCALLTYPE CFilterGraph::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    IUnknown* p = nullptr;
    // COM identity requires the same pointer for every IUnknown query, so IUnknown shares the
    // IFilterGraph2 branch. The casts are explicit because both base interfaces derive from
    // IUnknown and the requested one has its own vtable.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IFilterGraph) ||
        IsEqualGUID(riid, IID_IGraphBuilder) || IsEqualGUID(riid, IID_IFilterGraph2))
        p = static_cast<IFilterGraph2*>(this);
    else if (IsEqualGUID(riid, IID_IMediaFilter) || IsEqualGUID(riid, IID_IPersist))
        p = static_cast<IMediaFilter*>(this);
    else if (IsEqualGUID(riid, IID_IMediaControl))
        p = static_cast<IMediaControl*>(&m_control);
    else if (IsEqualGUID(riid, IID_IMediaEventEx) || IsEqualGUID(riid, IID_IMediaEvent))
        p = static_cast<IMediaEventEx*>(&m_events);
    else if (IsEqualGUID(riid, IID_IMediaEventSink))
        p = static_cast<IMediaEventSink*>(&m_events);
    else if (IsEqualGUID(riid, IID_IMediaSeeking))
        p = static_cast<IMediaSeeking*>(&m_seeking);
    else if (IsEqualGUID(riid, IID_IBasicAudio))
        p = static_cast<IBasicAudio*>(&m_basicAudio);
    else if (IsEqualGUID(riid, IID_IBasicVideo))
        p = static_cast<IBasicVideo*>(&m_basicVideo);
    if (!p) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    p->AddRef();
    *ppv = p;
    return S_OK;
}

ULONG STDMETHODCALLTYPE CFilterGraph::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

ULONG STDMETHODCALLTYPE CFilterGraph::Release() {
    LONG c = InterlockedDecrement(&m_cRef);
    if (c == 0) {
        // Filters may AddRef and Release the graph while they leave it; the
        // artificial count keeps that from reaching zero a second time.
        m_cRef = 1000;
        // Shutdown gives up the graph lock when it returns, before the delete destroys that mutex.
        Shutdown();
        delete this;
        // The filters' threads have ended and most of what they held is free.
        ReturnFreedMemory();
    }
    // c is a local copy, because the object may already be deleted at this point.
    return static_cast<ULONG>(c);
}

// Takes the graph apart in a fixed order: stop, break every connection, detach filters from the
// front of the list, then shut down m_control. m_control comes last because DetachFilter still
// reports each leaving filter to it.
void CFilterGraph::Shutdown() {
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    m_control.StopGraph();  // result ignored: the graph goes away either way
    // Disconnect everything first: connected pins hold references to their
    // peers, so filters left connected would keep each other alive.
    for (Entry& e : m_filters) DisconnectAll(e.pFilter.Get());
    while (!m_filters.empty()) DetachFilter(0);
    m_control.Shutdown();
}

// ---------------------------------------------------------------------------
// The filter list

std::vector<ComPtr<IBaseFilter>> CFilterGraph::Filters(bool bDownstreamFirst) {
    // The result is a copy that holds its own references, so a caller can add or remove filters
    // while it walks the vector.
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    std::vector<ComPtr<IBaseFilter>> result;
    if (!bDownstreamFirst) {
        for (Entry& e : m_filters) result.push_back(e.pFilter);
        return result;
    }
    // Depth-first, each filter after everything downstream of it.
    std::map<IBaseFilter*, int> mark;  // 1: in progress, 2: done
    // Every filter of this graph starts at 0, not visited. A downstream filter missing from the
    // map is not in the graph's list and is skipped below.
    for (Entry& e : m_filters) mark[e.pFilter.Get()] = 0;
    std::function<void(IBaseFilter*)> visit = [&](IBaseFilter* pFilter) {
        mark[pFilter] = 1;
        for (ComPtr<IBaseFilter>& pDown : GetDownstreamFilters(pFilter)) {
            // Only filters still at 0 are entered, so one reached by two branches is listed once
            // and a loop of connections cannot recurse for ever.
            auto it = mark.find(pDown.Get());
            if (it != mark.end() && it->second == 0) visit(pDown.Get());
        }
        mark[pFilter] = 2;
        // Appended after the recursion, which puts downstream filters first: for source, decoder
        // and renderer in a row the result is renderer, decoder, source, whichever of them the
        // outer loop meets first.
        result.push_back(ComPtr<IBaseFilter>(pFilter));
    };
    // Starting from each filter not yet visited also covers unconnected filters and separate
    // chains.
    for (Entry& e : m_filters) {
        if (mark[e.pFilter.Get()] == 0) visit(e.pFilter.Get());
    }
    return result;
}

// Compares the IBaseFilter pointers as given; it does not query either side for IUnknown.
bool CFilterGraph::Contains(IBaseFilter* pFilter) {
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    for (Entry& e : m_filters) {
        if (e.pFilter.Get() == pFilter) return true;
    }
    return false;
}

HRESULT CFilterGraph::GetFilterAt(ULONG ulVersion, size_t index, IBaseFilter** ppFilter) {
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    *ppFilter = nullptr;
    // Tested before the index is used: AddFilter inserts at the front and shifts every position,
    // so an index means nothing under another version.
    if (ulVersion != m_ulVersion) return VFW_E_ENUM_OUT_OF_SYNC;
    if (index >= m_filters.size()) return S_FALSE;
    *ppFilter = m_filters[index].pFilter.Get();
    (*ppFilter)->AddRef();
    return S_OK;
}

ULONG CFilterGraph::Version() {
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    return m_ulVersion;
}

std::u16string CFilterGraph::DefaultName(IBaseFilter* pFilter) {
    CLSID clsid;
    FilterRegistration entry;
    // The fallback applies when the filter reports no class, when the class is not registered, or
    // when its entry has an empty name.
    if (SUCCEEDED(pFilter->GetClassID(&clsid)) && FindRegisteredFilter(clsid, &entry) && !entry.name.empty())
        return entry.name;
    return u"Filter";
}

// Takes no lock itself, so the caller must hold the graph lock. The comparison is exact, including
// case.
bool CFilterGraph::NameInUse(const std::u16string& name) const {
    for (const Entry& e : m_filters) {
        if (e.name == name) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// IFilterGraph

HRESULT STDMETHODCALLTYPE CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    if (!pFilter) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    // A filter is listed at most once, which lets RemoveFilter stop at the first match.
    if (Contains(pFilter)) return E_INVALIDARG;

    // MAX_FILTER_NAME counts the terminating null, as the name array in FILTER_INFO does, so one
    // unit less is left for text.
    const size_t cchMax = MAX_FILTER_NAME - 1;
    // An empty name is treated like a null one, and either kind of name is cut to the limit.
    std::u16string base = Truncated(pName && pName[0] ? std::u16string(pName) : DefaultName(pFilter), cchMax);
    std::u16string name = base;
    HRESULT hrName = S_OK;
    if (NameInUse(name)) {
        bool bFound = false;
        for (int n = 1; n <= 9999 && !bFound; ++n) {
            char buf[8];
            snprintf(buf, sizeof buf, " %04d", n);
            std::u16string suffix(buf, buf + strlen(buf));
            // The base is shortened to make room, so the number is never cut off. With a limit of
            // 127 and the five units of " 0001", at most 122 units of the base remain; a short
            // "Decoder" simply becomes "Decoder 0001", then "Decoder 0002".
            name = Truncated(base, cchMax - suffix.size()) + suffix;
            bFound = !NameInUse(name);
        }
        if (!bFound) return VFW_E_DUPLICATE_NAME;
        // A default name that had to be numbered still returns S_OK, since the caller did not ask
        // for a particular name.
        if (pName && pName[0]) hrName = VFW_S_DUPLICATE_NAME;
    }

    // The graph's reference; the filter keeps the graph pointer without one.
    ComPtr<IBaseFilter> pKeep(pFilter);
    // The filter joins before it is listed, so a refusal leaves the list and the version
    // untouched, and pKeep drops its reference on return.
    HRESULT hr = pFilter->JoinFilterGraph(this, name.c_str());
    if (FAILED(hr)) return hr;
    m_filters.insert(m_filters.begin(), Entry{pKeep, name});
    ++m_ulVersion;
    // Told only after the insertion, so m_control finds the new filter in the list if it looks.
    m_control.OnFilterAdded(pFilter);
    return hrName;
}

// Carries on after a failure so that as many pins as possible are released, and returns the first
// error. Pins without a peer are skipped.
HRESULT CFilterGraph::DisconnectAll(IBaseFilter* pFilter) {
    HRESULT hrFirst = S_OK;
    for (ComPtr<IPin>& pPin : GetPins(pFilter)) {
        ComPtr<IPin> pPeer = GetConnectedPin(pPin.Get());
        if (!pPeer) continue;
        // Each side has to be told separately, because IPin::Disconnect breaks only its own end.
        // pPeer keeps the other pin alive between the two calls.
        HRESULT hr = pPeer->Disconnect();
        if (FAILED(hr) && SUCCEEDED(hrFirst)) hrFirst = hr;
        hr = pPin->Disconnect();
        if (FAILED(hr) && SUCCEEDED(hrFirst)) hrFirst = hr;
    }
    return hrFirst;
}

// Does not disconnect any pins; Shutdown and RemoveFilter do that before they call it. The caller
// holds the graph lock and passes an index within the list.
HRESULT CFilterGraph::DetachFilter(size_t index) {
    // This extra reference keeps the filter alive after the erase below drops the list's own.
    ComPtr<IBaseFilter> pFilter = m_filters[index].pFilter;
    m_control.OnFilterRemoving(pFilter.Get());
    HRESULT hr = pFilter->JoinFilterGraph(nullptr, nullptr);
    m_filters.erase(m_filters.begin() + static_cast<std::ptrdiff_t>(index));
    ++m_ulVersion;
    return hr;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    if (!pFilter) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    auto it = std::find_if(m_filters.begin(), m_filters.end(),
                           [&](const Entry& e) { return e.pFilter.Get() == pFilter; });
    // A foreign filter is reported as not found even while the graph is running, because this test
    // comes before the state test.
    if (it == m_filters.end()) return VFW_E_NOT_FOUND;
    if (m_control.State() != State_Stopped) return VFW_E_NOT_STOPPED;
    // If any pin refuses, the filter stays listed and the version is unchanged, though pins
    // handled before or after the refusal may already be disconnected.
    HRESULT hr = DisconnectAll(pFilter);
    if (FAILED(hr)) return hr;
    // JoinFilterGraph(NULL)'s result does not keep the filter in the graph.
    DetachFilter(static_cast<size_t>(it - m_filters.begin()));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::EnumFilters(IEnumFilters** ppEnum) {
    // The enumerator is created with a count of one, which becomes the caller's reference. It is
    // stamped with the current version, so the next filter added or removed puts it out of sync.
    if (!ppEnum) return E_POINTER;
    *ppEnum = new CEnumFilters(*this, Version(), 0);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    if (!ppFilter) return E_POINTER;
    *ppFilter = nullptr;
    if (!pName) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    // AddFilter keeps the names unique, so the first match is the only one.
    for (Entry& e : m_filters) {
        if (e.name == pName) {
            *ppFilter = e.pFilter.Get();
            (*ppFilter)->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

// Membership is checked before direction. A pin whose owner cannot be determined counts as not in
// the graph.
HRESULT CFilterGraph::CheckPinInGraph(IPin* pPin, PIN_DIRECTION dir) {
    ComPtr<IBaseFilter> pOwner = GetPinFilter(pPin);
    if (!pOwner || !Contains(pOwner.Get())) return VFW_E_NOT_IN_GRAPH;
    PIN_DIRECTION d;
    if (!GetPinDirection(pPin, &d) || d != dir) return VFW_E_INVALID_DIRECTION;
    return S_OK;
}

// Follows connections depth-first from pFrom. A filter reaches itself, and running out of depth
// counts as not reached, which also ends the walk if connections form a loop.
bool CFilterGraph::ReachesDownstream(IBaseFilter* pFrom, IBaseFilter* pTarget, int depth) {
    if (pFrom == pTarget) return true;
    if (depth <= 0) return false;
    for (ComPtr<IBaseFilter>& pDown : GetDownstreamFilters(pFrom)) {
        if (ReachesDownstream(pDown.Get(), pTarget, depth - 1)) return true;
    }
    return false;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    if (!ppinOut || !ppinIn) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    HRESULT hr = CheckPinInGraph(ppinOut, PINDIR_OUTPUT);
    if (SUCCEEDED(hr)) hr = CheckPinInGraph(ppinIn, PINDIR_INPUT);
    if (FAILED(hr)) return hr;
    ComPtr<IBaseFilter> pUp = GetPinFilter(ppinOut);
    ComPtr<IBaseFilter> pDown = GetPinFilter(ppinIn);
    // A new link closes a loop when the upstream filter can already be reached from the downstream
    // one. With A feeding B and B feeding C, linking C to A is refused because A reaches C;
    // linking a filter to itself is refused at the first comparison.
    if (ReachesDownstream(pDown.Get(), pUp.Get(), kMaxGraphDepth)) return VFW_E_CIRCULAR_GRAPH;
    // The output pin drives the negotiation. A null pmt leaves the choice of type to the pins.
    return ppinOut->Connect(ppinIn, pmt);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::Reconnect(IPin* ppin) { return ReconnectEx(ppin, nullptr); }

HRESULT STDMETHODCALLTYPE CFilterGraph::ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) {
    if (!ppin) return E_POINTER;
    // Checked before the lock: a filter asking from its streaming thread while
    // the application stops the graph (holding the lock, waiting for that very
    // thread) is refused instead of deadlocking.
    if (m_control.State() != State_Stopped) return VFW_E_NOT_STOPPED;
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    // Asked again because another thread may have started the graph while this one waited for the
    // lock.
    if (m_control.State() != State_Stopped) return VFW_E_NOT_STOPPED;
    ComPtr<IPin> pPeer = GetConnectedPin(ppin);
    if (!pPeer) return VFW_E_NOT_CONNECTED;
    PIN_DIRECTION d;
    if (!GetPinDirection(ppin, &d)) return E_FAIL;
    // Connect must be called on the output pin, but the caller may name either end.
    IPin* pOut = d == PINDIR_OUTPUT ? ppin : pPeer.Get();
    IPin* pIn = d == PINDIR_OUTPUT ? pPeer.Get() : ppin;

    AM_MEDIA_TYPE mtCurrent{};
    // Has to be read before the disconnect, after which the pins no longer have a connection type
    // to report.
    bool bHaveCurrent = !pmt && SUCCEEDED(pOut->ConnectionMediaType(&mtCurrent));
    HRESULT hr = pOut->Disconnect();
    if (SUCCEEDED(hr)) hr = pIn->Disconnect();
    if (SUCCEEDED(hr)) {
        if (pmt) {
            hr = pOut->Connect(pIn, pmt);
        } else {
            // E_FAIL stands in for a current type that could not be read, so the next line goes
            // straight to a fresh negotiation. A type given by the caller gets no such second
            // attempt.
            hr = bHaveCurrent ? pOut->Connect(pIn, &mtCurrent) : E_FAIL;
            if (FAILED(hr)) hr = pOut->Connect(pIn, nullptr);
        }
    }
    // ConnectionMediaType hands its format block to the caller, so it is freed here whether or not
    // the pins were connected again.
    if (bHaveCurrent) FreeMediaTypeBlock(mtCurrent);
    return hr;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::Disconnect(IPin* ppin) {
    if (!ppin) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    if (!GetConnectedPin(ppin)) return S_FALSE;
    return ppin->Disconnect();
}

HRESULT STDMETHODCALLTYPE CFilterGraph::SetDefaultSyncSource() {
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    return m_control.SetDefaultSyncSource();
}

// ---------------------------------------------------------------------------
// IGraphBuilder

HRESULT STDMETHODCALLTYPE CFilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
    if (!ppinOut || !ppinIn) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    return CGraphConnector(*this).Connect(ppinOut, ppinIn);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::Render(IPin* ppinOut) {
    if (!ppinOut) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    return CGraphConnector(*this).Render(ppinOut);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) {
    if (!lpcwstrFile) return E_POINTER;
    if (lpcwstrPlayList) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    return CGraphConnector(*this).RenderFile(lpcwstrFile);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName,
                                                        IBaseFilter** ppFilter) {
    if (!lpcwstrFileName || !ppFilter) return E_POINTER;
    *ppFilter = nullptr;
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    // The file name doubles as the filter name when none is given; AddFilter cuts a long path to
    // its limit.
    return CGraphConnector(*this).AddSourceFilter(
        lpcwstrFileName, lpcwstrFilterName ? lpcwstrFilterName : lpcwstrFileName, ppFilter);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::SetLogFile(DWORD_PTR) {
    return S_OK;  // no build log on this platform
}

HRESULT STDMETHODCALLTYPE CFilterGraph::Abort() {
    return S_OK;  // graph building here is synchronous and never long-running
}

HRESULT STDMETHODCALLTYPE CFilterGraph::ShouldOperationContinue() { return S_OK; }

// ---------------------------------------------------------------------------
// IFilterGraph2

HRESULT STDMETHODCALLTYPE CFilterGraph::AddSourceFilterForMoniker(IMoniker*, IBindCtx*, LPCWSTR,
                                                                  IBaseFilter**) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) {
    if (pvContext) return E_INVALIDARG;
    // Any other flag bit is refused rather than ignored.
    if (dwFlags & ~AM_RENDEREX_RENDERTOEXISTINGRENDERERS) return E_INVALIDARG;
    if (!pPinOut) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    // With the flag set, the connector uses only filters already in the graph and adds none from
    // the registry.
    return CGraphConnector(*this).Render(pPinOut, (dwFlags & AM_RENDEREX_RENDERTOEXISTINGRENDERERS) != 0);
}

// ---------------------------------------------------------------------------
// IPersist, IMediaFilter

HRESULT STDMETHODCALLTYPE CFilterGraph::GetClassID(CLSID* pClassID) {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_FilterGraph;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CFilterGraph::Stop() {
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    return m_control.StopGraph();
}

HRESULT STDMETHODCALLTYPE CFilterGraph::Pause() {
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    return m_control.PauseGraph();
}

HRESULT STDMETHODCALLTYPE CFilterGraph::Run(REFERENCE_TIME tStart) {
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    return m_control.RunGraph(tStart);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) {
    // The graph lock is not taken here, unlike in the neighbouring methods: the wait may last up
    // to dwMilliSecsTimeout, and holding the lock would keep other calls out for that long.
    return m_control.WaitState(dwMilliSecsTimeout, State);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::SetSyncSource(IReferenceClock* pClock) {
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    return m_control.SetSyncSource(pClock);
}

HRESULT STDMETHODCALLTYPE CFilterGraph::GetSyncSource(IReferenceClock** pClock) {
    std::lock_guard<std::recursive_mutex> lock(m_csGraph);
    return m_control.GetSyncSource(pClock);
}

}  // namespace pomrel
