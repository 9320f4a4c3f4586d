// CBaseRenderer: a filter with one input pin that renders samples at their
// presentation times against the reference clock.
//
// Receive (streaming thread): PrepareReceive holds the sample and, when
// running, schedules it (ScheduleSample: now, or IReferenceClock::AdviseTime on
// m_RenderEvent); WaitForRenderTime waits for m_RenderEvent or m_ThreadSignal;
// then Render (DoRenderSample) and the sample is released. A sample due at
// once is marked so (SetDueNow) rather than signalled: the streaming thread
// then neither waits nor touches an event, since nothing wakes it. While paused the
// first sample is held (OnReceiveFirstSample) and the pause completes; the
// thread waits until Run schedules it, or until Stop or a flush, which set
// m_ThreadSignal and drop the sample.
//
// End of stream: posted as EC_COMPLETE after the last sample, once its stop
// time is reached. The wait for that time is a timer thread of the kit
// (started on first use, one per renderer), not a clock advise.
//
// Locks: m_InterfaceLock is the filter lock (state changes); m_RendererLock
// guards the held sample, the end-of-stream state and the advise cookie. The
// streaming thread never waits while holding either.
#pragma once

#include <atomic>

#include "AMEvent.h"
#include "BaseFilter.h"
#include "CritSec.h"
#include "MediaType.h"

class CRendererInputPin;
class CRendererPosPassThru;

class CBaseRenderer : public CBaseFilter, public IAMFilterMiscFlags {
  public:
    CBaseRenderer(REFCLSID RenderClass, LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseRenderer() override;

    DECLARE_IUNKNOWN
    // IMediaSeeking through a CRendererPosPassThru; IAMFilterMiscFlags.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IAMFilterMiscFlags: AM_FILTER_MISC_FLAGS_IS_RENDERER.
    STDMETHODIMP_(ULONG) GetMiscFlags() override;

    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME StartTime) override;
    // While a pause is incomplete: VFW_S_STATE_INTERMEDIATE after dwMSecs.
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;

    // CBaseFilter
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    // CBaseRenderer: what a renderer supplies.
    // Required: S_OK for the types this renderer takes.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // Required: renders one sample (on the streaming thread, m_RendererLock held).
    virtual HRESULT DoRenderSample(IMediaSample* pMediaSample) = 0;

    // Optional hooks; defaults do nothing and return S_OK.
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    virtual HRESULT BreakConnect();
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT OnStartStreaming() { return S_OK; }
    virtual HRESULT OnStopStreaming() { return S_OK; }
    virtual void OnWaitStart() {}
    virtual void OnWaitEnd() {}
    virtual void OnRenderStart(IMediaSample* /*pMediaSample*/) {}
    virtual void OnRenderEnd(IMediaSample* /*pMediaSample*/) {}
    // Called while paused, for the sample that will be held (poster frame).
    virtual void OnReceiveFirstSample(IMediaSample* /*pMediaSample*/) {}

    // Optional: start and stop time for scheduling. S_OK renders now, S_FALSE
    // schedules at *pStartTime, an error rejects the sample. Default: no clock or
    // no time stamp renders now; else ShouldDrawSampleNow decides, then the stamps.
    virtual HRESULT GetSampleTimes(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime,
                                   REFERENCE_TIME* pEndTime);
    // Optional: S_OK renders at once whatever the stamps (a renderer that draws
    // everything at once overrides it so), S_FALSE uses the stamps, an error
    // drops the sample. Default S_FALSE.
    virtual HRESULT ShouldDrawSampleNow(IMediaSample* pMediaSample, REFERENCE_TIME* ptrStart,
                                        REFERENCE_TIME* ptrEnd);
    // Optional: SetDueNow, or advises the clock to set m_RenderEvent at the
    // sample's time (cookie in m_dwAdvise). FALSE drops the sample.
    virtual BOOL ScheduleSample(IMediaSample* pMediaSample);
    // Optional: S_OK at once for a sample marked due (SetDueNow); otherwise
    // waits for m_RenderEvent (S_OK) or m_ThreadSignal (VFW_E_STATE_CHANGED:
    // stop, flush). A stop or flush after the mark is seen by Receive's checks
    // under m_RendererLock. Clears m_dwAdvise when it ends. An override waits
    // through this one.
    virtual HRESULT WaitForRenderTime();
    // Optional: the streaming path for one sample (after the input pin's checks).
    virtual HRESULT Receive(IMediaSample* pMediaSample);
    // Optional: holds (and, when running, schedules) the sample.
    virtual HRESULT PrepareReceive(IMediaSample* pMediaSample);
    // Optional: DoRenderSample between OnRenderStart and OnRenderEnd.
    virtual HRESULT Render(IMediaSample* pMediaSample);

