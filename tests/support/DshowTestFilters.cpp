/*
 * Simulates DirectShow sources, transforms and renderers, built from a description, so that graph
 * code can be tested without real media. A source's thread pushes timed samples from pin to pin; a
 * transform passes the calls on, and a renderer holds them while paused, waits for the clock and
 * records what it got. Flushes and the end of the stream travel the same way, while seeks travel
 * upstream to the source. Each filter guards its state with one mutex and each pin its connection
 * with another. A source's thread can be held inside a renderer, so the renderer must be stopped
 * or flushed before that thread is joined.
 */
#include "DshowTestFilters.h"

#include <chrono>
#include <cstring>

namespace dshowtest {

namespace {

// Goes up in the CTestFilter constructor and down at the end of its destructor, so LiveTestFilters
// returns to zero only after the last reference to the last filter is gone.
std::atomic<int> g_cLiveFilters{0};

// IUnknown of a test object that answers IUnknown and the one interface I,
// deleted by its last Release.
template <class I, const IID* piid>
class CSingleInterface : public I {
  public:
    // Release deletes through this class, so the destructor must be virtual for a derived one,
    // such as that of CTestEnumPins, to run.
    virtual ~CSingleInterface() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, *piid)) {
            *ppv = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_cRef; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because delete this ends the life of m_cRef before the
        // return.
        LONG c = --m_cRef;
        if (c == 0) delete this;
        return c;
    }

  private:
    // Starts at 1: whoever calls new owns that reference, which is why the Clone methods hand out
    // their new object without an AddRef.
    std::atomic<LONG> m_cRef{1};
};

// GUID_NULL on either side is a wildcard, and the format block is not compared. A wanted video
// type with subtype GUID_NULL matches video of whatever subtype, but not audio.
bool Matches(const RegMediaType& want, const AM_MEDIA_TYPE& mt) {
    auto same = [](const GUID& a, const GUID& b) {
        return IsEqualGUID(a, GUID_NULL) || IsEqualGUID(b, GUID_NULL) || IsEqualGUID(a, b);
    };
    return same(want.majortype, mt.majortype) && same(want.subtype, mt.subtype);
}

// The zeroed struct leaves pbFormat and pUnk null, so a type made here owns nothing and can be
// copied by plain assignment.
AM_MEDIA_TYPE MakeType(const RegMediaType& t) {
    AM_MEDIA_TYPE mt{};
    mt.majortype = t.majortype;
    mt.subtype = t.subtype;
    mt.bFixedSizeSamples = TRUE;
    mt.lSampleSize = 1;
    return mt;
}

// A sample with times only; its buffer is a few bytes.
class CTestSample final : public CSingleInterface<IMediaSample, &IID_IMediaSample> {
  public:
    CTestSample(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, REFERENCE_TIME rtMedia, bool bDisc)
        : m_rtStart(rtStart), m_rtStop(rtStop), m_rtMedia(rtMedia), m_bDisc(bDisc) {}
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** pp) override {
        *pp = m_data;
        return S_OK;
    }
    LONG STDMETHODCALLTYPE GetSize() override { return sizeof m_data; }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override {
        *pStart = m_rtStart;
        *pEnd = m_rtStop;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return E_NOTIMPL; }
    LONG STDMETHODCALLTYPE GetActualDataLength() override { return sizeof m_data; }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** pp) override {
        *pp = nullptr;
        // S_FALSE with a null type tells the receiver that the format has not changed since the
        // last sample.
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return m_bDisc ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL) override { return E_NOTIMPL; }
    // The media end is derived from the length of the stamps: start 0, stop 400000 and media start
    // 2000000 give a media end of 2400000.
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* pStart, LONGLONG* pEnd) override {
        *pStart = m_rtMedia;
        *pEnd = m_rtMedia + (m_rtStop - m_rtStart);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

  private:
    REFERENCE_TIME m_rtStart, m_rtStop, m_rtMedia;
    bool m_bDisc;
    BYTE m_data[4] = {};
};

class CTestEnumTypes final : public CSingleInterface<IEnumMediaTypes, &IID_IEnumMediaTypes> {
  public:
    explicit CTestEnumTypes(std::vector<RegMediaType> types, size_t pos = 0)
        : m_types(std::move(types)), m_pos(pos) {}
    // Each type is a separate task memory block that the caller must free. With three types, m_pos
    // at 2 and c = 2, one type comes back, *pcFetched is 1 and the result is S_FALSE.
    HRESULT STDMETHODCALLTYPE Next(ULONG c, AM_MEDIA_TYPE** pp, ULONG* pcFetched) override {
        ULONG n = 0;
        while (n < c && m_pos < m_types.size()) {
            AM_MEDIA_TYPE* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
            *pmt = MakeType(m_types[m_pos++]);
            pp[n++] = pmt;
        }
        if (pcFetched) *pcFetched = n;
        return n == c ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG c) override {
        // Landing exactly on the end is still S_OK. A position beyond the end is kept, so Next
        // then returns nothing until Reset.
        m_pos += c;
        return m_pos <= m_types.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        m_pos = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** pp) override {
        *pp = new CTestEnumTypes(m_types, m_pos);
        return S_OK;
    }

  private:
    std::vector<RegMediaType> m_types;
    size_t m_pos;
};

}  // namespace

