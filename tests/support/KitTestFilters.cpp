/*
 * Provides a small streaming chain whose data can be followed by number. The source writes each
 * picture's number into its first bytes on its own thread, the in-place transform changes the
 * first byte and can park that thread, and the renderer reads the number back into a list. Event
 * handles and atomics link the test's thread with the streaming thread. The sink and clock doubles
 * have fixed reference counts, so their owner must keep them alive while filters use them.
 */
#include "KitTestFilters.h"

#include <cstring>

#include <WideText.h>

const CLSID CLSID_KitTestSource = {0x5a1e0001, 0x1111, 0x4a4a, {0x80, 0, 0, 0, 0, 0, 0, 1}};
const CLSID CLSID_KitTestInPlace = {0x5a1e0002, 0x1111, 0x4a4a, {0x80, 0, 0, 0, 0, 0, 0, 2}};
const CLSID CLSID_KitTestRenderer = {0x5a1e0003, 0x1111, 0x4a4a, {0x80, 0, 0, 0, 0, 0, 0, 3}};

void MakePictureType(CMediaType* pmt, LONG width) {
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&MEDIASUBTYPE_YV12);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER* pvi =
        reinterpret_cast<VIDEOINFOHEADER*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    // Types are compared with their format bytes, so the block must be cleared or leftover bytes
    // would make two equal pictures differ.
    std::memset(pvi, 0, sizeof(*pvi));
    pvi->AvgTimePerFrame = 400000;
    pvi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    pvi->bmiHeader.biWidth = width;
    pvi->bmiHeader.biHeight = 8;
    pvi->bmiHeader.biBitCount = 12;
    pvi->bmiHeader.biCompression = 0x32315659;
    // For width 16 this is 16 * 8 * 3 / 2 = 192 bytes, the minimum buffer size the source asks
    // for.
    pvi->bmiHeader.biSizeImage = static_cast<DWORD>(width * 8 * 3 / 2);
    pmt->SetSampleSize(pvi->bmiHeader.biSizeImage);
}

// Source ---------------------------------------------------------------------

CTestSourcePin::CTestSourcePin(CTestSource* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseOutputPin(NULL, pFilter, pLock, phr, WTEXT("Out")) {}

HRESULT CTestSourcePin::CheckMediaType(const CMediaType* pmt) {
    CMediaType mine;
    MakePictureType(&mine);
    return *pmt == mine ? S_OK : E_FAIL;
}

HRESULT CTestSourcePin::GetMediaType(int iPosition, CMediaType* pmt) {
    if (iPosition != 0) return S_FALSE;
    MakePictureType(pmt);
    return S_OK;
}

HRESULT CTestSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    ALLOCATOR_PROPERTIES request = *pProps, actual;
    if (request.cBuffers < 2) request.cBuffers = 2;
    if (request.cbBuffer < 192) request.cbBuffer = 192;
    return pAlloc->SetProperties(&request, &actual);
}

CTestSource::CTestSource() : CBaseFilter(NULL, NULL, &m_csFilter, CLSID_KitTestSource) {
    HRESULT hr = S_OK;
    m_pPin = new CTestSourcePin(this, &m_csFilter, &hr);
}

CTestSource::~CTestSource() {
    // The thread uses m_pPin, and destroying a joinable std::thread ends the process, so the join
    // comes first. It blocks while a push is held downstream.
    Join();
    delete m_pPin;
}

void CTestSource::StartPushing(int cFrames, REFERENCE_TIME rtFirst) {
    // A running push must end first: assigning over a joinable std::thread would end the process,
    // and the old thread could overwrite the new result.
    Join();
    m_hrPush = S_OK;
    m_thread = std::thread([this, cFrames, rtFirst] {
        for (int i = 0; i < cFrames; i++) {
            IMediaSample* pSample = NULL;
            HRESULT hr = m_pPin->GetDeliveryBuffer(&pSample, NULL, NULL, 0);
            if (FAILED(hr)) {
                m_hrPush = hr;
                return;
            }
            BYTE* p = NULL;
            pSample->GetPointer(&p);
            std::memcpy(p, &i, sizeof(i));
            pSample->SetActualDataLength(sizeof(i));
            // Picture 3 with rtFirst 0 runs from 1200000 to 1600000, that is 120 to 160 ms.
            REFERENCE_TIME rtStart = rtFirst + i * 400000LL, rtStop = rtStart + 400000;
            pSample->SetTime(&rtStart, &rtStop);
            pSample->SetSyncPoint(TRUE);
            hr = m_pPin->Deliver(pSample);
            pSample->Release();
            // S_FALSE also stops the push: it is a success code, but it means downstream takes no
            // more samples. No end of stream follows.
            if (hr != S_OK) {
                m_hrPush = hr;
                return;
            }
        }
        m_pPin->DeliverEndOfStream();
    });
}

HRESULT CTestSource::Join() {
    if (m_thread.joinable()) m_thread.join();
    return m_hrPush;
}

// In-place transform ------------------------------------------------------------

CTestInPlace::CTestInPlace(bool bModifiesData)
    : CTransInPlaceFilter(NULL, NULL, CLSID_KitTestInPlace, NULL, bModifiesData),
      m_hRelease(CreateEventW(NULL, FALSE, FALSE, NULL)),
      m_hWaiting(CreateEventW(NULL, FALSE, FALSE, NULL)) {}

CTestInPlace::~CTestInPlace() {
    CloseHandle(m_hRelease);
    CloseHandle(m_hWaiting);
}

