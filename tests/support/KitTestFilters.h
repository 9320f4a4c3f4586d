// Filters written on the kit for its tests: a push source of numbered
// pictures, an in-place transform that can hold the streaming thread, a
// renderer that records what it rendered, and doubles for the graph's event
// sink and the reference clock.
#pragma once

#include <kit.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

extern const CLSID CLSID_KitTestSource;
extern const CLSID CLSID_KitTestInPlace;
extern const CLSID CLSID_KitTestRenderer;

// The source's type: 16 x 8 YV12 in a VIDEOINFOHEADER.
void MakePictureType(CMediaType* pmt, LONG width = 16);

class CTestSource;

class CTestSourcePin : public CBaseOutputPin {
  public:
    CTestSourcePin(CTestSource* pFilter, CCritSec* pLock, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
};

class CTestSource : public CBaseFilter {
  public:
    CTestSource();
    ~CTestSource() override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pPin : NULL; }
    CTestSourcePin* Pin() { return m_pPin; }

    // Pushes pictures 0..cFrames-1 (first 4 bytes: the number; stamps 40 ms
    // apart from rtFirst), then end of stream, on a thread of its own.
    void StartPushing(int cFrames, REFERENCE_TIME rtFirst = 0);
    // Joins the thread; the HRESULT that stopped it (S_OK: all sent).
    HRESULT Join();

  private:
    CCritSec m_csFilter;
    CTestSourcePin* m_pPin;
    std::thread m_thread;
    std::atomic<HRESULT> m_hrPush{S_OK};
};

// Adds 1 to the first byte of every sample; with Hold(), waits in Transform
// until released by Release, Stop, Pause or BeginFlush (as a grabber does).
class CTestInPlace : public CTransInPlaceFilter {
  public:
    explicit CTestInPlace(bool bModifiesData = true);
    ~CTestInPlace() override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT Transform(IMediaSample* pSample) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    void Hold(bool bHold);
    // Blocks until the streaming thread waits in Transform.
    void WaitUntilHeld();
    void ReleaseOne() { SetEvent(m_hRelease); }
    int Transformed() const { return m_cTransformed; }

  private:
    HANDLE m_hRelease;
    HANDLE m_hWaiting;
    std::atomic<bool> m_bHold{false};
    std::atomic<bool> m_bFreeRun{false};
    std::atomic<int> m_cTransformed{0};
};

// Records the first 4 bytes of every rendered sample.
class CTestRenderer : public CBaseRenderer {
  public:
    explicit CTestRenderer(bool bDrawNow = false);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pSample) override;
    HRESULT ShouldDrawSampleNow(IMediaSample* pSample, REFERENCE_TIME* ptrStart,
                                REFERENCE_TIME* ptrEnd) override;
    std::vector<int> Rendered();
    UINT EndOfStreamTimer() {
        CAutoLock lock(&m_RendererLock);
        return m_EndOfStreamTimer;
    }

  private:
    bool m_bDrawNow;
    std::mutex m_mutex;
    std::vector<int> m_rendered;
};

// IMediaEventSink and IFilterGraph for JoinFilterGraph: records events.
class CEventSinkDouble : public IMediaEventSink, public IFilterGraph {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;
    // IFilterGraph: only what the kit calls (Reconnect) answers.
    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }

    int Count(LONG code);
    LONG_PTR LastParam2(LONG code);

  private:
    std::mutex m_mutex;
    std::vector<std::pair<LONG, LONG_PTR>> m_events;
};

// A clock that stands at 0 and never fires its advises: every stamped sample
// lies in its future. Remembers the advises it was given.
class CFrozenClock : public IReferenceClock {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;

    std::atomic<int> m_cAdvise{0};
    std::atomic<int> m_cUnadvise{0};
};