int LiveTestFilters() { return g_cLiveFilters.load(); }

// ---------------------------------------------------------------------------
// Pins: their reference count is the filter's.

class CTestPin final : public IPin, public IMemInputPin {
  public:
    // The filter creates its pins and deletes them, so the pin keeps a plain pointer. A counted
    // reference would be one of the filter to itself and keep it alive for good.
    CTestPin(CTestFilter* pFilter, const PinDesc& desc) : m_pFilter(pFilter), m_desc(desc) {}
    ~CTestPin() {
        if (m_pPeer) m_pPeer->Release();
        if (m_pPeerInput) m_pPeerInput->Release();
        if (m_pAlloc) m_pAlloc->Release();
    }

    // The two pin interfaces are separate bases, so each needs its own cast. The seeking branch
    // returns at once because the filter's QueryInterface has already counted the reference;
    // falling through to AddRef would count it twice.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPin)) {
            *ppv = static_cast<IPin*>(this);
        } else if (IsEqualGUID(riid, IID_IMemInputPin) && m_desc.dir == PINDIR_INPUT) {
            *ppv = static_cast<IMemInputPin*>(this);
        } else if (IsEqualGUID(riid, IID_IMediaSeeking) && m_desc.dir == PINDIR_OUTPUT) {
            // Seeking asked of an output pin goes to its filter, as pass-through code expects.
            return m_pFilter->QueryInterface(riid, ppv);
        } else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // A reference to a pin is a reference to its filter. Two connected pins therefore keep each
    // other's filters alive, and neither filter can go away until a Disconnect breaks the circle.
    ULONG STDMETHODCALLTYPE AddRef() override { return m_pFilter->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_pFilter->Release(); }

    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin* pReceive, const AM_MEDIA_TYPE* pmt) override {
        // The lock stays held while the peer is called, and it is not recursive. The peer's
        // ReceiveConnection may ask this pin for its direction or its info, which take no lock,
        // but not for ConnectedTo or ConnectionMediaType.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pPeer) return VFW_E_ALREADY_CONNECTED;
        std::vector<AM_MEDIA_TYPE> tries;
        // A type with a major type is the only one tried. Without one, the pin's own types are
        // offered in the order of its description.
        if (pmt && !IsEqualGUID(pmt->majortype, GUID_NULL))
            tries.push_back(*pmt);
        else
            for (const RegMediaType& t : m_desc.types) tries.push_back(MakeType(t));
        for (const AM_MEDIA_TYPE& mt : tries) {
            // Only S_OK counts as acceptance. If the description lists A and then B and the peer
            // takes just B, the first round is refused and the second connects with m_mt set to B.
            if (pReceive->ReceiveConnection(this, &mt) == S_OK) {
                m_pPeer = pReceive;
                m_pPeer->AddRef();
                m_mt = mt;
                // Stays null when the peer has no IMemInputPin. The pin is then connected but
                // carries no samples, as StreamLoop and OnReceive skip an output without a peer
                // input.
                pReceive->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pPeerInput));
                NegotiateAllocator();
                return S_OK;
            }
        }
        return VFW_E_NO_ACCEPTABLE_TYPES;
    }
    // Called by the connecting pin from its Connect. Every check comes before the first change, so
    // a refusal leaves this pin unconnected and ready for the next type.
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_desc.dir != PINDIR_INPUT) return E_UNEXPECTED;
        if (m_pPeer) return VFW_E_ALREADY_CONNECTED;
        if (!Accepts(*pmt)) return VFW_E_TYPE_NOT_ACCEPTED;
        m_pPeer = pConnector;
        m_pPeer->AddRef();
        m_mt = *pmt;
        return S_OK;
    }
    // Clears only this end of the connection; the peer keeps its reference until its own
    // Disconnect. A pin that is not connected answers S_FALSE, so a repeated call does no harm.
    HRESULT STDMETHODCALLTYPE Disconnect() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pPeer) return S_FALSE;
        m_pPeer->Release();
        m_pPeer = nullptr;
        if (m_pPeerInput) {
            m_pPeerInput->Release();
            m_pPeerInput = nullptr;
        }
        if (m_pAlloc) {
            m_pAlloc->Release();
            m_pAlloc = nullptr;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pp) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        *pp = m_pPeer;
        if (!m_pPeer) return VFW_E_NOT_CONNECTED;
        m_pPeer->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* pmt) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pPeer) {
            *pmt = AM_MEDIA_TYPE{};
            return VFW_E_NOT_CONNECTED;
        }
        *pmt = m_mt;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* pInfo) override {
        pInfo->pFilter = m_pFilter;
        // The caller gets a counted filter pointer and must release it, as UpstreamSeeking does.
        m_pFilter->AddRef();
        pInfo->dir = m_desc.dir;
        // One place is kept for the terminator, so a name of MAX_PIN_NAME characters or more is
        // cut to MAX_PIN_NAME - 1.
        size_t n = std::min<size_t>(m_desc.name.size(), MAX_PIN_NAME - 1);
        memcpy(pInfo->achName, m_desc.name.data(), n * sizeof(WCHAR));
        pInfo->achName[n] = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* pDir) override {
        *pDir = m_desc.dir;
        return S_OK;
    }
    // The id is the pin's name, the same string that FindPin compares. It is task memory for the
    // caller to free; the name "Out" takes 4 characters with its terminator.
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* pId) override {
        size_t cb = (m_desc.name.size() + 1) * sizeof(WCHAR);
        *pId = static_cast<LPWSTR>(CoTaskMemAlloc(cb));
        memcpy(*pId, m_desc.name.c_str(), cb);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* pmt) override {
        return Accepts(*pmt) ? S_OK : S_FALSE;
    }
    // An input pin lists no types although it has some: they serve only to judge what a connecting
    // pin proposes.
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** pp) override {
        *pp = new CTestEnumTypes(m_desc.dir == PINDIR_OUTPUT ? m_desc.types : std::vector<RegMediaType>());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return m_pFilter->OnEndOfStream(this); }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return m_pFilter->OnBeginFlush(this); }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return m_pFilter->OnEndFlush(this); }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override {
        return m_pFilter->OnNewSegment(this, tStart, tStop, dRate);
    }

    // IMemInputPin
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** pp) override {
        *pp = nullptr;
        // Between two test pins this answer makes NegotiateAllocator give up, m_pAlloc stays null
        // and the source sends CTestSample objects instead.
        return VFW_E_NO_ALLOCATOR;
    }
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* pSample) override {
        return m_pFilter->OnReceive(this, pSample);
    }
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** pp, LONG n, LONG* pDone) override {
        HRESULT hr = S_OK;
        LONG i = 0;
        for (; i < n && hr == S_OK; ++i) hr = Receive(pp[i]);
        *pDone = i;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_OK; }

    // For the filter.
    PIN_DIRECTION Dir() const { return m_desc.dir; }
    const PinDesc& Desc() const { return m_desc; }
    // The reference is added under the lock, so a Disconnect on another thread cannot release the
    // peer between the read and the AddRef. The caller releases it; NULL means not connected.
    IPin* Peer() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pPeer) m_pPeer->AddRef();
        return m_pPeer;
    }
    IMemInputPin* PeerInput() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pPeerInput) m_pPeerInput->AddRef();
        return m_pPeerInput;
    }

    // The downstream pin's allocator, if it offers one (kit pins do); NULL:
    // the source sends its own samples.
    IMemAllocator* Allocator() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pAlloc) m_pAlloc->AddRef();
        return m_pAlloc;
    }

  private:
    // Runs inside Connect with m_mutex already held, so it must not lock again. Without an agreed
    // allocator the connection still stands.
    void NegotiateAllocator() {
        IMemAllocator* pAlloc = nullptr;
        if (!m_pPeerInput || FAILED(m_pPeerInput->GetAllocator(&pAlloc)) || !pAlloc) return;
        // Asks for 4 buffers of 64 bytes with alignment 1 and no prefix, more than the 4 data
        // bytes that StreamLoop declares for a sample.
        ALLOCATOR_PROPERTIES req{4, 64, 1, 0}, actual{};
        if (SUCCEEDED(pAlloc->SetProperties(&req, &actual)) &&
            SUCCEEDED(m_pPeerInput->NotifyAllocator(pAlloc, FALSE)))
            m_pAlloc = pAlloc;
        else
            pAlloc->Release();
    }

    // One matching entry is enough. A pin described without types accepts nothing, since the loop
    // then has nothing to compare.
    bool Accepts(const AM_MEDIA_TYPE& mt) const {
        for (const RegMediaType& t : m_desc.types)
            if (Matches(t, mt)) return true;
        return false;
    }

    CTestFilter* m_pFilter;
    PinDesc m_desc;
    std::mutex m_mutex;
    IPin* m_pPeer = nullptr;
    IMemInputPin* m_pPeerInput = nullptr;
    IMemAllocator* m_pAlloc = nullptr;
    AM_MEDIA_TYPE m_mt{};
};