    // End of stream, flush and segments from the input pin.
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
    // Optional: posts EC_COMPLETE once end of stream has come and the last
    // sample's stop time is reached, else arms the end-of-stream timer. Called
    // with m_RendererLock held.
    virtual HRESULT SendEndOfStream();
    // Posts EC_COMPLETE (S_OK, this filter) now and marks it delivered.
    HRESULT NotifyEndOfStream();
    // Cancels a pending end-of-stream timer.
    void ResetEndOfStreamTimer();
    // The end-of-stream timer's callback (re-runs SendEndOfStream).
    virtual void TimerCallback();

    // Pause completion: Ready when a sample is held, at end of stream or when
    // unconnected; otherwise NotReady and S_FALSE until a sample arrives.
    virtual HRESULT CompleteStateChange(FILTER_STATE OldState);
    void Ready() { m_evComplete.Set(); }
    void NotReady() { m_evComplete.Reset(); }
    BOOL CheckReady() { return m_evComplete.Check(); }

    // Called with m_RendererLock held: scheduling on Run, off on Pause/Stop.
    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();
    // Cancels a clock advise this renderer made and the due mark; resets
    // m_RenderEvent when anything may have set it.
    virtual HRESULT CancelNotification();
    // The held sample is due now (m_RendererLock held): a streaming thread
    // waiting in WaitForRenderTime is woken through m_RenderEvent, one that is
    // not waiting yet will not wait. Renderers signal "now" through this, not
    // by setting m_RenderEvent themselves.
    void SetDueNow();
    // Releases the held sample.
    virtual HRESULT ClearPendingSample();

    BOOL HaveCurrentSample();
    // The held sample with a reference added (or NULL).
    IMediaSample* GetCurrentSample();
    BOOL IsEndOfStream() { return m_bEOS; }
    BOOL IsEndOfStreamDelivered() { return m_bEOSDelivered; }
    BOOL IsStreaming() { return m_bStreaming; }
    void SetAbortSignal(BOOL bAbort) { m_bAbort = bAbort; }
    CRendererInputPin* InputPin() { return m_pInputPin; }
    CRendererPosPassThru* PositionPassThru();

  protected:
    friend class CRendererInputPin;

    // Waits until the streaming thread has left Receive.
    void WaitForReceiveToComplete();

    CRendererPosPassThru* m_pPosition = NULL;
    CAMEvent m_RenderEvent{TRUE};   // manual reset: the held sample is due
    CAMEvent m_ThreadSignal{TRUE};  // manual reset: stop or flush; leave every wait
    CAMEvent m_evComplete{TRUE};    // manual reset: the state change has completed
    BOOL m_bAbort = FALSE;
    BOOL m_bStreaming = FALSE;
    DWORD_PTR m_dwAdvise = 0;  // outstanding clock advise (0: none)
    IMediaSample* m_pMediaSample = NULL;
    BOOL m_bEOS = FALSE;
    BOOL m_bEOSDelivered = FALSE;
    CRendererInputPin* m_pInputPin = NULL;
    CCritSec m_InterfaceLock;
    CCritSec m_RendererLock;
    REFERENCE_TIME m_SignalTime = 0;  // stop time of the last sample: end of stream waits for it
    UINT m_EndOfStreamTimer = 0;      // non-zero while the end-of-stream timer is armed
    std::atomic<BOOL> m_bInReceive{FALSE};
    // Under m_RendererLock: the held sample is due and no wait is needed; the
    // streaming thread is inside the wait of WaitForRenderTime; m_RenderEvent
    // may be set (by SetDueNow or a clock advise) and needs resetting.
    BOOL m_bDueNow = FALSE;
    BOOL m_bWaitingForRenderTime = FALSE;
    BOOL m_bRenderEventArmed = FALSE;

  private:
    static DWORD WINAPI TimerThreadProc(LPVOID pv);
    void TimerLoop();
    void ArmEndOfStreamTimer(DWORD dwMilliseconds);

    DWORD_PTR m_dwOwnAdvise = 0;  // the cookie that AdviseTime gave (m_dwAdvise may be set by others)
    HANDLE m_hTimerThread = NULL;
    CAMEvent m_evTimerWake{FALSE};
    CCritSec m_csTimer;
    BOOL m_bTimerQuit = FALSE;
    DWORD m_dwTimerStart = 0;
    DWORD m_dwTimerDelay = 0;
    UINT m_uTimerGeneration = 0;
};
