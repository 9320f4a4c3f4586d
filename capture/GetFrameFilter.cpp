#include "GetFrameFilter.h"

#include <stdlib.h>
#include <string.h>

#include "FieldProcess.h"
#include "PictureConvert.h"
#include "VideoFormatBlock.h"

const CLSID CLSID_GetFrameFilter = {
    0x46F674B3, 0xDD7D, 0x4C06, {0xA5, 0x6A, 0x58, 0x44, 0xC8, 0x72, 0x2B, 0x8F}};
const IID IID_IGetFrame = {0xDD36E9CF, 0x7A9D, 0x45CB, {0xBF, 0x31, 0x6C, 0x9E, 0x5A, 0x2D, 0x3F, 0x1F}};

namespace {

// Room after the planes that belongs to the block and carries no data.
constexpr LONG kSpareBytes = 64;
// The picture block: header, planes, spare bytes.
constexpr LONG kPictureOverhead = sizeof(BITMAPINFOHEADER) + kSpareBytes;

bool IsDefaultListType(const AM_MEDIA_TYPE& mt) {
    if (IsEqualGUID(mt.majortype, MEDIATYPE_Video)) {
        const PictureFormat* pFormat = FindPictureFormatBySubtype(mt.subtype);
        return pFormat != NULL && pFormat->bDefaultAccepted;
    }
    return IsEqualGUID(mt.majortype, MEDIATYPE_Audio) && IsEqualGUID(mt.subtype, MEDIASUBTYPE_PCM);
}

BYTE* AllocZeroed(LONG cb) { return static_cast<BYTE*>(calloc(1, static_cast<size_t>(cb))); }

}  // namespace

CUnknown* WINAPI CGetFrameFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    HRESULT hrLocal = S_OK;
    if (phr == NULL) phr = &hrLocal;
    CGetFrameFilter* pFilter = new CGetFrameFilter(pUnk, phr);
    if (FAILED(*phr)) {
        delete pFilter;
        return NULL;
    }
    return pFilter;
}

CGetFrameFilter::CGetFrameFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransInPlaceFilter(NULL, pUnk, CLSID_GetFrameFilter, phr, true) {
    memset(&m_Frame, 0, sizeof(m_Frame));
    memset(&m_bmiInput, 0, sizeof(m_bmiInput));
    m_guidSubtype = GUID_NULL;
    m_evRelease = CreateEventW(NULL, FALSE, FALSE, NULL);
    m_evCaptured = CreateEventW(NULL, FALSE, FALSE, NULL);
    if ((m_evRelease == NULL || m_evCaptured == NULL) && phr != NULL && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
}

CGetFrameFilter::~CGetFrameFilter() {
    if (m_pPicturePlanes) m_pPicturePlanes->Release();
    free(m_pRetiredBuffer);
    free(m_pBuffer);
    if (m_evRelease) CloseHandle(m_evRelease);
    if (m_evCaptured) CloseHandle(m_evCaptured);
}

STDMETHODIMP CGetFrameFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualGUID(riid, IID_IGetFrame)) return GetInterface(static_cast<IGetFrame*>(this), ppv);
    return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

// ---------------------------------------------------------------------------
// IGetFrame
// ---------------------------------------------------------------------------

// Both addresses are fixed for the grabber's life: no lock to take, and none
// to take from the streaming thread on every fetch.
AM_MEDIA_TYPE* STDMETHODCALLTYPE CGetFrameFilter::GetMediaType() { return &m_mtCurrent; }

CapturedFrame* STDMETHODCALLTYPE CGetFrameFilter::GetFrameData() { return &m_Frame; }