namespace {

class CTestEnumPins final : public CSingleInterface<IEnumPins, &IID_IEnumPins> {
  public:
    CTestEnumPins(CTestFilter* pFilter, std::vector<IPin*> pins, size_t pos = 0)
        : m_pFilter(pFilter), m_pins(std::move(pins)), m_pos(pos) {
        // The list holds plain pin pointers, and this reference to the filter is what keeps them
        // valid while the enumerator lives.
        m_pFilter->AddRef();
    }
    ~CTestEnumPins() { m_pFilter->Release(); }
    HRESULT STDMETHODCALLTYPE Next(ULONG c, IPin** pp, ULONG* pcFetched) override {
        ULONG n = 0;
        while (n < c && m_pos < m_pins.size()) {
            pp[n] = m_pins[m_pos++];
            pp[n++]->AddRef();
        }
        if (pcFetched) *pcFetched = n;
        return n == c ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG c) override {
        m_pos += c;
        return m_pos <= m_pins.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        m_pos = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumPins** pp) override {
        *pp = new CTestEnumPins(m_pFilter, m_pins, m_pos);
        return S_OK;
    }

  private:
    CTestFilter* m_pFilter;
    std::vector<IPin*> m_pins;
    size_t m_pos;
};

}  // namespace

// ---------------------------------------------------------------------------
// CTestFilter

CTestFilter::CTestFilter(const FilterDesc& desc) : m_desc(desc) {
    for (const PinDesc& p : desc.pins) m_pins.push_back(new CTestPin(this, p));
    // An auto-reset event, initially not set: a single SetEvent lets one clock wait through, and a
    // set that nobody waits for stays until ResetEvent.
    m_hClockEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ++g_cLiveFilters;
}

