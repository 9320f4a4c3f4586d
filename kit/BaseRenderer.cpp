/*
 * Renders one sample at a time when it falls due and reports the end of the stream. PrepareReceive
 * checks and holds a sample, ScheduleSample marks it due or asks the reference clock to signal its
 * time, and the streaming thread stays in WaitForRenderTime until then or until a stop or flush
 * frees it. While paused, the first sample is held as the cue for Run. m_InterfaceLock covers
 * state changes, m_RendererLock the held sample and its schedule, m_csTimer the timer fields;
 * where they nest, they are taken in that order. A separate thread delays EC_COMPLETE until the
 * last sample has played out.
 */
#include "BaseRenderer.h"

#include <WideText.h>

#include "PosPassThru.h"
#include "RendererInputPin.h"

CBaseRenderer::CBaseRenderer(REFCLSID RenderClass, LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(pName, pUnk, &m_InterfaceLock, RenderClass, phr) {
    // A stopped renderer counts as complete.
    Ready();
    // Made now, so that the streaming thread reads a pointer that never changes.
    PositionPassThru();
}

CBaseRenderer::~CBaseRenderer() {
    {
        // The timer thread works on this object, so it is told to quit and joined before the
        // members are released. The wake event ends a wait that may be infinite.
        CAutoLock lock(&m_csTimer);
        m_bTimerQuit = TRUE;
    }
    m_evTimerWake.Set();
    if (m_hTimerThread != NULL) {
        WaitForSingleObject(m_hTimerThread, INFINITE);
        CloseHandle(m_hTimerThread);
    }
    if (m_pMediaSample != NULL) m_pMediaSample->Release();
    // Gives back the non-delegating reference from PositionPassThru. The object was built on the
    // input pin, so it goes before the pin.
    if (m_pPosition != NULL) m_pPosition->NonDelegatingRelease();
    delete m_pInputPin;
}

STDMETHODIMP CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualGUID(riid, IID_IMediaSeeking)) {
        CRendererPosPassThru* pPosition = PositionPassThru();
        if (pPosition == NULL) {
            *ppv = NULL;
            return E_OUTOFMEMORY;
        }
        // A plain QueryInterface on the aggregated object would lead to the owner and back to this
        // method; the non-delegating one answers by itself.
        return pPosition->NonDelegatingQueryInterface(riid, ppv);
    }
    if (IsEqualGUID(riid, IID_IAMFilterMiscFlags))
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CRendererPosPassThru* CBaseRenderer::PositionPassThru() {
    CAutoLock lock(&m_InterfaceLock);
    if (m_pPosition == NULL) {
        // GetPin takes m_InterfaceLock again, so this relies on a lock that its owner can
        // re-enter.
        CBasePin* pPin = GetPin(0);
        if (pPin == NULL) return NULL;
        HRESULT hr = S_OK;
        m_pPosition = new CRendererPosPassThru(NULL, GetOwner(), &hr, static_cast<IPin*>(pPin));
        // A plain AddRef would count on the owner, and the filter would then keep itself alive.
        m_pPosition->NonDelegatingAddRef();
        if (FAILED(hr)) {
            m_pPosition->NonDelegatingRelease();
            m_pPosition = NULL;
        }
    }
    return m_pPosition;
}

STDMETHODIMP_(ULONG) CBaseRenderer::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

CBasePin* CBaseRenderer::GetPin(int n) {
    CAutoLock lock(&m_InterfaceLock);
    if (n != 0) return NULL;
    if (m_pInputPin == NULL) {
        HRESULT hr = S_OK;
        m_pInputPin = new CRendererInputPin(this, &hr, WTEXT("In"));
        if (FAILED(hr)) {
            delete m_pInputPin;
            m_pInputPin = NULL;
        }
    }
    return m_pInputPin;
}

STDMETHODIMP CBaseRenderer::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (ppPin == NULL) return E_POINTER;
    *ppPin = NULL;
    if (Id == NULL) return E_POINTER;
    CBasePin* pPin = GetPin(0);
    if (pPin == NULL || lstrcmpW(Id, pPin->Name()) != 0) return VFW_E_NOT_FOUND;
    return GetInterface(static_cast<IPin*>(pPin), reinterpret_cast<void**>(ppPin));
}

// State changes ----------------------------------------------------------------