HRESULT CTestInPlace::CheckInputType(const CMediaType* mtIn) {
    return IsEqualGUID(*mtIn->Type(), MEDIATYPE_Video) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTestInPlace::Transform(IMediaSample* pSample) {
    // Both events reset themselves, so one signal lets one waiting sample through.
    if (m_bHold && !m_bFreeRun) {
        SetEvent(m_hWaiting);
        WaitForSingleObject(m_hRelease, INFINITE);
    }
    BYTE* p = NULL;
    pSample->GetPointer(&p);
    // The byte wraps without a carry: picture 5 is rendered as 6, but 255 as 0.
    p[0] = static_cast<BYTE>(p[0] + 1);
    m_cTransformed++;
    return S_OK;
}

STDMETHODIMP CTestInPlace::Stop() {
    // Free run is set before the signal, or the freed thread could wait again on the next sample.
    // Both precede the base Stop, which needs the streaming thread out of Transform.
    m_bFreeRun = true;
    SetEvent(m_hRelease);
    return CTransInPlaceFilter::Stop();
}

STDMETHODIMP CTestInPlace::Pause() {
    // Turns holding back on after a Stop. It does not signal m_hRelease, so a thread already
    // waiting stays there.
    m_bFreeRun = false;
    return CTransInPlaceFilter::Pause();
}

HRESULT CTestInPlace::BeginFlush() {
    m_bFreeRun = true;
    SetEvent(m_hRelease);
    return CTransInPlaceFilter::BeginFlush();
}

HRESULT CTestInPlace::EndFlush() {
    m_bFreeRun = false;
    return CTransInPlaceFilter::EndFlush();
}

// Applies from the next sample on; Hold(false) does not wake a thread that is already waiting.
void CTestInPlace::Hold(bool bHold) { m_bHold = bHold; }

// Each call uses up one signal, which is kept if Transform got there first. Without a held sample
// it never returns.
void CTestInPlace::WaitUntilHeld() { WaitForSingleObject(m_hWaiting, INFINITE); }

// Renderer ----------------------------------------------------------------------

CTestRenderer::CTestRenderer(bool bDrawNow)
    : CBaseRenderer(CLSID_KitTestRenderer, NULL, NULL, NULL), m_bDrawNow(bDrawNow) {}

HRESULT CTestRenderer::CheckMediaType(const CMediaType* pmt) {
    return IsEqualGUID(*pmt->Type(), MEDIATYPE_Video) ? S_OK : E_FAIL;
}

HRESULT CTestRenderer::DoRenderSample(IMediaSample* pSample) {
    BYTE* p = NULL;
    pSample->GetPointer(&p);
    int n = 0;
    std::memcpy(&n, p, sizeof(n));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rendered.push_back(n);
    return S_OK;
}

HRESULT CTestRenderer::ShouldDrawSampleNow(IMediaSample* pSample, REFERENCE_TIME* ptrStart,
                                           REFERENCE_TIME* ptrEnd) {
    // S_OK makes the base class render at once instead of waiting for the clock.
    if (m_bDrawNow) return S_OK;
    return CBaseRenderer::ShouldDrawSampleNow(pSample, ptrStart, ptrEnd);
}

std::vector<int> CTestRenderer::Rendered() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rendered;
}

// Doubles ------------------------------------------------------------------------

STDMETHODIMP CEventSinkDouble::QueryInterface(REFIID riid, void** ppv) {
    // IUnknown goes through IFilterGraph because both bases contain one; using the same one each
    // time keeps the object's COM identity.
    if (IsEqualGUID(riid, IID_IMediaEventSink)) {
        *ppv = static_cast<IMediaEventSink*>(this);
    } else if (IsEqualGUID(riid, IID_IFilterGraph) || IsEqualGUID(riid, IID_IUnknown)) {
        *ppv = static_cast<IFilterGraph*>(this);
    } else {
        *ppv = NULL;
        return E_NOINTERFACE;
    }
    return S_OK;
}

STDMETHODIMP CEventSinkDouble::Notify(LONG EventCode, LONG_PTR /*EventParam1*/, LONG_PTR EventParam2) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.emplace_back(EventCode, EventParam2);
    return S_OK;
}

int CEventSinkDouble::Count(LONG code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (auto& e : m_events) n += e.first == code;
    return n;
}

// The latest match wins: parameters 5 then 9 give 9. No match gives 0, so use Count to tell that
// from a recorded 0.
LONG_PTR CEventSinkDouble::LastParam2(LONG code) {
    std::lock_guard<std::mutex> lock(m_mutex);
    LONG_PTR p = 0;
    for (auto& e : m_events)
        if (e.first == code) p = e.second;
    return p;
}

STDMETHODIMP CFrozenClock::QueryInterface(REFIID riid, void** ppv) {
    if (IsEqualGUID(riid, IID_IReferenceClock) || IsEqualGUID(riid, IID_IUnknown)) {
        *ppv = static_cast<IReferenceClock*>(this);
        return S_OK;
    }
    *ppv = NULL;
    return E_NOINTERFACE;
}

STDMETHODIMP CFrozenClock::GetTime(REFERENCE_TIME* pTime) {
    *pTime = 0;
    return S_OK;
}

// Cookies run 101, 102 and so on, never 0, which the base renderer takes to mean no advise is
// pending.
STDMETHODIMP CFrozenClock::AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR* pdwAdviseCookie) {
    *pdwAdviseCookie = static_cast<DWORD_PTR>(++m_cAdvise) + 100;
    return S_OK;
}

STDMETHODIMP CFrozenClock::Unadvise(DWORD_PTR) {
    m_cUnadvise++;
    return S_OK;
}