CTestFilter::~CTestFilter() {
    // The thread must be joined first: it uses the pins, and destroying a std::thread that is
    // still joinable ends the process. The pins are deleted directly, as their Release would only
    // count on the filter.
    StopStreaming();
    for (CTestPin* p : m_pins) delete p;
    if (m_pClock) m_pClock->Release();
    CloseHandle(m_hClockEvent);
    --g_cLiveFilters;
}

HRESULT STDMETHODCALLTYPE CTestFilter::QueryInterface(REFIID riid, void** ppv) {
    // IPersist, IMediaFilter and IBaseFilter form one line of inheritance, so a single pointer
    // serves all of them. Only a source answers to IFileSourceFilter, while seeking is offered by
    // all kinds and passed upstream where needed.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IBaseFilter) ||
        IsEqualGUID(riid, IID_IMediaFilter) || IsEqualGUID(riid, IID_IPersist)) {
        *ppv = static_cast<IBaseFilter*>(this);
    } else if (IsEqualGUID(riid, IID_IFileSourceFilter) && m_desc.kind == Kind::Source) {
        *ppv = static_cast<IFileSourceFilter*>(this);
    } else if (IsEqualGUID(riid, IID_IMediaSeeking)) {
        *ppv = static_cast<IMediaSeeking*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE CTestFilter::AddRef() { return ++m_cRef; }

ULONG STDMETHODCALLTYPE CTestFilter::Release() {
    LONG c = --m_cRef;
    if (c == 0) delete this;
    return c;
}

HRESULT STDMETHODCALLTYPE CTestFilter::GetClassID(CLSID* p) {
    *p = m_desc.clsid;
    return S_OK;
}

// The index counts pins in the order of the description and is not checked, so it must be below
// the number of pins.
IPin* CTestFilter::PinI(size_t i) { return static_cast<IPin*>(m_pins[i]); }

// Outside a graph the sink is null and the event is dropped. Callers release m_mutex first, so a
// graph that calls back into the filter from Notify does not deadlock.
void CTestFilter::NotifyGraph(LONG code, LONG_PTR p1, LONG_PTR p2) {
    if (m_pSink) m_pSink->Notify(code, p1, p2);
}

// An entry is the first field of the class id plus a letter for the call. Filters that share a log
// append under its mutex, so the entries show the order of calls across the filters.
void CTestFilter::Log(char op) {
    if (!m_desc.pLog) return;
    std::lock_guard<std::mutex> lock(m_desc.pLog->mutex);
    m_desc.pLog->calls.emplace_back(m_desc.clsid.Data1, op);
}

// The state changes before the wake-ups, so a Receive that wakes up sees State_Stopped and
// returns. The thread is joined last and without m_mutex. In a source this join waits for the
// current Receive downstream, so a renderer holding it must have been stopped before.
HRESULT STDMETHODCALLTYPE CTestFilter::Stop() {
    Log('S');
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_state = State_Stopped;
        m_bHaveSample = false;
        m_bEosPending = false;
        m_cv.notify_all();
    }
    SetEvent(m_hClockEvent);  // leaves a clock wait
    if (m_desc.kind == Kind::Source) StopStreaming();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestFilter::Pause() {
    Log('P');
    FILTER_STATE old;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        old = m_state.load();
        m_state = State_Paused;
        m_cv.notify_all();
    }
    // Only the step out of State_Stopped starts the thread. Doing so when pausing from running
    // would begin the stream again at m_rtPosition. The lock is released by now because
    // StartStreaming takes it itself.
    if (old == State_Stopped && m_desc.kind == Kind::Source) StartStreaming();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestFilter::Run(REFERENCE_TIME tStart) {
    Log('R');
    // A direct run from stopped goes through Pause so that a source starts its thread. The log
    // then shows 'R' followed by 'P'.
    if (m_state.load() == State_Stopped) Pause();
    bool bPostComplete;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tStart = tStart;
        m_state = State_Running;
        // The pending end is taken and cleared under the lock, so an end seen while paused is
        // posted by one Run only.
        bPostComplete = m_bEosPending;
        m_bEosPending = false;
        m_cv.notify_all();
    }
    if (bPostComplete) {
        ++m_cCompletes;
        NotifyGraph(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestFilter::GetState(DWORD dwTimeout, FILTER_STATE* pState) {
    std::unique_lock<std::mutex> lock(m_mutex);
    *pState = m_state.load();
    // Other kinds are never in transition. For a paused renderer the wait gives up the lock, which
    // lets OnReceive and OnEndOfStream get in and report the cue.
    if (m_desc.kind != Kind::Renderer || *pState != State_Paused) return S_OK;
    // A paused renderer has cued once it holds a sample or saw the end.
    auto cued = [&] { return m_bHaveSample || m_bEosPending || m_state.load() != State_Paused; };
    // INFINITE needs its own branch: taken as a number of milliseconds it would be a limit of
    // about 49.7 days. A timeout of 0 reports the present state at once.
    if (dwTimeout == INFINITE)
        m_cv.wait(lock, cued);
    else
        m_cv.wait_for(lock, std::chrono::milliseconds(dwTimeout), cued);
    return cued() ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

HRESULT STDMETHODCALLTYPE CTestFilter::SetSyncSource(IReferenceClock* pClock) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The new clock is counted before the old one is released, so setting the same clock again
    // cannot destroy it in between. NULL just removes the clock.
    if (pClock) pClock->AddRef();
    if (m_pClock) m_pClock->Release();
    m_pClock = pClock;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestFilter::GetSyncSource(IReferenceClock** pp) {
    std::lock_guard<std::mutex> lock(m_mutex);
    *pp = m_pClock;
    if (m_pClock) m_pClock->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestFilter::EnumPins(IEnumPins** pp) {
    std::vector<IPin*> pins;
    for (CTestPin* p : m_pins) pins.push_back(static_cast<IPin*>(p));
    *pp = new CTestEnumPins(this, pins);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestFilter::FindPin(LPCWSTR Id, IPin** pp) {
    for (CTestPin* p : m_pins) {
        if (p->Desc().name == Id) {
            *pp = static_cast<IPin*>(p);
            (*pp)->AddRef();
            return S_OK;
        }
    }
    *pp = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE CTestFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cut like the pin name: at most MAX_FILTER_NAME - 1 characters and the terminator.
    size_t n = std::min<size_t>(m_name.size(), MAX_FILTER_NAME - 1);
    memcpy(pInfo->achName, m_name.data(), n * sizeof(WCHAR));
    pInfo->achName[n] = 0;
    pInfo->pGraph = m_pGraph;
    if (m_pGraph) m_pGraph->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The graph holds its filters, so a counted reference back would keep both alive. Leaving the
    // graph passes NULL, which clears the graph pointer and the sink together.
    m_pGraph = pGraph;
    m_pSink = nullptr;
    m_name = pName ? pName : u"";
    if (pGraph && SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&m_pSink))))
        m_pSink->Release();  // kept without a reference, like the graph
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

std::u16string CTestFilter::JoinedName() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_name;
}

bool CTestFilter::InGraph() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pGraph != nullptr;
}

// Accepts whatever file name it gets and opens nothing: the stream is defined by the sample count
// and duration of the description.
HRESULT STDMETHODCALLTYPE CTestFilter::Load(LPCOLESTR, const AM_MEDIA_TYPE*) { return S_OK; }

HRESULT STDMETHODCALLTYPE CTestFilter::GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) { return E_NOTIMPL; }

// ---------------------------------------------------------------------------
// Streaming

void CTestFilter::StartStreaming() {
    // Must come first: assigning to a std::thread that is still joinable ends the process. It also
    // sets m_bStopThread, so the flag can be cleared only afterwards and before the new thread
    // starts.
    StopStreaming();
    m_bStopThread = false;
    REFERENCE_TIME rtStart;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The thread gets its own copy of the start. Stop does not change m_rtPosition, so a
        // stopped source starts again from the last seek, not from where it was stopped.
        rtStart = m_rtPosition;
    }
    m_thread = std::thread(&CTestFilter::StreamLoop, this, rtStart);
}

