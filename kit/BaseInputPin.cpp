/*
 * Receiving end of a memory-based pin connection: it holds the agreed allocator and screens
 * samples before a derived pin uses them. During connection the peer can ask for an allocator with
 * GetAllocator and settles the choice with NotifyAllocator, which leaves a counted reference in
 * m_pAllocator. While streaming, Receive asks CheckStreaming first and then fills m_SampleProps
 * for the steps that follow. CheckStreaming reads the atomic flushing and error flags without
 * taking m_pLock; EndFlush and Inactive clear them.
 */
#include "BaseInputPin.h"

#include <cstring>

#include "MemAllocator.h"

CBaseInputPin::CBaseInputPin(LPCWSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                             LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT) {
    // m_SampleProps has no initializer of its own, so without this its flags and pointers would be
    // undefined until the first Receive.
    std::memset(&m_SampleProps, 0, sizeof(m_SampleProps));
}

CBaseInputPin::~CBaseInputPin() {
    if (m_pAllocator != NULL) m_pAllocator->Release();
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualGUID(riid, IID_IMemInputPin)) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (ppAllocator == NULL) return E_POINTER;
    CAutoLock lock(m_pLock);
    // Made on first demand and kept: later calls return the same object until NotifyAllocator
    // replaces it or BreakConnect drops it.
    if (m_pAllocator == NULL) {
        HRESULT hr = S_OK;
        CMemAllocator* pAlloc = new CMemAllocator(NULL, NULL, &hr);
        if (FAILED(hr)) {
            delete pAlloc;
            *ppAllocator = NULL;
            return hr;
        }
        m_pAllocator = static_cast<IMemAllocator*>(pAlloc);
        // This reference is the pin's own; the AddRef further down is the caller's.
        m_pAllocator->AddRef();
    }
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    if (pAllocator == NULL) return E_POINTER;
    CAutoLock lock(m_pLock);
    // AddRef precedes the Release of the old allocator: if the peer passes the one already held,
    // the reverse order could destroy it in between.
    pAllocator->AddRef();
    if (m_pAllocator != NULL) m_pAllocator->Release();
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* /*pProps*/) { return E_NOTIMPL; }

HRESULT CBaseInputPin::CheckStreaming() {
    // The order decides the answer: a stopped pin that is also flushing reports VFW_E_WRONG_STATE.
    // S_FALSE is a success code, so callers must compare with S_OK and not use SUCCEEDED.
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bFlushing) return S_FALSE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
    if (pSample == NULL) return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;

    IMediaSample2* pSample2 = NULL;
    if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&pSample2))) &&
        pSample2 != NULL) {
        hr = pSample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
        pSample2->Release();
        if (FAILED(hr)) return hr;
    } else {
        // A foreign IMediaSample: rebuild the properties from its methods.
        std::memset(&m_SampleProps, 0, sizeof(m_SampleProps));
        m_SampleProps.cbData = sizeof(m_SampleProps);
        hr = pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
        if (SUCCEEDED(hr)) {
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
            // A success code other than S_OK means a start time without a stop time, so TIMEVALID
            // then stands alone.
            if (hr == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_STOPVALID;
        }
        AM_MEDIA_TYPE* pmt = NULL;
        if (pSample->GetMediaType(&pmt) == S_OK && pmt != NULL) {
            // Only a flag is needed below; the sample keeps its own copy.
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
            // mt takes a copy so that the type handed out by GetMediaType can be freed before the
            // check, whatever its outcome.
            CMediaType mt(*pmt);
            DeleteMediaType(pmt);
            if (CheckMediaType(&mt) != S_OK) {
                EndOfStream();
                m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
                // From now on CheckStreaming answers VFW_E_RUNTIME_ERROR, until EndFlush or
                // Inactive clears the flag.
                m_bRunTimeError = TRUE;
                return VFW_E_INVALIDMEDIATYPE;
            }
        }
        if (pSample->IsSyncPoint() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
        if (pSample->IsPreroll() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
        if (pSample->IsDiscontinuity() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
        m_SampleProps.lActual = pSample->GetActualDataLength();
        m_SampleProps.cbBuffer = pSample->GetSize();
        pSample->GetPointer(&m_SampleProps.pbBuffer);
        return S_OK;
    }

    if ((m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) && m_SampleProps.pMediaType != NULL) {
        CMediaType mt(*m_SampleProps.pMediaType);
        if (CheckMediaType(&mt) != S_OK) {
            EndOfStream();
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            m_bRunTimeError = TRUE;
            return VFW_E_INVALIDMEDIATYPE;
        }
    }
    return S_OK;
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
    if (pSamples == NULL || nSamplesProcessed == NULL) return E_POINTER;
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    while (nSamples-- > 0) {
        // The count doubles as the index of the next sample. With 3 samples and S_FALSE on the
        // second, the loop ends with a count of 1 and returns S_FALSE.
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK) break;
        (*nSamplesProcessed)++;
    }
    return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock() {
    int cPins = m_pFilter->GetPinCount();
    int cOutputs = 0;
    for (int i = 0; i < cPins; i++) {
        CBasePin* pPin = m_pFilter->GetPin(i);
        PIN_DIRECTION dir;
        if (pPin == NULL || FAILED(pPin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
        cOutputs++;
        IPin* pConnected = pPin->GetConnected();
        // An unconnected output cannot block but has been counted, so a filter with only such
        // outputs answers S_FALSE.
        if (pConnected == NULL) continue;
        IMemInputPin* pInput = NULL;
        if (SUCCEEDED(pConnected->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pInput))) &&
            pInput != NULL) {
            HRESULT hr = pInput->ReceiveCanBlock();
            pInput->Release();
            // An error counts as "may block", and so does a peer without IMemInputPin, which
            // cannot be asked.
            if (hr != S_FALSE) return S_OK;
        } else {
            return S_OK;
        }
    }
    return cOutputs == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseInputPin::BeginFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
    CAutoLock lock(m_pLock);
    m_bFlushing = FALSE;
    m_bRunTimeError = FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator != NULL) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = NULL;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
    // Flags left from this run would make CheckStreaming refuse samples after the next start.
    m_bRunTimeError = FALSE;
    m_bFlushing = FALSE;
    if (m_pAllocator == NULL) return S_OK;
    return m_pAllocator->Decommit();
}