STDMETHODIMP CBaseRenderer::Stop() {
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Stopped) return S_OK;
    if (m_pInputPin == NULL || !m_pInputPin->IsConnected()) {
        m_State = State_Stopped;
        Ready();
        return S_OK;
    }
    // From here Receive is refused and upstream GetBuffer calls return.
    CBaseFilter::Stop();
    {
        CAutoLock lockRenderer(&m_RendererLock);
        // PrepareReceive now refuses samples, until a Pause from the stopped state clears the
        // flag.
        m_bAbort = TRUE;
        StopStreaming();
        // StopStreaming returns early for a paused filter, so the timer is reset here as well.
        ResetEndOfStreamTimer();
        m_bEOS = FALSE;
        m_bEOSDelivered = FALSE;
        m_SignalTime = 0;
    }
    // Releases a streaming thread waiting for its render time or for Run.
    m_ThreadSignal.Set();
    // PrepareReceive sets m_bInReceive under m_InterfaceLock, which is held here, so no new sample
    // can begin. m_RendererLock must be free: a Receive on its way out may still need it, and both
    // threads would hang.
    WaitForReceiveToComplete();
    {
        CAutoLock lockRenderer(&m_RendererLock);
        ClearPendingSample();
    }
    if (m_pPosition != NULL) m_pPosition->ResetMediaTime();
    Ready();
    return S_OK;
}

STDMETHODIMP CBaseRenderer::Pause() {
    CAutoLock lock(&m_InterfaceLock);
    FILTER_STATE OldState = m_State;
    // A repeated Pause reports how the first one stands: S_OK with a sample held, S_FALSE while
    // one is awaited.
    if (OldState == State_Paused) return CompleteStateChange(State_Paused);
    {
        CAutoLock lockRenderer(&m_RendererLock);
        if (OldState == State_Running) {
            // Back to cueing: the held sample waits for the next Run.
            StopStreaming();
        } else {
            m_bAbort = FALSE;
            m_bEOS = FALSE;
            m_bEOSDelivered = FALSE;
            ClearPendingSample();
            // Stop leaves this signal set; the first wait would end at once, as if the filter were
            // stopping again.
            m_ThreadSignal.Reset();
        }
    }
    if (OldState == State_Stopped) NotReady();
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr)) {
        Ready();
        return hr;
    }
    return CompleteStateChange(OldState);
}