void CTestFilter::StopStreaming() {
    // StreamLoop reads the flag only between samples, so the join lasts until the current Receive
    // returns. It must not be called on the streaming thread, which cannot join itself. Without a
    // thread it does nothing more than set the flag.
    m_bStopThread = true;
    if (m_thread.joinable()) m_thread.join();
}

void CTestFilter::StreamLoop(REFERENCE_TIME rtStart) {
    std::vector<IMemInputPin*> inputs;
    std::vector<IPin*> peers;
    std::vector<IMemAllocator*> allocs;
    for (CTestPin* p : m_pins) {
        if (p->Dir() != PINDIR_OUTPUT) continue;
        IPin* pPeer = p->Peer();
        IMemInputPin* pInput = p->PeerInput();
        // The three lists run in parallel: index k names the same connection in each, which is why
        // a missing allocator is stored as null. Committing comes before the first GetBuffer,
        // which fails on an allocator that is not committed.
        if (pPeer && pInput) {
            peers.push_back(pPeer);
            inputs.push_back(pInput);
            IMemAllocator* pAlloc = p->Allocator();
            if (pAlloc) pAlloc->Commit();
            allocs.push_back(pAlloc);
        } else {
            if (pPeer) pPeer->Release();
            if (pInput) pInput->Release();
        }
    }
    REFERENCE_TIME rtEnd = m_desc.cSamples * m_desc.rtSampleDuration;
    for (IPin* p : peers) p->NewSegment(rtStart, rtEnd, 1.0);
    bool bFailed = false;
    // Rounds down to the sample that contains the start, so the duration must not be zero. With a
    // duration of 400000, a start of 1200000 gives sample 3 stamped 0, while 1000000 gives sample
    // 2 at media time 800000, stamped -200000. A start at the very end sends no samples, only the
    // end of the stream.
    int first = static_cast<int>(rtStart / m_desc.rtSampleDuration);
    for (int i = first; i < m_desc.cSamples && !m_bStopThread && !bFailed; ++i) {
        REFERENCE_TIME rtMedia = i * m_desc.rtSampleDuration;
        // Stamps count from the start of the segment.
        REFERENCE_TIME rtStamp = rtMedia - rtStart;
        // One thread serves the outputs in turn, so a Receive held in one branch also holds back
        // the others.
        for (size_t k = 0; k < inputs.size() && !bFailed; ++k) {
            IMediaSample* pSample = nullptr;
            REFERENCE_TIME rtStop = rtStamp + m_desc.rtSampleDuration;
            REFERENCE_TIME rtMediaStop = rtMedia + m_desc.rtSampleDuration;
            if (allocs[k]) {
                if (FAILED(allocs[k]->GetBuffer(&pSample, nullptr, nullptr, 0))) {
                    bFailed = true;
                    break;
                }
                pSample->SetTime(&rtStamp, &rtStop);
                pSample->SetMediaTime(&rtMedia, &rtMediaStop);
                pSample->SetDiscontinuity(i == first);
                pSample->SetSyncPoint(TRUE);
                pSample->SetActualDataLength(4);
            } else {
                pSample = new CTestSample(rtStamp, rtStop, rtMedia, i == first);
            }
            HRESULT hr = inputs[k]->Receive(pSample);
            // Matches the one reference from GetBuffer or new: the buffer goes back to its
            // allocator or the test sample is deleted, unless the receiver kept a reference.
            pSample->Release();
            // S_FALSE counts as well: a flushing renderer returns it to end the stream. Neither
            // this nor a stop sends EndOfStream, so a stream cut short does not look complete.
            if (hr != S_OK) bFailed = true;
        }
    }
    if (!m_bStopThread && !bFailed) {
        for (IPin* p : peers) p->EndOfStream();
    }
    for (IPin* p : peers) p->Release();
    for (IMemInputPin* p : inputs) p->Release();
    for (IMemAllocator* p : allocs) {
        if (p) {
            // Pairs with the Commit above and runs on each way out of the loop, so the allocator
            // is not left committed after the thread ends.
            p->Decommit();
            p->Release();
        }
    }
}

