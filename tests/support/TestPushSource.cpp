/*
 * Streams numbered samples from a worker thread through one output pin, whose seeking calls are
 * passed on to the filter. The options and the sample number alone settle the format, contents and
 * place in time of what is delivered. Pause starts the thread; Stop and SeekTo end it by setting
 * m_bQuit, releasing its waits and joining it, in that order, and m_csSeek keeps the three from
 * overlapping. m_nNext holds the place in the stream across stops and seeks.
 */
#include "TestPushSource.h"

#include <string.h>

#include <algorithm>

#include <pomrel_filter_registry.h>
#include <WideText.h>

namespace {
const CLSID CLSID_TestPushSource = {0x7f1d0010, 0x3333, 0x4c4c, {0x82, 0, 0, 0, 0, 0, 0, 0x10}};

// 10^7 * nDen / nNum to the nearest unit.
REFERENCE_TIME FrameTimeOf(int64_t nFrames, const TestPushSourceOptions& options) {
    // Working from the frame number keeps rounding errors from adding up. At 30000/1001 frame 1
    // starts at 333667 and frame 3 at exactly 1001000, where three rounded frames would give
    // 1001001. Half the divisor is added to round to nearest; nRateNum must not be 0.
    const int64_t nUnits = nFrames * 10000000 * options.nRateDen;
    return (nUnits + options.nRateNum / 2) / options.nRateNum;
}

// Both GetMediaType and CheckMediaType build their type here, so the pin accepts just what it
// offers.
void MakeType(const TestPushSourceOptions& options, CMediaType* pmt) {
    pmt->InitMediaType();
    if (options.bAudio) {
        pmt->SetType(&MEDIATYPE_Audio);
        pmt->SetSubtype(&MEDIASUBTYPE_PCM);
        pmt->SetFormatType(&FORMAT_WaveFormatEx);
        WAVEFORMATEX* pwf = reinterpret_cast<WAVEFORMATEX*>(pmt->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
        memset(pwf, 0, sizeof(*pwf));
        pwf->wFormatTag = WAVE_FORMAT_PCM;
        pwf->nChannels = 1;
        pwf->nSamplesPerSec = 8000;
        pwf->wBitsPerSample = 16;
        pwf->nBlockAlign = 2;
        pwf->nAvgBytesPerSec = kTestAvgBytesPerSec;
        pmt->SetSampleSize(2);
        return;
    }
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&MEDIASUBTYPE_YV12);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER* pvi =
        reinterpret_cast<VIDEOINFOHEADER*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    // Fields not set below must be zero, as CheckMediaType compares the whole type.
    memset(pvi, 0, sizeof(*pvi));
    pvi->AvgTimePerFrame = FrameTimeOf(1, options);
    pvi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    pvi->bmiHeader.biWidth = kTestPictureWidth;
    pvi->bmiHeader.biHeight = kTestPictureHeight;
    pvi->bmiHeader.biPlanes = 1;
    pvi->bmiHeader.biBitCount = 12;
    pvi->bmiHeader.biCompression = MEDIASUBTYPE_YV12.Data1;
    // YV12 has a full-size luma plane and two quarter-size chroma planes: 16 * 8 * 3 / 2 = 192
    // bytes, the length ThreadMain fills.
    pvi->bmiHeader.biSizeImage = kTestPictureWidth * kTestPictureHeight * 3 / 2;
    pmt->SetSampleSize(pvi->bmiHeader.biSizeImage);
}
}  // namespace

// Pin ---------------------------------------------------------------------------