STDMETHODIMP CBaseRenderer::Run(REFERENCE_TIME StartTime) {
    CAutoLock lock(&m_InterfaceLock);
    FILTER_STATE OldState = m_State;
    if (OldState == State_Running) return S_OK;
    if (OldState == State_Stopped) {
        // Going through Pause activates the pin and resets the stream flags. Its S_FALSE for a cue
        // still to come is no failure.
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    // A running renderer has no pending state change.
    Ready();
    if (m_pInputPin == NULL || !m_pInputPin->IsConnected()) {
        // Nothing will come: report the stream complete at once.
        m_tStart = StartTime;
        m_State = State_Running;
        NotifyEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }
    HRESULT hr = CBaseFilter::Run(StartTime);
    if (FAILED(hr)) return hr;
    CAutoLock lockRenderer(&m_RendererLock);
    // Comes after CBaseFilter::Run, because ScheduleSample needs the new start time in m_tStart.
    StartStreaming();
    return S_OK;
}

STDMETHODIMP CBaseRenderer::GetState(DWORD dwMSecs, FILTER_STATE* State) {
    if (State == NULL) return E_POINTER;
    FILTER_STATE state = m_State;
    *State = state;
    // Waited for without any lock: the sample that completes the pause needs them.
    if (state == State_Paused && WaitForSingleObject(m_evComplete, dwMSecs) != WAIT_OBJECT_0)
        return VFW_S_STATE_INTERMEDIATE;
    return S_OK;
}

HRESULT CBaseRenderer::CompleteStateChange(FILTER_STATE OldState) {
    if (m_pInputPin == NULL || !m_pInputPin->IsConnected()) {
        Ready();
        return S_OK;
    }
    if (IsEndOfStream()) {
        Ready();
        return S_OK;
    }
    // Coming from Running, a sample still held serves as the cue at once. Coming from Stopped, the
    // cue has yet to arrive: S_FALSE is returned and GetState waits for it.
    if (HaveCurrentSample() && OldState != State_Stopped) {
        Ready();
        return S_OK;
    }
    NotReady();
    return S_FALSE;
}

HRESULT CBaseRenderer::StartStreaming() {
    if (m_bStreaming) return S_OK;
    m_bStreaming = TRUE;
    OnStartStreaming();
    // With no sample held, an end of stream that arrived during the pause can be sent now.
    if (m_pMediaSample == NULL) return SendEndOfStream();
    // A cue that ScheduleSample rejects is already held, with the streaming thread waiting on it,
    // so it is rendered at once and not dropped.
    if (!ScheduleSample(m_pMediaSample)) SetDueNow();
    return S_OK;
}

HRESULT CBaseRenderer::StopStreaming() {
    if (!m_bStreaming) return S_OK;
    m_bStreaming = FALSE;
    OnStopStreaming();
    // The advise was made for the old start time; StartStreaming makes a new one.
    CancelNotification();
    // Re-armed by StartStreaming when still due.
    ResetEndOfStreamTimer();
    return S_OK;
}

void CBaseRenderer::WaitForReceiveToComplete() {
    while (m_bInReceive) Sleep(1);
}

// Streaming --------------------------------------------------------------------

HRESULT CBaseRenderer::PrepareReceive(IMediaSample* pMediaSample) {
    // Held for the checks only. Receive waits for the render time after this returns, so Pause,
    // Run and Stop can get in meanwhile.
    CAutoLock lock(&m_InterfaceLock);
    m_bInReceive = TRUE;
    HRESULT hr = m_pInputPin->BaseReceive(pMediaSample);
    if (hr != S_OK) return hr;
    AM_SAMPLE2_PROPERTIES* pProps = m_pInputPin->SampleProps();
    if ((pProps->dwSampleFlags & AM_SAMPLE_TYPECHANGED) && pProps->pMediaType != NULL) {
        CMediaType mt(*pProps->pMediaType);
        hr = m_pInputPin->SetMediaType(&mt);
        if (FAILED(hr)) return hr;
    }
    CAutoLock lockRenderer(&m_RendererLock);
    // One sample is held at a time; a second one, or one after end of stream or Stop, is refused.
    if (m_pMediaSample != NULL || m_bEOS || m_bAbort) return E_UNEXPECTED;
    // SendEndOfStream uses this as the time at which the stream has played out. A sample without
    // times leaves the previous value.
    if (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) {
        m_SignalTime = pProps->tStop;
    } else if (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) {
        m_SignalTime = pProps->tStart;
    }
    // While running, a sample is scheduled before it is taken, so a rejected one is not held.
    // While paused, StartStreaming does the scheduling.
    if (m_bStreaming && !ScheduleSample(pMediaSample)) return VFW_E_SAMPLE_REJECTED;
    m_pMediaSample = pMediaSample;
    m_pMediaSample->AddRef();
    if (!m_bStreaming) {
        // Paused: this sample is the cue; the pause is complete.
        OnReceiveFirstSample(pMediaSample);
        Ready();
    }
    return S_OK;
}

HRESULT CBaseRenderer::Receive(IMediaSample* pMediaSample) {
    if (pMediaSample == NULL) return E_POINTER;
    HRESULT hr = PrepareReceive(pMediaSample);
    if (hr != S_OK) {
        m_bInReceive = FALSE;
        // A sample refused as too late is no upstream error.
        return hr == VFW_E_SAMPLE_REJECTED ? S_OK : hr;
    }
    for (;;) {
        hr = WaitForRenderTime();
        if (FAILED(hr)) break;  // stop or flush: they drop the sample
        CAutoLock lockRenderer(&m_RendererLock);
        // A stop or flush may have dropped the sample between the end of the wait and this lock.
        if (m_pMediaSample == NULL) break;
        if (!m_bStreaming) {
            // Paused after the wait ended: wait again for Run.
            m_bDueNow = FALSE;
            if (m_bRenderEventArmed) m_RenderEvent.Reset();
            m_bRenderEventArmed = FALSE;
            continue;
        }
        if (m_pPosition != NULL) m_pPosition->RegisterMediaTime(m_pMediaSample);
        // Drawing happens under m_RendererLock, so a stop, a flush or the timer waits until it is
        // done. DoRenderSample must not wait for those in turn.
        Render(m_pMediaSample);
        ClearPendingSample();
        SendEndOfStream();
        CancelNotification();
        break;
    }
    m_bInReceive = FALSE;
    return S_OK;
}

HRESULT CBaseRenderer::Render(IMediaSample* pMediaSample) {
    if (pMediaSample == NULL) return S_FALSE;
    OnRenderStart(pMediaSample);
    HRESULT hr = DoRenderSample(pMediaSample);
    OnRenderEnd(pMediaSample);
    return hr;
}

HRESULT CBaseRenderer::GetSampleTimes(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime) {
    HRESULT hr = pMediaSample->GetTime(pStartTime, pEndTime);
    if (FAILED(hr)) return S_OK;  // no stamp: now
    // The error makes ScheduleSample return FALSE; while running, Receive then drops the sample
    // and still answers S_OK.
    if (*pEndTime < *pStartTime) return VFW_E_START_TIME_AFTER_END;
    if (m_pClock == NULL) return S_OK;
    return ShouldDrawSampleNow(pMediaSample, pStartTime, pEndTime);
}

HRESULT CBaseRenderer::ShouldDrawSampleNow(IMediaSample* /*pMediaSample*/, REFERENCE_TIME* /*ptrStart*/,
                                           REFERENCE_TIME* /*ptrEnd*/) {
    // S_OK would mean draw now, an error would reject the sample, and S_FALSE leaves it to the
    // clock.
    return S_FALSE;
}

BOOL CBaseRenderer::ScheduleSample(IMediaSample* pMediaSample) {
    REFERENCE_TIME rtStart = 0, rtEnd = 0;
    HRESULT hr = GetSampleTimes(pMediaSample, &rtStart, &rtEnd);
    if (FAILED(hr)) return FALSE;
    if (hr == S_OK || m_pClock == NULL) {
        SetDueNow();
        return TRUE;
    }
    DWORD_PTR dwCookie = 0;
    m_bRenderEventArmed = TRUE;  // before the advise: the clock may fire at once
    // The clock adds the two times: with m_tStart 50,000,000 and rtStart 10,000,000, in units of
    // 100 ns, the event fires at 60,000,000, one second after the run start.
    hr = m_pClock->AdviseTime(m_tStart, rtStart, (HEVENT)(DWORD_PTR)(HANDLE)m_RenderEvent, &dwCookie);
    if (FAILED(hr)) {
        // A time the clock refuses (run start + stamp not positive, as after a
        // seek's negative stamps): rendered at once.
        SetDueNow();
        return TRUE;
    }
    m_dwAdvise = m_dwOwnAdvise = dwCookie;
    return TRUE;
}

void CBaseRenderer::SetDueNow() {
    // This flag changes under m_RendererLock, which the callers hold too. The streaming thread
    // therefore either finds m_bDueNow before it waits or is woken by the event.
    if (m_bWaitingForRenderTime) {
        m_bRenderEventArmed = TRUE;
        m_RenderEvent.Set();
    } else {
        m_bDueNow = TRUE;
    }
}

HRESULT CBaseRenderer::WaitForRenderTime() {
    {
        CAutoLock lockRenderer(&m_RendererLock);
        if (m_bDueNow) {
            m_bDueNow = FALSE;
            // The hooks run as a pair even without a wait, so derived classes see the same
            // sequence for each sample that falls due.
            OnWaitStart();
            OnWaitEnd();
            return S_OK;
        }
        m_bWaitingForRenderTime = TRUE;
    }
    HANDLE handles[2] = {m_ThreadSignal, m_RenderEvent};
    OnWaitStart();
    // Waits without m_RendererLock, which the threads that end the wait need. If both handles are
    // signalled, the lower index is reported, so a stop or flush wins over the render time.
    DWORD dwResult = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    OnWaitEnd();
    CAutoLock lockRenderer(&m_RendererLock);
    m_bWaitingForRenderTime = FALSE;
    if (dwResult != WAIT_OBJECT_0 + 1) return VFW_E_STATE_CHANGED;
    // The advise (if any) has fired and cleared itself.
    m_dwAdvise = 0;
    m_dwOwnAdvise = 0;
    return S_OK;
}

HRESULT CBaseRenderer::CancelNotification() {
    // Only a cookie of our own advise goes back to the clock; a derived renderer
    // may have put a marker into m_dwAdvise.
    if (m_dwAdvise != 0 && m_dwAdvise == m_dwOwnAdvise && m_pClock != NULL) m_pClock->Unadvise(m_dwAdvise);
    m_dwAdvise = 0;
    m_dwOwnAdvise = 0;
    m_bDueNow = FALSE;
    // Nothing set the event since the last reset (a sample due at once was
    // only marked): resetting it again would be an event call per sample.
    if (m_bRenderEventArmed) m_RenderEvent.Reset();
    m_bRenderEventArmed = FALSE;
    return S_OK;
}

HRESULT CBaseRenderer::ClearPendingSample() {
    // Callers hold m_RendererLock. The reference released is the one PrepareReceive took.
    if (m_pMediaSample != NULL) {
        m_pMediaSample->Release();
        m_pMediaSample = NULL;
    }
    return S_OK;
}

BOOL CBaseRenderer::HaveCurrentSample() {
    CAutoLock lockRenderer(&m_RendererLock);
    return m_pMediaSample != NULL;
}

IMediaSample* CBaseRenderer::GetCurrentSample() {
    CAutoLock lockRenderer(&m_RendererLock);
    // The caller gets a reference of its own to release, or NULL when no sample is held.
    if (m_pMediaSample != NULL) m_pMediaSample->AddRef();
    return m_pMediaSample;
}

// End of stream, flush, segments -----------------------------------------------

HRESULT CBaseRenderer::EndOfStream() {
    if (m_State == State_Stopped) return S_OK;
    m_bEOS = TRUE;
    // With a sample still held, Receive sends it after rendering.
    if (m_pMediaSample != NULL) return S_OK;
    // A pause completes on end of stream as on a sample.
    Ready();
    if (m_bStreaming) SendEndOfStream();
    return S_OK;
}

HRESULT CBaseRenderer::SendEndOfStream() {
    // Keeps the report to one per stream: nothing happens before EndOfStream, after delivery, or
    // while the timer is pending.
    if (!m_bEOS || m_bEOSDelivered || m_EndOfStreamTimer != 0) return S_OK;
    // Not running: posted on the next Run (StartStreaming).
    if (!m_bStreaming) return S_OK;
    if (m_pClock == NULL) return NotifyEndOfStream();
    REFERENCE_TIME rtNow = 0;
    if (FAILED(StreamTime(rtNow))) return NotifyEndOfStream();
    // Time left until the last sample ends: m_SignalTime 30,000,000 and rtNow 10,000,000 leave
    // 20,000,000 units, which is 2000 ms below.
    REFERENCE_TIME rtDelta = m_SignalTime - rtNow;
    if (rtDelta < 10000) return NotifyEndOfStream();  // within a millisecond
    LONGLONG llMs = rtDelta / 10000;
    // The cap keeps a long delay apart from INFINITE, which TimerLoop reads as no timer.
    ArmEndOfStreamTimer(llMs > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<DWORD>(llMs));
    return S_OK;
}

HRESULT CBaseRenderer::NotifyEndOfStream() {
    ResetEndOfStreamTimer();
    // Set before the event goes out, so a further SendEndOfStream does nothing until a flush or
    // restart clears it.
    m_bEOSDelivered = TRUE;
    if (m_pPosition != NULL) m_pPosition->EOS();
    HRESULT hr = NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
    return FAILED(hr) ? S_FALSE : S_OK;
}

HRESULT CBaseRenderer::BeginFlush() {
    // The cue is about to be dropped, so GetState has to report the pause as incomplete again.
    if (m_State == State_Paused) NotReady();
    {
        CAutoLock lockRenderer(&m_RendererLock);
        CancelNotification();
        ClearPendingSample();
        ResetEndOfStreamTimer();
    }
    // Leaves the wait for the render time or for Run.
    m_ThreadSignal.Set();
    return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
    // Receive must be gone before m_ThreadSignal is reset below; reset earlier, a thread just
    // entering its wait could miss the signal and block.
    WaitForReceiveToComplete();
    {
        CAutoLock lockRenderer(&m_RendererLock);
        ClearPendingSample();
        CancelNotification();
        ResetEndOfStreamTimer();
        m_bEOS = FALSE;
        m_bEOSDelivered = FALSE;
        m_SignalTime = 0;
    }
    if (m_pPosition != NULL) m_pPosition->ResetMediaTime();
    m_ThreadSignal.Reset();
    // Paused: the pause completes again with the first sample after the flush.
    if (m_State == State_Paused) NotReady();
    return S_OK;
}

HRESULT CBaseRenderer::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME /*tStop*/, double /*dRate*/) {
    CRendererPosPassThru* pPosition = PositionPassThru();
    if (pPosition != NULL) pPosition->SetSegmentStart(tStart);
    return S_OK;
}