HRESULT CTestFilter::OnReceive(CTestPin*, IMediaSample* pSample) {
    if (m_desc.kind == Kind::Transform) {
        for (CTestPin* p : m_pins) {
            if (p->Dir() != PINDIR_OUTPUT) continue;
            IMemInputPin* pInput = p->PeerInput();
            if (!pInput) continue;
            // The same sample goes on, uncopied, on the caller's thread and with no lock of this
            // filter held. The first answer other than S_OK goes straight back to the source and
            // the remaining outputs get nothing.
            HRESULT hr = pInput->Receive(pSample);
            pInput->Release();
            if (hr != S_OK) return hr;
        }
        return S_OK;
    }
    // Renderer.
    REFERENCE_TIME rtStamp, rtStop, rtMedia, rtMediaStop;
    pSample->GetTime(&rtStamp, &rtStop);
    pSample->GetMediaTime(&rtMedia, &rtMediaStop);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_state.load() == State_Stopped) return VFW_E_WRONG_STATE;
    if (m_bFlushing) return S_FALSE;
    // Paused: hold the sample until running, flushed or stopped.
    m_bHaveSample = true;
    m_cv.notify_all();
    // The wait gives up m_mutex, so Run, Stop and the flush calls can change the state and wake
    // it. Holding the source's thread here is what keeps a paused graph at its first sample.
    m_cv.wait(lock, [&] { return m_state.load() != State_Paused || m_bFlushing; });
    if (m_state.load() != State_Running || m_bFlushing) {
        m_bHaveSample = false;
        return m_bFlushing ? S_FALSE : VFW_E_WRONG_STATE;
    }
    IReferenceClock* pClock = m_pClock;
    if (pClock && m_desc.bUseClock) {
        // The lock is dropped during the clock wait, and SetSyncSource could release the clock
        // meanwhile, so this call holds a reference of its own. Without bUseClock the clock is
        // read only under the lock and needs none.
        pClock->AddRef();
        DWORD_PTR dwCookie = 0;
        REFERENCE_TIME tStart = m_tStart.load();
        // Clears a set left by an earlier Stop or flush. It happens under the lock, after the
        // state check, so a Stop or flush that follows sets the event after this reset and its
        // wake-up is not lost.
        ResetEvent(m_hClockEvent);
        // The clock signals at tStart + rtStamp: a run started at 50000000 with a stamp of 400000
        // is due at 50400000.
        HRESULT hr = pClock->AdviseTime(tStart, rtStamp, reinterpret_cast<HEVENT>(m_hClockEvent), &dwCookie);
        lock.unlock();
        if (SUCCEEDED(hr)) {
            // The wait ends on the due time, on Stop or on a flush, and after 5 seconds at the
            // latest, whatever the clock does.
            WaitForSingleObject(m_hClockEvent, 5000);
            pClock->Unadvise(dwCookie);
        }
        lock.lock();
        if (m_state.load() != State_Running || m_bFlushing) {
            pClock->Release();
            m_bHaveSample = false;
            return S_FALSE;
        }
    }
    REFERENCE_TIME rtStream = 0;
    if (pClock) {
        REFERENCE_TIME rtNow = 0;
        pClock->GetTime(&rtNow);
        // The stream time at which the sample was really rendered, to compare with its stamp: a
        // clock at 50400100 and a start of 50000000 give 400100. Without a clock it stays 0.
        rtStream = rtNow - m_tStart.load();
        if (m_desc.bUseClock) pClock->Release();
    }
    m_rendered.push_back(RenderedSample{rtStamp, rtMedia, rtStream, pSample->IsDiscontinuity() == S_OK});
    // From here on GetCurrentPosition answers with this sample's media time. The notification
    // below also wakes WaitRendered, whose count has just grown.
    m_bHaveMedia = true;
    m_rtLastMedia = rtMedia;
    m_bHaveSample = false;
    m_cv.notify_all();
    return S_OK;
}

