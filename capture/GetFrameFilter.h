// CGetFrameFilter: the frame grabber, an in-place transform between the
// decoding filter and the null renderer. It captures every sample into its
// CapturedFrame record (pictures converted to YV12 in a block of its own,
// audio bytes copied) and paces the graph through IGetFrame. A decoder whose
// pin offers IPicturePlanes hands plain pictures over by their planes, which
// are copied into the block instead of the sample's buffer.
//
// Handshake: in the paced state each NextFrame is a counted request and
// exactly one sample answers it, so the same calls give the same samples every
// time. NextFrame counts a request and waits for its answer; Transform waits
// for a request, captures, and counts the answer. Each side waits by spinning
// on the other's count first (CHandoffSide) and then parking on an
// auto-reset event, m_evRelease for the streaming thread and m_evCaptured for
// the host, which the other side sets only when the waiter has said that it
// parks. Neither side waits, nor sets the other's event, while holding
// m_csFrame, the innermost lock of the module (a thread woken on the same CPU
// would run only to find the lock taken), and NextFrame does not take it at
// all; the events are hints, and each side tests its request or answer
// again. End of stream, flush, Stop and Pause set both events and count a
// state change, which ends every spin.
#pragma once

#include <atomic>

#include "HandoffSide.h"
#include "IGetFrame.h"
#include "IPicturePlanes.h"
#include "TransInPlaceFilter.h"

// {46F674B3-DD7D-4C06-A56A-5844C8722B8F}
extern const CLSID CLSID_GetFrameFilter;

class CGetFrameFilter : public CTransInPlaceFilter, public IGetFrame {
  public:
    // Longest time NextFrame (TRUE) waits for a capture before it gives up
    // with E_FAIL, so that no host call hangs on a graph that delivers neither
    // a sample nor the end of the stream. Generous: a slow decoder under a
    // sanitizer or an emulator still delivers well within it.
    static constexpr DWORD kCaptureWaitMs = 30000;

    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IGetFrame
    AM_MEDIA_TYPE* STDMETHODCALLTYPE GetMediaType() override;
    CapturedFrame* STDMETHODCALLTYPE GetFrameData() override;
    HRESULT STDMETHODCALLTYPE NextFrame(BOOL bWait) override;
    HRESULT STDMETHODCALLTYPE SetStartTime(REFERENCE_TIME rtStart) override;
    HRESULT STDMETHODCALLTYPE StartFreeRun() override;
    HRESULT STDMETHODCALLTYPE StopFreeRun() override;
    HRESULT STDMETHODCALLTYPE SetFieldMode(int nMode) override;
    HRESULT STDMETHODCALLTYPE SetSubtype(GUID guidSubtype) override;
    BOOL STDMETHODCALLTYPE IsEndOfStream() override;
    REFERENCE_TIME STDMETHODCALLTYPE GetFrameLength() override;

    // CTransformFilter
    HRESULT CheckInputType(const CMediaType* pmt) override;
    // Input: reads pictures through the upstream pin's IPicturePlanes, if it has one.
    HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) override;
    HRESULT BreakConnect(PIN_DIRECTION dir) override;
    // Keeps the sample as it arrived for CapturePicture: its planes are asked
    // for by that sample, also when the kit copies it for downstream.
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // CTransInPlaceFilter
    HRESULT Transform(IMediaSample* pSample) override;

    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // Adopts a media type: the kind of sample, the picture format and block,
    // or the audio format fields of the record.
    HRESULT SetCaptureFormat(const AM_MEDIA_TYPE* pmt);

  private:
    CGetFrameFilter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CGetFrameFilter() override;

    // GetMediaType of IGetFrame hides the transform's; keep the kit's visible.
    using CTransInPlaceFilter::GetMediaType;

    // Waits for a request (without the lock) and captures the sample; true
    // when the capture is to be signalled.
    bool CaptureWhenReleased(IMediaSample* pSample);
    // Waits for a request or a state change since nStateChanges was read;
    // true when released (either seen, or the event set).
    bool AwaitRequest(unsigned nStateChanges);
    void CapturePicture(IMediaSample* pSample, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop);
    void CaptureAudio(IMediaSample* pSample, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop);
    void WriteTimes(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop);
    BYTE* Planes() const { return m_pBuffer + sizeof(BITMAPINFOHEADER); }
    // Frees the block replaced by the last type change, once the record no
    // longer points into it.
    void FreeRetiredBuffer();

    CCritSec m_csFrame;
    HANDLE m_evRelease = NULL;
    HANDLE m_evCaptured = NULL;
    CMediaType m_mtCurrent;
    CapturedFrame m_Frame;
    REFERENCE_TIME m_rtFrameLength = 0;  // the record's sample's, in full (the record's nDuration is cut)
    BYTE* m_pBuffer = NULL;
    LONG m_cbBuffer = 0;
    // Read without the lock by both threads to decide whether to wait, and
    // polled while they spin: on a line of their own, away from the record
    // that the streaming thread writes with every sample.
    alignas(64) std::atomic<BOOL> m_bFreeRun{FALSE};
    std::atomic<BOOL> m_bStopped{FALSE};
    std::atomic<BOOL> m_bEndOfStream{FALSE};
    // Counts the state changes (StartFreeRun, also inside Stop, Pause and
    // flushes, and the end of the stream), so that a side about to wait can
    // tell that one happened after it read the flags.
    std::atomic<unsigned> m_nStateChanges{0};
    // Paced requests made by NextFrame (without the lock), and the samples
    // that answered them (under m_csFrame, as state changes drop requests).
    CHandoffSide m_requests;  // the host's side, parked on m_evCaptured
    CHandoffSide m_answers;   // the streaming thread's, parked on m_evRelease
    REFERENCE_TIME m_rtOffset = 0;
    int m_nMediaKind = 0;
    BITMAPINFOHEADER m_bmiInput;
    int m_nFieldMode = 0;
    GUID m_guidSubtype;
    // A picture block replaced by a larger one while the record still points
    // into it; kept until the next picture is captured.
    BYTE* m_pRetiredBuffer = NULL;
    // The connected pin's planes (set while stopped), and the sample in
    // Receive on the streaming thread.
    IPicturePlanes* m_pPicturePlanes = NULL;
    IMediaSample* m_pReceived = NULL;
};