// End-of-stream timer ------------------------------------------------------------

void CBaseRenderer::ArmEndOfStreamTimer(DWORD dwMilliseconds) {
    {
        CAutoLock lock(&m_csTimer);
        // The thread is created for the first delay and then serves later ones, until the
        // destructor ends it.
        if (m_hTimerThread == NULL) {
            m_hTimerThread = CreateThread(NULL, 0, TimerThreadProc, this, 0, NULL);
            if (m_hTimerThread == NULL) {
                // No timer to be had: report now rather than never.
                NotifyEndOfStream();
                return;
            }
        }
        m_dwTimerStart = GetTickCount();
        m_dwTimerDelay = dwMilliseconds;
        // 0 in m_EndOfStreamTimer stands for no timer pending, so the counter skips it when it
        // wraps.
        if (++m_uTimerGeneration == 0) m_uTimerGeneration = 1;
        m_EndOfStreamTimer = m_uTimerGeneration;
    }
    m_evTimerWake.Set();
}

void CBaseRenderer::ResetEndOfStreamTimer() {
    // Both marks are needed: the zero id stops a callback already on its way, and INFINITE sends
    // the thread back to waiting.
    m_EndOfStreamTimer = 0;
    {
        CAutoLock lock(&m_csTimer);
        m_dwTimerDelay = INFINITE;
    }
    m_evTimerWake.Set();
}