HRESULT CTestFilter::OnEndOfStream(CTestPin*) {
    if (m_desc.kind == Kind::Transform) {
        for (CTestPin* p : m_pins) {
            if (p->Dir() != PINDIR_OUTPUT) continue;
            // The lock inside Peer is released before the call, so the end can run through the
            // whole chain below without a pin lock held here.
            IPin* pPeer = p->Peer();
            if (pPeer) {
                pPeer->EndOfStream();
                pPeer->Release();
            }
        }
        return S_OK;
    }
    bool bPost = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An end that arrives during a flush or after a stop belongs to data already thrown away,
        // so it must not lead to an EC_COMPLETE.
        if (m_bFlushing || m_state.load() == State_Stopped) return S_FALSE;
        if (m_state.load() == State_Running)
            bPost = true;
        else
            m_bEosPending = true;  // posted at the next Run
        m_cv.notify_all();
    }
    if (bPost) {
        // Counted and posted after the lock is gone, for the same reason as in Run.
        ++m_cCompletes;
        NotifyGraph(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
    }
    return S_OK;
}

HRESULT CTestFilter::OnBeginFlush(CTestPin*) {
    if (m_desc.kind == Kind::Transform) {
        for (CTestPin* p : m_pins) {
            IPin* pPeer = p->Dir() == PINDIR_OUTPUT ? p->Peer() : nullptr;
            if (pPeer) {
                pPeer->BeginFlush();
                pPeer->Release();
            }
        }
        return S_OK;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag makes a held Receive return S_FALSE and refuses new samples until EndFlush. Both
    // kinds of wait have to be woken, the condition variable for a paused renderer and the event
    // for a clock wait, or the source could not join its thread.
    m_bFlushing = true;
    m_bEosPending = false;
    m_bHaveSample = false;
    m_cv.notify_all();
    SetEvent(m_hClockEvent);
    return S_OK;
}

HRESULT CTestFilter::OnEndFlush(CTestPin*) {
    if (m_desc.kind == Kind::Transform) {
        for (CTestPin* p : m_pins) {
            IPin* pPeer = p->Dir() == PINDIR_OUTPUT ? p->Peer() : nullptr;
            if (pPeer) {
                pPeer->EndFlush();
                pPeer->Release();
            }
        }
        return S_OK;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Receive accepts samples again from here, so the source calls this only after its old thread
    // is gone.
    m_bFlushing = false;
    m_bHaveMedia = false;  // the position follows the new data from here
    return S_OK;
}

HRESULT CTestFilter::OnNewSegment(CTestPin*, REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    if (m_desc.kind == Kind::Transform) {
        for (CTestPin* p : m_pins) {
            IPin* pPeer = p->Dir() == PINDIR_OUTPUT ? p->Peer() : nullptr;
            if (pPeer) {
                pPeer->NewSegment(tStart, tStop, dRate);
                pPeer->Release();
            }
        }
        return S_OK;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rtSegmentStart = tStart;
    return S_OK;
}

std::vector<RenderedSample> CTestFilter::Rendered() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rendered;
}

bool CTestFilter::WaitRendered(size_t n, DWORD msTimeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The count is tested before waiting, so n = 0 or enough samples return true at once; false
    // means the time ran out. Stop and a flush leave the list as it is, so samples from before a
    // seek count too.
    return m_cv.wait_for(lock, std::chrono::milliseconds(msTimeout), [&] { return m_rendered.size() >= n; });
}

// ---------------------------------------------------------------------------
// IMediaSeeking

namespace {

// The IMediaSeeking of the filter upstream of the first input pin.
IMediaSeeking* UpstreamSeeking(CTestFilter* pFilter) {
    IPin* pIn = nullptr;
    IEnumPins* pEnum = nullptr;
    pFilter->EnumPins(&pEnum);
    IPin* pPin = nullptr;
    // The loop goes on after the first input is found, so the references of the other pins are
    // released as well.
    while (pEnum->Next(1, &pPin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pPin->QueryDirection(&d);
        if (d == PINDIR_INPUT && !pIn)
            pIn = pPin;
        else
            pPin->Release();
    }
    pEnum->Release();
    if (!pIn) return nullptr;
    IPin* pPeer = nullptr;
    pIn->ConnectedTo(&pPeer);
    pIn->Release();
    if (!pPeer) return nullptr;
    // The question goes to the filter that owns the peer pin, not to the pin itself. The result is
    // counted for the caller, and NULL if the input is missing or unconnected or the filter has no
    // seeking.
    PIN_INFO info;
    pPeer->QueryPinInfo(&info);
    pPeer->Release();
    IMediaSeeking* pSeeking = nullptr;
    info.pFilter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking));
    info.pFilter->Release();
    return pSeeking;
}

// Moves a seeking call one filter upstream. A test filter there that is not a source does the
// same, so a renderer's question passes through the transforms to the source. With nothing
// upstream the answer is E_NOTIMPL.
template <class Fn>
HRESULT Upstream(CTestFilter* pFilter, Fn&& fn) {
    IMediaSeeking* p = UpstreamSeeking(pFilter);
    if (!p) return E_NOTIMPL;
    HRESULT hr = fn(p);
    p->Release();
    return hr;
}

// Getting the current position is left out on purpose of agreement with GetCurrentPosition, which
// a source answers with E_NOTIMPL.
const DWORD kSourceCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                          AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetStopPos;

}  // namespace

HRESULT STDMETHODCALLTYPE CTestFilter::GetCapabilities(DWORD* p) {
    if (m_desc.kind == Kind::Source) {
        *p = kSourceCaps;
        return S_OK;
    }
    return Upstream(this, [&](IMediaSeeking* s) { return s->GetCapabilities(p); });
}

HRESULT STDMETHODCALLTYPE CTestFilter::CheckCapabilities(DWORD*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE CTestFilter::IsFormatSupported(const GUID* p) {
    return IsEqualGUID(*p, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE CTestFilter::QueryPreferredFormat(GUID* p) {
    *p = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestFilter::GetTimeFormat(GUID* p) {
    *p = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestFilter::IsUsingTimeFormat(const GUID* p) { return IsFormatSupported(p); }

HRESULT STDMETHODCALLTYPE CTestFilter::SetTimeFormat(const GUID* p) {
    return IsEqualGUID(*p, TIME_FORMAT_MEDIA_TIME) ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE CTestFilter::GetDuration(LONGLONG* p) {
    if (m_desc.kind == Kind::Source) {
        *p = m_desc.cSamples * m_desc.rtSampleDuration;
        return S_OK;
    }
    return Upstream(this, [&](IMediaSeeking* s) { return s->GetDuration(p); });
}

// The stop is the end of the stream, as a source's SetPositions does not use the stop it is given.
HRESULT STDMETHODCALLTYPE CTestFilter::GetStopPosition(LONGLONG* p) { return GetDuration(p); }

HRESULT STDMETHODCALLTYPE CTestFilter::GetCurrentPosition(LONGLONG* p) {
    if (m_desc.kind == Kind::Renderer) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A renderer that has no sample yet, or none since the last flush, asks upstream instead.
        // If the calls end at a test source, the position is E_NOTIMPL until the next sample is
        // rendered. The lock is released before going upstream.
        if (m_bHaveMedia) {
            *p = m_rtLastMedia;
            return S_OK;
        }
    }
    if (m_desc.kind == Kind::Source) return E_NOTIMPL;
    return Upstream(this, [&](IMediaSeeking* s) { return s->GetCurrentPosition(p); });
}

HRESULT STDMETHODCALLTYPE CTestFilter::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) {
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE CTestFilter::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                                    DWORD dwStopFlags) {
    if (m_desc.kind != Kind::Source)
        return Upstream(this, [&](IMediaSeeking* s) {
            return s->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
        });
    // Without a new current position nothing is flushed and pCurrent is not read.
    if ((dwCurrentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_NoPositioning) return S_OK;
    // Flush downstream, restart the streaming thread at the new position.
    bool bStreaming = m_thread.joinable();
    std::vector<IPin*> peers;
    for (CTestPin* p : m_pins) {
        IPin* pPeer = p->Dir() == PINDIR_OUTPUT ? p->Peer() : nullptr;
        if (pPeer) peers.push_back(pPeer);
    }
    // The order matters: BeginFlush frees a thread held in a renderer, the join waits for it to
    // finish, and only then does EndFlush open the renderer again. Ending the flush earlier would
    // let old samples in, and joining first could wait forever. A thread that has sent its last
    // sample is still joinable, so a seek after the end flushes too.
    if (bStreaming) {
        for (IPin* p : peers) p->BeginFlush();
        StopStreaming();
        for (IPin* p : peers) p->EndFlush();
    }
    for (IPin* p : peers) p->Release();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_rtPosition = *pCurrent;
    }
    // A stopped source only remembers the position, and its next Pause starts there. A paused or
    // running one starts a new thread at once.
    if (m_state.load() != State_Stopped) StartStreaming();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestFilter::GetPositions(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE CTestFilter::GetAvailable(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE CTestFilter::SetRate(double) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE CTestFilter::GetRate(double* p) {
    *p = 1.0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CTestFilter::GetPreroll(LONGLONG* p) {
    *p = 0;
    return S_OK;
}

pomrel::FilterRegistration Registration(const FilterDesc& desc, const std::u16string& name, DWORD dwMerit) {
    pomrel::FilterRegistration r;
    r.clsid = desc.clsid;
    r.name = name;
    r.dwMerit = dwMerit;
    r.bSource = desc.kind == Kind::Source;
    for (const PinDesc& p : desc.pins) {
        // The types of all pins end up in two flat lists, one per direction, in the order of the
        // description; which pin a type came from is not kept.
        for (const RegMediaType& t : p.types)
            (p.dir == PINDIR_INPUT ? r.inputTypes : r.outputTypes).push_back(t);
    }
    // The description is captured by value, so the factory stays usable after the caller's copy is
    // gone. Each call makes a new filter, and filters from one registration write to the same
    // pLog.
    r.factory = [desc](IBaseFilter** pp) {
        *pp = new CTestFilter(desc);
        return S_OK;
    };
    return r;
}

}  // namespace dshowtest
