// Small filters written directly on the DirectShow interfaces for the graph
// manager's tests: a file source with a streaming thread and seeking, a
// pass-through transform and a renderer that holds one sample while paused,
// schedules by the clock while running and posts EC_COMPLETE.
//
// They do not use the base-class kit on purpose: the manager is tested on its
// own, against filters whose behaviour each test can read in one place.
#pragma once

#include <dshow.h>
#include <pomrel_filter_registry.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dshowtest {

using pomrel::RegMediaType;

enum class Kind { Source, Transform, Renderer };

struct PinDesc {
    std::u16string name;
    PIN_DIRECTION dir;
    std::vector<RegMediaType> types;  // offered (output) or accepted (input); GUID_NULL: any
};

// State calls as filters receive them: (class ID's first field, 'S'top, 'P'ause, 'R'un).
struct StateLog {
    std::mutex mutex;
    std::vector<std::pair<DWORD, char>> calls;
};

struct FilterDesc {
    Kind kind = Kind::Transform;
    CLSID clsid{};
    std::vector<PinDesc> pins;
    // Source: samples per output pin and their spacing.
    int cSamples = 25;
    REFERENCE_TIME rtSampleDuration = 400000;  // 40 ms
    // Renderer: wait for the clock before rendering each sample.
    bool bUseClock = true;
    std::shared_ptr<StateLog> pLog;  // optional
};

// Test filters alive in the process (each filter counts itself).
int LiveTestFilters();

struct RenderedSample {
    REFERENCE_TIME rtStamp;       // the sample's time stamp
    REFERENCE_TIME rtMedia;       // its media time (position in the file)
    REFERENCE_TIME rtStreamTime;  // the renderer's stream time when it was rendered
    bool bDiscontinuity;
};

class CTestPin;

class CTestFilter final : public IBaseFilter, public IFileSourceFilter, public IMediaSeeking {
  public:
    explicit CTestFilter(const FilterDesc& desc);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IPersist, IMediaFilter, IBaseFilter
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* pClock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR Id, IPin** ppPin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* pInfo) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // IFileSourceFilter
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    // IMediaSeeking: the source seeks; the others pass calls upstream; the
    // renderer answers the current position from the data it rendered.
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
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                           DWORD dwStopFlags) override;
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    HRESULT STDMETHODCALLTYPE SetRate(double dRate) override;
    HRESULT STDMETHODCALLTYPE GetRate(double* pdRate) override;
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* pllPreroll) override;

    // Streaming calls from the pins.
    HRESULT OnReceive(CTestPin* pPin, IMediaSample* pSample);
    HRESULT OnEndOfStream(CTestPin* pPin);
    HRESULT OnBeginFlush(CTestPin* pPin);
    HRESULT OnEndFlush(CTestPin* pPin);
    HRESULT OnNewSegment(CTestPin* pPin, REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // Test access.
    CTestPin* Pin(size_t i) { return m_pins[i]; }
    IPin* PinI(size_t i);
    std::vector<RenderedSample> Rendered();
    int CompletesPosted() const { return m_cCompletes.load(); }
    std::u16string JoinedName();
    bool InGraph();
    REFERENCE_TIME LastRunStart() const { return m_tStart.load(); }
    FILTER_STATE StateNow() const { return m_state.load(); }
    // Waits (bounded) until the renderer has rendered n samples.
    bool WaitRendered(size_t n, DWORD msTimeout);
    void NotifyGraph(LONG code, LONG_PTR p1, LONG_PTR p2);

  private:
    ~CTestFilter();
    void StartStreaming();
    void StopStreaming();
    void StreamLoop(REFERENCE_TIME rtStart);
    void Log(char op);

    FilterDesc m_desc;
    std::atomic<LONG> m_cRef{1};
    std::vector<CTestPin*> m_pins;
    std::atomic<FILTER_STATE> m_state{State_Stopped};
    std::atomic<REFERENCE_TIME> m_tStart{0};
    IReferenceClock* m_pClock = nullptr;
    IFilterGraph* m_pGraph = nullptr;  // no reference, as JoinFilterGraph requires
    IMediaEventSink* m_pSink = nullptr;
    std::u16string m_name;

    std::mutex m_mutex;  // renderer and source state below
    std::condition_variable m_cv;
    bool m_bFlushing = false;
    bool m_bEosPending = false;
    bool m_bHaveSample = false;  // renderer: holds a sample, pause complete
    bool m_bHaveMedia = false;
    REFERENCE_TIME m_rtLastMedia = 0;
    REFERENCE_TIME m_rtSegmentStart = 0;
    std::vector<RenderedSample> m_rendered;
    std::atomic<int> m_cCompletes{0};
    HANDLE m_hClockEvent = nullptr;

    // Source.
    std::thread m_thread;
    std::atomic<bool> m_bStopThread{false};
    REFERENCE_TIME m_rtPosition = 0;  // where the next run starts
};

// A registry entry whose factory creates a CTestFilter from desc.
pomrel::FilterRegistration Registration(const FilterDesc& desc, const std::u16string& name, DWORD dwMerit);

}  // namespace dshowtest