DWORD WINAPI CBaseRenderer::TimerThreadProc(LPVOID pv) {
    static_cast<CBaseRenderer*>(pv)->TimerLoop();
    return 0;
}

void CBaseRenderer::TimerLoop() {
    for (;;) {
        DWORD dwWait;
        {
            CAutoLock lock(&m_csTimer);
            if (m_bTimerQuit) return;
            if (m_dwTimerDelay == INFINITE) {
                dwWait = INFINITE;
            } else {
                // Unsigned subtraction holds when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
                // 32 ms, so a delay of 100 leaves 68.
                DWORD dwElapsed = GetTickCount() - m_dwTimerStart;
                dwWait = dwElapsed >= m_dwTimerDelay ? 0 : m_dwTimerDelay - dwElapsed;
            }
        }
        if (dwWait != 0 && m_evTimerWake.Wait(dwWait)) continue;  // re-armed, reset or quitting
        {
            CAutoLock lock(&m_csTimer);
            if (m_bTimerQuit) return;
            // The timer may have been reset between the timeout and this lock. Setting INFINITE
            // next makes it fire once.
            if (m_dwTimerDelay == INFINITE) continue;
            m_dwTimerDelay = INFINITE;
        }
        // Called without m_csTimer: other threads take that lock while holding m_RendererLock, and
        // the opposite order here could deadlock.
        TimerCallback();
    }
}

void CBaseRenderer::TimerCallback() {
    CAutoLock lockRenderer(&m_RendererLock);
    // Reset meanwhile (stop, flush, pause).
    if (m_EndOfStreamTimer == 0) return;
    m_EndOfStreamTimer = 0;
    // The time left is measured again, so if the stream clock still has a millisecond or more to
    // go, the timer is armed anew and nothing is reported early.
    SendEndOfStream();
}

// Hooks --------------------------------------------------------------------------

HRESULT CBaseRenderer::SetMediaType(const CMediaType* /*pmt*/) { return S_OK; }
// Connecting and activating need no work in the base renderer, so these steps just report success.
HRESULT CBaseRenderer::CompleteConnect(IPin* /*pReceivePin*/) { return S_OK; }
HRESULT CBaseRenderer::BreakConnect() { return S_OK; }
HRESULT CBaseRenderer::Active() { return S_OK; }
HRESULT CBaseRenderer::Inactive() { return S_OK; }