CTestPushSourcePin::CTestPushSourcePin(CTestPushSource* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseOutputPin(NULL, pFilter, pLock, phr, WTEXT("Out")), m_pSource(pFilter) {}

STDMETHODIMP CTestPushSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (IsEqualGUID(riid, IID_IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Anything but an exact match is refused, because ThreadMain writes one fixed layout and can't
// adapt to another size or stride.
HRESULT CTestPushSourcePin::CheckMediaType(const CMediaType* pmt) {
    CMediaType mine;
    MakeType(m_pSource->Options(), &mine);
    return *pmt == mine ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTestPushSourcePin::GetMediaType(int iPosition, CMediaType* pmt) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return S_FALSE;
    MakeType(m_pSource->Options(), pmt);
    return S_OK;
}

HRESULT CTestPushSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    ALLOCATOR_PROPERTIES request = *pProps, actual;
    // Larger requests from downstream are kept. The 1600-byte minimum is an audio block and also
    // covers a 192-byte picture.
    if (request.cBuffers < 2) request.cBuffers = 2;
    if (request.cbBuffer < kTestBlockBytes) request.cbBuffer = kTestBlockBytes;
    return pAlloc->SetProperties(&request, &actual);
}

STDMETHODIMP CTestPushSourcePin::GetCapabilities(DWORD* pCapabilities) {
    if (pCapabilities == NULL) return E_POINTER;
    *pCapabilities =
        AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos |
        (m_pSource->Options().bNoDuration ? 0 : AM_SEEKING_CanGetDuration) |
        (m_pSource->Options().bNoAbsoluteSeek
             ? 0
             : AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards);
    return S_OK;
}

STDMETHODIMP CTestPushSourcePin::CheckCapabilities(DWORD* pCapabilities) {
    if (pCapabilities == NULL) return E_POINTER;
    DWORD dwHave = 0;
    GetCapabilities(&dwHave);
    const DWORD dwAsked = *pCapabilities;
    *pCapabilities &= dwHave;
    // The caller's mask is cut down to what is available: S_OK if nothing was lost, S_FALSE if
    // some is left, E_FAIL if none is. Asking for nothing gives S_OK.
    return *pCapabilities == dwAsked ? S_OK : (*pCapabilities ? S_FALSE : E_FAIL);
}

STDMETHODIMP CTestPushSourcePin::IsFormatSupported(const GUID* pFormat) {
    if (pFormat == NULL) return E_POINTER;
    // Media time is the one format, so positions go to and from the filter in 100 ns units without
    // conversion.
    return IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
}
STDMETHODIMP CTestPushSourcePin::QueryPreferredFormat(GUID* pFormat) { return GetTimeFormat(pFormat); }
STDMETHODIMP CTestPushSourcePin::GetTimeFormat(GUID* pFormat) {
    if (pFormat == NULL) return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}
STDMETHODIMP CTestPushSourcePin::IsUsingTimeFormat(const GUID* pFormat) { return IsFormatSupported(pFormat); }
STDMETHODIMP CTestPushSourcePin::SetTimeFormat(const GUID* pFormat) {
    return IsFormatSupported(pFormat) == S_OK ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CTestPushSourcePin::GetDuration(LONGLONG* pDuration) {
    if (pDuration == NULL) return E_POINTER;
    if (m_pSource->Options().bNoDuration) return E_NOTIMPL;
    *pDuration = m_pSource->Duration();
    return S_OK;
}
// The stop position is the end of the stream, and is reported even when bNoDuration makes
// GetDuration fail.
STDMETHODIMP CTestPushSourcePin::GetStopPosition(LONGLONG* pStop) {
    if (pStop == NULL) return E_POINTER;
    *pStop = m_pSource->Duration();
    return S_OK;
}
STDMETHODIMP CTestPushSourcePin::GetCurrentPosition(LONGLONG* pCurrent) {
    if (pCurrent == NULL) return E_POINTER;
    *pCurrent = m_pSource->Position();
    return S_OK;
}
STDMETHODIMP CTestPushSourcePin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG*, DWORD) {
    // This test comes first, so a call that moves only the stop position succeeds without effect,
    // even with bNoAbsoluteSeek or a null pCurrent.
    if ((dwCurrentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_NoPositioning) return S_OK;
    if (m_pSource->Options().bNoAbsoluteSeek) return E_NOTIMPL;
    if (pCurrent == NULL) return E_POINTER;
    if ((dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_AbsolutePositioning)
        return E_INVALIDARG;
    return m_pSource->SeekTo(*pCurrent);
}
STDMETHODIMP CTestPushSourcePin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    if (pCurrent) *pCurrent = m_pSource->Position();
    if (pStop) *pStop = m_pSource->Duration();
    return S_OK;
}
STDMETHODIMP CTestPushSourcePin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    if (pEarliest) *pEarliest = 0;
    if (pLatest) *pLatest = m_pSource->Duration();
    return S_OK;
}
STDMETHODIMP CTestPushSourcePin::GetRate(double* pdRate) {
    if (pdRate == NULL) return E_POINTER;
    *pdRate = 1.0;
    return S_OK;
}
STDMETHODIMP CTestPushSourcePin::GetPreroll(LONGLONG* pllPreroll) {
    if (pllPreroll == NULL) return E_POINTER;
    *pllPreroll = 0;
    return S_OK;
}

// Filter ------------------------------------------------------------------------

CTestPushSource::CTestPushSource(const TestPushSourceOptions& options)
    : CBaseFilter(NULL, NULL, &m_csFilter, CLSID_TestPushSource), m_options(options) {
    HRESULT hr = S_OK;
    m_pPin = new CTestPushSourcePin(this, &m_csFilter, &hr);
}

CTestPushSource::~CTestPushSource() {
    // The thread uses the pin, so it has to be joined before the pin is deleted.
    StopThread();
    delete m_pPin;
}

STDMETHODIMP CTestPushSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (IsEqualGUID(riid, IID_IFileSourceFilter))
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CTestPushSource::Load(LPCOLESTR, const AM_MEDIA_TYPE*) { return S_OK; }
STDMETHODIMP CTestPushSource::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE*) {
    if (ppszFileName) *ppszFileName = NULL;
    return E_NOTIMPL;
}

STDMETHODIMP CTestPushSource::Pause() {
    CAutoLock seek(&m_csSeek);
    // Read before the base class changes the state. Only a pause from stopped starts the thread; a
    // pause from running leaves the existing one alone.
    const bool bFromStopped = IsStopped();
    HRESULT hr = CBaseFilter::Pause();
    if (SUCCEEDED(hr) && bFromStopped && m_pPin->IsConnected()) StartThread();
    return hr;
}

// m_nNext and m_rtSegment are left as they are, so a later Pause goes on from the first sample not
// yet accepted downstream.
STDMETHODIMP CTestPushSource::Stop() {
    CAutoLock seek(&m_csSeek);
    // Decommitting the allocator (in the kit's Stop) ends a GetDeliveryBuffer
    // wait; the thread is joined afterwards, outside the filter lock.
    m_bQuit = true;
    HRESULT hr = CBaseFilter::Stop();
    StopThread();
    return hr;
}

REFERENCE_TIME CTestPushSource::StartOf(int n) const {
    // n may equal nSamples, which gives the duration. Audio blocks last 0.1 s, so block 3 starts
    // at 3000000.
    return m_options.bAudio ? n * REFERENCE_TIME{1000000} : FrameTimeOf(n, m_options);
}

HRESULT CTestPushSource::SeekTo(REFERENCE_TIME rtPosition) {
    CAutoLock seek(&m_csSeek);
    // The division below is only an estimate, since frame times are rounded. At 30000/1001,
    // position 1001000 / 333667 gives 2, but picture 3 starts exactly there, so the loop steps up
    // to 3. A position at or past the end gives nSamples, and the thread then sends just the end
    // of stream.
    if (rtPosition < 0) rtPosition = 0;
    // The sample that covers the position.
    int nTarget = (int)std::min<REFERENCE_TIME>(rtPosition / std::max<REFERENCE_TIME>(1, StartOf(1)),
                                                m_options.nSamples);
    while (nTarget < m_options.nSamples && StartOf(nTarget + 1) <= rtPosition) ++nTarget;
    while (nTarget > 0 && StartOf(nTarget) > rtPosition) --nTarget;
    // A thread that has run to its end stays joinable until joined, so a seek after the end of
    // stream also takes the flushing path and streams again.
    if (!m_thread.joinable()) {
        m_nNext = nTarget;
        m_rtSegment = rtPosition;
        return S_OK;
    }
    // A running stream: flush downstream so that the thread leaves any wait
    // there, then start afresh in a new segment stamped from zero.
    m_bQuit = true;
    // The join must fall between the two flush calls: before the first the thread could still be
    // blocked downstream, and after the second it could deliver an old sample into the new stream.
    m_pPin->DeliverBeginFlush();
    StopThread();
    m_pPin->DeliverEndFlush();
    // Set only after the join, because the old thread also writes m_nNext and reads m_rtSegment,
    // which is not atomic.
    m_nNext = nTarget;
    m_rtSegment = rtPosition;
    m_pPin->DeliverNewSegment(rtPosition, Duration(), 1.0);
    StartThread();
    return S_OK;
}

void CTestPushSource::StartThread() {
    // Assigning to a std::thread that is still joinable ends the process, so a finished thread is
    // joined first. Clearing m_bQuit must wait for that join, or the old thread could miss the
    // request to quit.
    StopThread();
    m_bQuit = false;
    m_thread = std::thread([this] { ThreadMain(); });
}

void CTestPushSource::StopThread() {
    // This only waits: a caller that wants the thread to end early sets m_bQuit first. It must not
    // run on the streaming thread itself, and a second call does nothing.
    if (m_thread.joinable()) m_thread.join();
}

void CTestPushSource::ThreadMain() {
    while (!m_bQuit) {
        const int n = m_nNext;
        if (n >= m_options.nSamples) {
            m_pPin->DeliverEndOfStream();
            return;
        }
        IMediaSample* pSample = NULL;
        // Fails once the allocator is decommitted or the pin is flushing; the thread then leaves
        // without sending an end of stream.
        if (FAILED(m_pPin->GetDeliveryBuffer(&pSample, NULL, NULL, 0))) return;
        BYTE* p = NULL;
        pSample->GetPointer(&p);
        LONG cb = 0;
        if (m_options.bAudio) {
            cb = kTestBlockBytes;
            for (LONG i = 0; i < cb / 2; ++i) reinterpret_cast<int16_t*>(p)[i] = (int16_t)n;
        } else {
            cb = kTestPictureWidth * kTestPictureHeight * 3 / 2;
            memset(p, n & 0xFF, (size_t)cb);
        }
        pSample->SetActualDataLength(cb);
        // Stamps count from the position sought. After a seek to 500000 at 25 pictures a second,
        // picture 1 (400000 to 800000) is stamped -100000 to 300000.
        REFERENCE_TIME rtStart = StartOf(n) - m_rtSegment, rtStop = StartOf(n + 1) - m_rtSegment;
        pSample->SetTime(&rtStart, &rtStop);
        pSample->SetSyncPoint(TRUE);
        // A stop or seek may have come while the thread waited for the buffer, which must still be
        // released to go back to the allocator.
        if (m_bQuit) {
            pSample->Release();
            return;
        }
        const HRESULT hr = m_pPin->Deliver(pSample);
        pSample->Release();
        // S_FALSE also means that downstream wants no more. m_nNext is not advanced, so Position
        // still gives the start of the refused sample.
        if (hr != S_OK) return;
        m_nNext = n + 1;
    }
}

// Registration ----------------------------------------------------------------------

TestPushSourceRegistration::TestPushSourceRegistration(const char16_t* pszExtension,
                                                       const TestPushSourceOptions& options) {
    pomrel::FilterRegistration entry;
    entry.clsid = CLSID_TestPushSource;
    entry.name = u"Test Push Source";
    entry.dwMerit = MERIT_NORMAL;
    entry.outputTypes = {{options.bAudio ? MEDIATYPE_Audio : MEDIATYPE_Video, GUID_NULL}};
    entry.bSource = true;
    entry.extensions = {pszExtension};
    // The options are captured by copy, so the caller's struct need not outlive the constructor.
    // Each call makes a new filter, and the query takes the reference that the caller receives.
    entry.factory = [options](IBaseFilter** ppFilter) {
        CTestPushSource* pSource = new CTestPushSource(options);
        return pSource->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
    };
    pomrel::RegisterFilter(entry);
}

// Removal goes by the class id alone, which is the same for every extension and set of options.
TestPushSourceRegistration::~TestPushSourceRegistration() { pomrel::UnregisterFilter(CLSID_TestPushSource); }