// Without m_csFrame: the flags and both counts are atomics, and a state change
// that races with a request is one that could as well have come just after
// it, which ends the wait or drops the request.
HRESULT STDMETHODCALLTYPE CGetFrameFilter::NextFrame(BOOL bWait) {
    if (m_bEndOfStream) {
        SetEvent(m_evRelease);
        SetEvent(m_evCaptured);
        return E_FAIL;
    }
    // In the paced state every release is a request that exactly one sample
    // answers; the ticket tells which answer is this call's.
    const bool bPaced = !m_bFreeRun && !m_bStopped;
    const unsigned nTicket = bPaced ? m_requests.Advance() : 0;
    // Set only for a streaming thread that sleeps: one that spins sees the
    // request. A capture finishing meanwhile may answer this request already;
    // the sample that this release then wakes finds no request open and waits
    // again (CaptureWhenReleased).
    if (bPaced)
        m_answers.WakeIfParked(m_evRelease);
    else
        SetEvent(m_evRelease);
    const bool bWillWait = bWait && bPaced;

    bool bAnswered = false;
    if (bWillWait) {
        const unsigned nStateChanges = m_nStateChanges.load();
        // m_answers has reached nTicket
        auto answered = [&] { return m_answers.Count() - nTicket < 0x80000000u; };
        CHandoffSide::Wait wait(m_requests);
        bAnswered = wait.Spin(m_answers, [&] {
            return answered() || m_nStateChanges.load() != nStateChanges;
        }) && answered();
        const DWORD dwStart = bAnswered ? 0 : GetTickCount();
        for (bool bFirst = true; !bAnswered; bFirst = false) {
            if (answered()) {
                bAnswered = true;
                wait.Woken();
                break;
            }
            // End of stream, stop and free run end the wait unanswered.
            if (m_bEndOfStream || m_bStopped || m_bFreeRun) break;
            const DWORD dwWaited = bFirst ? 0 : GetTickCount() - dwStart;  // no time has passed yet
            if (dwWaited >= kCaptureWaitMs) return E_FAIL;
            // Announced before the last test, so that a capture answering
            // after the test sees it and sets the event. A set left over from
            // earlier only costs one more round of this loop.
            wait.Parking();
            const DWORD dwWait =
                answered() ? WAIT_OBJECT_0 : WaitForSingleObject(m_evCaptured, kCaptureWaitMs - dwWaited);
            m_requests.SetUnparked();
            if (dwWait != WAIT_OBJECT_0) return E_FAIL;
        }
    }
    if (m_bStopped) return E_FAIL;
    // A wait ended by the end of the stream, with nothing captured for it,
    // must not pass the previous sample off as a new one.
    if (bWillWait && !bAnswered && m_bEndOfStream) return E_FAIL;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CGetFrameFilter::SetStartTime(REFERENCE_TIME rtStart) {
    CAutoLock lock(&m_csFrame);
    m_rtOffset = rtStart;
    m_Frame.rtStart = rtStart;
    m_Frame.rtStartCopy = rtStart;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CGetFrameFilter::StartFreeRun() {
    CAutoLock lock(&m_csFrame);
    m_bEndOfStream = FALSE;
    m_bFreeRun = TRUE;
    ++m_nStateChanges;
    SetEvent(m_evRelease);
    SetEvent(m_evCaptured);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CGetFrameFilter::StopFreeRun() {
    CAutoLock lock(&m_csFrame);
    m_bFreeRun = FALSE;
    // A release left over from free run would let the next sample through
    // unrequested; back in the paced state only NextFrame releases one. (A
    // thread that was waiting has already been let go by the SetEvent.)
    // Requests that free run cut short are dropped with it. A streaming thread
    // that has said it parks keeps the release: it may not have reached its
    // wait yet, and must see this state change.
    if (!m_answers.Parked()) ResetEvent(m_evRelease);
    m_answers.SetCount(m_requests.Count());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CGetFrameFilter::SetFieldMode(int nMode) {
    CAutoLock lock(&m_csFrame);
    m_nFieldMode = nMode;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CGetFrameFilter::SetSubtype(GUID guidSubtype) {
    CAutoLock lock(&m_csFrame);
    m_guidSubtype = guidSubtype;
    return S_OK;
}

BOOL STDMETHODCALLTYPE CGetFrameFilter::IsEndOfStream() {
    CAutoLock lock(&m_csFrame);
    return m_bEndOfStream;
}

// Written with the record, and read as the record is, after the handshake.
REFERENCE_TIME STDMETHODCALLTYPE CGetFrameFilter::GetFrameLength() { return m_rtFrameLength; }

// ---------------------------------------------------------------------------
// Media types
// ---------------------------------------------------------------------------

HRESULT CGetFrameFilter::SetCaptureFormat(const AM_MEDIA_TYPE* pmt) {
    if (pmt == NULL) return E_POINTER;
    CAutoLock lock(&m_csFrame);
    m_mtCurrent = *pmt;

    if (IsEqualGUID(pmt->majortype, MEDIATYPE_Video)) {
        m_nMediaKind = POMREL_FRAME_PICTURE;
        VideoFormatBlock block;
        if (ReadVideoFormatBlock(m_mtCurrent, &block)) {
            if (block.rtAvgTimePerFrame == 0) WriteAvgTimePerFrame(&m_mtCurrent, kDefaultAvgTimePerFrame);
            m_bmiInput = block.bmiHeader;
        }

        const size_t cbPlanes = YV12PlanesSize(m_bmiInput.biWidth, m_bmiInput.biHeight);
        // Pictures too large for a 32-bit block size are not captured.
        if (cbPlanes > static_cast<size_t>(0x7FFFFFFF - kPictureOverhead)) {
            m_nMediaKind = 0;
            return S_OK;
        }
        const LONG cbNeeded = static_cast<LONG>(cbPlanes) + kPictureOverhead;
        if (cbNeeded > m_cbBuffer) {
            BYTE* pNew = AllocZeroed(cbNeeded);
            if (pNew == NULL) {
                m_nMediaKind = 0;
                return E_OUTOFMEMORY;
            }
            // The record may still point into the old block: keep it until the
            // next picture replaces those addresses. A block retired already
            // is the one the record points into; the current one then has
            // never held a captured picture and can go at once.
            if (m_pRetiredBuffer == NULL)
                m_pRetiredBuffer = m_pBuffer;
            else
                free(m_pBuffer);
            m_pBuffer = pNew;
            m_cbBuffer = cbNeeded;
        }
        BITMAPINFOHEADER bmiYV12 = m_bmiInput;
        bmiYV12.biBitCount = 12;
        bmiYV12.biCompression = kFourccYV12;
        bmiYV12.biSizeImage = static_cast<DWORD>(cbPlanes);
        memcpy(m_pBuffer, &bmiYV12, sizeof(bmiYV12));
    } else if (IsEqualGUID(pmt->majortype, MEDIATYPE_Audio)) {
        m_nMediaKind = POMREL_FRAME_AUDIO;
        if (IsEqualGUID(m_mtCurrent.formattype, FORMAT_WaveFormatEx) && m_mtCurrent.pbFormat != NULL &&
            m_mtCurrent.cbFormat >= offsetof(WAVEFORMATEX, cbSize)) {
            WAVEFORMATEX wfx;
            memset(&wfx, 0, sizeof(wfx));
            memcpy(&wfx, m_mtCurrent.pbFormat, offsetof(WAVEFORMATEX, cbSize));
            m_Frame.nSampleRate = static_cast<int32_t>(wfx.nSamplesPerSec);
            m_Frame.nChannels = wfx.nChannels;
            m_Frame.nBitsPerSample = wfx.wBitsPerSample;
        }
    } else {
        m_nMediaKind = 0;
    }
    return S_OK;
}

HRESULT CGetFrameFilter::CheckInputType(const CMediaType* pmt) {
    if (pmt == NULL) return E_POINTER;
    bool bAccept;
    {
        CAutoLock lock(&m_csFrame);
        if (IsEqualGUID(m_guidSubtype, GUID_NULL))
            bAccept = IsDefaultListType(*pmt);
        else
            bAccept = (IsEqualGUID(pmt->majortype, MEDIATYPE_Video) ||
                       IsEqualGUID(pmt->majortype, MEDIATYPE_Audio)) &&
                      IsEqualGUID(pmt->subtype, m_guidSubtype);
        if (bAccept) return SetCaptureFormat(pmt);
    }
    return E_INVALIDARG;
}

HRESULT CGetFrameFilter::CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) {
    if (dir == PINDIR_INPUT && m_pPicturePlanes == NULL && pReceivePin != NULL) {
        if (SUCCEEDED(pReceivePin->QueryInterface(IID_IPicturePlanes,
                                                  reinterpret_cast<void**>(&m_pPicturePlanes))) &&
            m_pPicturePlanes != NULL)
            m_pPicturePlanes->ReadPlanes(TRUE);  // S_OK, by its definition
        else
            m_pPicturePlanes = NULL;
    }
    return CTransInPlaceFilter::CompleteConnect(dir, pReceivePin);
}

HRESULT CGetFrameFilter::BreakConnect(PIN_DIRECTION dir) {
    if (dir == PINDIR_INPUT && m_pPicturePlanes != NULL) {
        m_pPicturePlanes->ReadPlanes(FALSE);
        m_pPicturePlanes->Release();
        m_pPicturePlanes = NULL;
    }
    return CTransInPlaceFilter::BreakConnect(dir);
}

// ---------------------------------------------------------------------------
// Capture, on the streaming thread
// ---------------------------------------------------------------------------

HRESULT CGetFrameFilter::Receive(IMediaSample* pSample) {
    m_pReceived = pSample;
    const HRESULT hr = CTransInPlaceFilter::Receive(pSample);
    m_pReceived = NULL;
    return hr;
}

HRESULT CGetFrameFilter::Transform(IMediaSample* pSample) {
    if (pSample == NULL) return E_POINTER;
    // Signalled without the lock, and in the paced state only to a host that
    // sleeps: one that spins sees the answer. A late signal is harmless,
    // since NextFrame tests its answer again.
    if (!CaptureWhenReleased(pSample)) return S_OK;
    if (m_bFreeRun)
        SetEvent(m_evCaptured);
    else
        m_requests.WakeIfParked(m_evCaptured);
    return S_OK;
}

bool CGetFrameFilter::AwaitRequest(unsigned nStateChanges) {
    auto requestOpen = [&] { return m_answers.Count() != m_requests.Count(); };
    auto stateChanged = [&] { return m_nStateChanges.load() != nStateChanges; };
    CHandoffSide::Wait wait(m_answers);
    if (wait.Spin(m_requests, [&] { return requestOpen() || stateChanged(); })) return true;
    // Announced before the last test, as the host does for its answer. A
    // state change after that test sets the event and, seeing this thread
    // parked, leaves it set (StopFreeRun), so the wait needs no bound.
    wait.Parking();
    bool bReleased = requestOpen() || stateChanged();
    if (!bReleased) {
        bReleased = WaitForSingleObject(m_evRelease, INFINITE) == WAIT_OBJECT_0;
        if (bReleased) wait.Woken();
    }
    m_answers.SetUnparked();
    return bReleased;
}

bool CGetFrameFilter::CaptureWhenReleased(IMediaSample* pSample) {
    for (;;) {
        // Wait without the lock, so that the host can always reach NextFrame.
        // The flags are read before the wait begins; a state change in
        // between may take its release back at once (StopFreeRun), so the
        // wait also ends when one has happened since they were read.
        const unsigned nStateChanges = m_nStateChanges.load();
        const bool bReleased = !m_bFreeRun && !m_bStopped && AwaitRequest(nStateChanges);

        CAutoLock lock(&m_csFrame);
        AM_MEDIA_TYPE* pmtChanged = NULL;
        if (pSample->GetMediaType(&pmtChanged) == S_OK && pmtChanged != NULL) {
            SetCaptureFormat(pmtChanged);
            DeleteMediaType(pmtChanged);
        }
        // A sample that a stop lets through, or that a state change lets by
        // in the paced state with no request open (a graph stops by pausing
        // first), answers nothing: the record keeps the last sample the host
        // asked for. One woken by a release whose request an earlier sample
        // has answered waits for the next request.
        if (m_bStopped) return true;
        if (!m_bFreeRun && m_answers.Count() == m_requests.Count()) {
            if (bReleased && m_nStateChanges.load() == nStateChanges) continue;
            ResetEvent(m_evRelease);  // the next sample waits for a request
            return false;
        }

        REFERENCE_TIME rtStart = 0, rtStop = 0;
        if (FAILED(pSample->GetTime(&rtStart, &rtStop))) rtStart = rtStop = 0;

        if (m_nMediaKind == POMREL_FRAME_PICTURE)
            CapturePicture(pSample, rtStart, rtStop);
        else if (m_nMediaKind == POMREL_FRAME_AUDIO)
            CaptureAudio(pSample, rtStart, rtStop);

        // The sample answers the oldest open request, if there is one; in free
        // run one that answers none still signals, as every passing sample does.
        // The next sample waits for a request by the counts: a release left
        // set (a host that found this thread parking as it stopped parking)
        // only wakes it to wait again, so it is not reset here.
        const bool bAnswers = m_answers.Count() != m_requests.Count();
        if (bAnswers) m_answers.Advance();
        return bAnswers || m_bFreeRun;
    }
}

void CGetFrameFilter::CapturePicture(IMediaSample* pSample, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop) {
    BITMAPINFOHEADER bmiBlock;
    memcpy(&bmiBlock, m_pBuffer, sizeof(bmiBlock));
    const YV12Planes planes = MakeYV12Planes(Planes(), bmiBlock.biWidth, bmiBlock.biHeight);

    // Planes handed over beside the sample leave its buffer without the picture.
    PicturePlanes source;
    const PictureFormat* pFormat = FindPictureFormat(m_bmiInput.biCompression, m_bmiInput.biBitCount);
    BYTE* pData = NULL;
    if (m_pPicturePlanes != NULL &&
        m_pPicturePlanes->PlanesOf(m_pReceived != NULL ? m_pReceived : pSample, &source) == S_OK) {
        CopyPlanesToYV12(source.pY, source.nStrideY, source.pU, source.nStrideU, source.pV, source.nStrideV,
                         source.nWidth, source.nHeight, planes);
    } else if (pFormat != NULL && SUCCEEDED(pSample->GetPointer(&pData)) && pData != NULL) {
        PictureSample sample;
        sample.pData = pData;
        sample.cbValid = pSample->GetActualDataLength();
        sample.cbBuffer = pSample->GetSize();
        pFormat->pfnConvert(*pFormat, m_bmiInput, sample, planes);
    }

    m_Frame.nKind = POMREL_FRAME_PICTURE;
    m_Frame.nFixed1 = 1;
    m_Frame.nFixed2 = 2;
    m_Frame.pY = planes.pY;
    m_Frame.pU = planes.pU;
    m_Frame.pV = planes.pV;
    m_Frame.nWidth = bmiBlock.biWidth;
    m_Frame.nHeight = bmiBlock.biHeight;
    m_Frame.nStrideY = bmiBlock.biWidth;
    m_Frame.nStrideU = (bmiBlock.biWidth + 1) / 2;
    m_Frame.nStrideV = (bmiBlock.biWidth + 1) / 2;
    WriteTimes(rtStart, rtStop);
    FreeRetiredBuffer();

    if (m_nFieldMode >= 1 && m_nFieldMode <= 4) {
        // The record keeps the sign of a top-down format's height, but the
        // planes run from the top downwards whatever it is: the fields are
        // those of the planes.
        CapturedFrame planesView = m_Frame;
        planesView.nWidth = planes.nWidth;
        planesView.nHeight = planes.nHeight;
        ProcessFields(&planesView, m_nFieldMode);
    }
}

void CGetFrameFilter::CaptureAudio(IMediaSample* pSample, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop) {
    BYTE* pData = NULL;
    LONG cbValid = pSample->GetActualDataLength();
    if (FAILED(pSample->GetPointer(&pData)) || pData == NULL || cbValid < 0) cbValid = 0;
    // A first sample of no bytes allocates nothing: the record then says 0
    // bytes at NULL.
    if (cbValid > m_cbBuffer) {
        if (cbValid > 0x7FFFFFFF - kSpareBytes) return;
        BYTE* pNew = AllocZeroed(cbValid + kSpareBytes);
        if (pNew == NULL) return;
        free(m_pBuffer);
        m_pBuffer = pNew;
        m_cbBuffer = cbValid + kSpareBytes;
    }
    if (cbValid > 0) memcpy(m_pBuffer, pData, static_cast<size_t>(cbValid));

    m_Frame.nKind = POMREL_FRAME_AUDIO;
    m_Frame.pData = m_pBuffer;
    m_Frame.nDataLength = static_cast<uint32_t>(cbValid);
    m_Frame.nBufferSize = m_cbBuffer;
    WriteTimes(rtStart, rtStop);
}

void CGetFrameFilter::WriteTimes(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop) {
    m_Frame.rtStart = m_rtOffset + rtStart;
    m_Frame.rtStartCopy = m_Frame.rtStart;
    m_rtFrameLength = rtStop - rtStart;
    m_Frame.nDuration = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(m_rtFrameLength)));
}

void CGetFrameFilter::FreeRetiredBuffer() {
    free(m_pRetiredBuffer);
    m_pRetiredBuffer = NULL;
}

// ---------------------------------------------------------------------------
// End of stream, flush and state changes release every wait
// ---------------------------------------------------------------------------

HRESULT CGetFrameFilter::EndOfStream() {
    CAutoLock lock(&m_csFrame);
    m_bEndOfStream = TRUE;
    ++m_nStateChanges;  // ends a spin for an answer at once
    SetEvent(m_evRelease);
    SetEvent(m_evCaptured);
    return CTransInPlaceFilter::EndOfStream();
}

HRESULT CGetFrameFilter::BeginFlush() {
    StartFreeRun();
    return CTransInPlaceFilter::BeginFlush();
}

HRESULT CGetFrameFilter::EndFlush() {
    StopFreeRun();
    return CTransInPlaceFilter::EndFlush();
}

STDMETHODIMP CGetFrameFilter::Stop() {
    {
        CAutoLock lock(&m_csFrame);
        m_bStopped = TRUE;
        StartFreeRun();
        StopFreeRun();
    }
    return CTransInPlaceFilter::Stop();
}

STDMETHODIMP CGetFrameFilter::Pause() {
    {
        CAutoLock lock(&m_csFrame);
        m_bStopped = FALSE;
        StartFreeRun();
        StopFreeRun();
    }
    return CTransInPlaceFilter::Pause();
}
