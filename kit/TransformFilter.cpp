/*
 * Moves samples from the input pin to the output pin and coordinates that streaming path with
 * state changes. Receive prepares an output sample and calls Transform, then DeliverTransformed
 * sends or drops the result; a drop is remembered in m_bSampleSkipped so that the next prepared
 * sample is marked discontinuous. Stop and Pause hold m_csFilter before they take m_csReceive, and
 * that order must be kept. m_bEOSDelivered records that downstream has had its end of stream, so
 * that Pause does not send it again.
 */
#include "TransformFilter.h"

#include <WideText.h>

#include "TransformInputPin.h"
#include "TransformOutputPin.h"

// The base is constructed before m_csFilter, so it may store this address but must not lock it
// yet.
CTransformFilter::CTransformFilter(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid) {}

CTransformFilter::~CTransformFilter() {
    delete m_pInput;
    delete m_pOutput;
}

HRESULT CTransformFilter::CreatePins() {
    HRESULT hr = S_OK;
    m_pInput = new CTransformInputPin(NULL, this, &hr, WTEXT("Input"));
    m_pOutput = new CTransformOutputPin(NULL, this, &hr, WTEXT("Output"));
    return hr;
}

CBasePin* CTransformFilter::GetPin(int n) {
    CAutoLock lock(&m_csFilter);
    // Created here because CreatePins is virtual, and a call from the constructor would not reach
    // a subclass's version.
    if (m_pInput == NULL || m_pOutput == NULL) {
        HRESULT hr = CreatePins();
        if (FAILED(hr) || m_pInput == NULL || m_pOutput == NULL) {
            // Drops both pins, even if one was created properly; with both pointers NULL the next
            // call tries again.
            delete m_pInput;
            delete m_pOutput;
            m_pInput = NULL;
            m_pOutput = NULL;
            return NULL;
        }
    }
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return NULL;
}

STDMETHODIMP CTransformFilter::Stop() {
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped) return S_OK;
    // Pause does not call StartStreaming without both connections, so StopStreaming is left out
    // here too.
    if (m_pInput == NULL || !m_pInput->IsConnected() || m_pOutput == NULL || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
        return S_OK;
    }
    // Decommitting first frees a streaming thread waiting in GetBuffer and makes
    // further Receive calls fail, so that the receive lock becomes free.
    m_pInput->Inactive();
    CAutoLock lockReceive(&m_csReceive);
    m_pOutput->Inactive();
    HRESULT hr = StopStreaming();
    // If StopStreaming fails the state stays as it was, and another Stop goes through the whole
    // sequence again.
    if (SUCCEEDED(hr)) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
    }
    return hr;
}

STDMETHODIMP CTransformFilter::Pause() {
    CAutoLock lock(&m_csFilter);
    HRESULT hr = S_OK;
    if (m_State == State_Paused) return S_OK;
    if (m_pInput == NULL || !m_pInput->IsConnected()) {
        // Nothing will ever arrive: tell downstream now, so that a renderer completes its pause.
        if (m_pOutput != NULL && m_pOutput->IsConnected() && !m_bEOSDelivered) {
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = TRUE;
        }
        m_State = State_Paused;
    } else if (m_pOutput == NULL || !m_pOutput->IsConnected()) {
        m_State = State_Paused;
    } else {
        // Going from running to paused skips StartStreaming, as streaming has already begun.
        if (m_State == State_Stopped) {
            CAutoLock lockReceive(&m_csReceive);
            hr = StartStreaming();
        }
        if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
    }
    // Re-arms the notification: the first drop after this pause posts EC_QUALITY_CHANGE again.
    m_bSampleSkipped = FALSE;
    m_bQualityChanged = FALSE;
    return hr;
}

HRESULT CTransformFilter::Transform(IMediaSample* /*pIn*/, IMediaSample* /*pOut*/) { return E_UNEXPECTED; }
HRESULT CTransformFilter::StartStreaming() { return S_OK; }
HRESULT CTransformFilter::StopStreaming() { return S_OK; }
HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION /*direction*/, const CMediaType* /*pmt*/) {
    return S_OK;
}
HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION /*dir*/, IPin* /*pPin*/) { return S_OK; }
HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION /*dir*/) { return S_OK; }
HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION /*direction*/, IPin* /*pReceivePin*/) { return S_OK; }

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample) {
    *ppOutSample = NULL;
    // These properties describe the sample that the input pin has just checked, so this method
    // belongs inside Receive.
    AM_SAMPLE2_PROPERTIES* pProps = m_pInput->SampleProps();
    DWORD dwFlags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (!(pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) dwFlags |= AM_GBF_NOTASYNCPOINT;
    IMediaSample* pOutSample = NULL;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(
        &pOutSample, (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &pProps->tStart : NULL,
        (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &pProps->tStop : NULL, dwFlags);
    if (FAILED(hr)) return hr;

    if (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) {
        pOutSample->SetTime(&pProps->tStart,
                            (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &pProps->tStop : NULL);
    }
    pOutSample->SetSyncPoint((pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) ? TRUE : FALSE);
    pOutSample->SetPreroll((pProps->dwSampleFlags & AM_SAMPLE_PREROLL) ? TRUE : FALSE);
    pOutSample->SetDiscontinuity(
        ((pProps->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) || m_bSampleSkipped) ? TRUE : FALSE);
    LONGLONG llStart = 0, llEnd = 0;
    if (pSample->GetMediaTime(&llStart, &llEnd) == S_OK) pOutSample->SetMediaTime(&llStart, &llEnd);
    *ppOutSample = pOutSample;
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
    IMediaSample* pOutSample = NULL;
    HRESULT hr = InitializeOutputSample(pSample, &pOutSample);
    if (FAILED(hr)) return hr;
    hr = DeliverTransformed(Transform(pSample, pOutSample), pOutSample);
    pOutSample->Release();
    return hr;
}

// Example: of samples 1 to 5, Transform drops 2 and 4. Dropping 2 posts the event and sets
// m_bSampleSkipped; 3 is prepared as discontinuous, and its delivery clears the flag; dropping 4
// sets it again but posts nothing, because m_bQualityChanged holds until Pause resets it.
HRESULT CTransformFilter::DeliverTransformed(HRESULT hrTransform, IMediaSample* pOut) {
    if (hrTransform == S_OK) {
        const HRESULT hr = m_pOutput->Deliver(pOut);
        m_bSampleSkipped = FALSE;
        return hr;
    }
    if (hrTransform == S_FALSE) {
        m_bSampleSkipped = TRUE;
        if (!m_bQualityChanged) {
            m_bQualityChanged = TRUE;
            NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
        }
        // A drop is reported as S_OK, since S_FALSE from Receive would tell upstream to stop
        // sending.
        return S_OK;
    }
    return hrTransform;
}

HRESULT CTransformFilter::EndOfStream() {
    HRESULT hr = S_OK;
    if (m_pOutput != NULL) {
        hr = m_pOutput->DeliverEndOfStream();
        // Recorded whatever the delivery returned, so a later Pause does not repeat it.
        m_bEOSDelivered = TRUE;
    }
    return hr;
}

// Does not take m_csReceive: the streaming thread may hold it while blocked downstream, and the
// flush is what frees that thread.
HRESULT CTransformFilter::BeginFlush() { return m_pOutput != NULL ? m_pOutput->DeliverBeginFlush() : S_OK; }

HRESULT CTransformFilter::EndFlush() {
    // Data may follow a flush, and with it another end of stream.
    m_bEOSDelivered = FALSE;
    return m_pOutput != NULL ? m_pOutput->DeliverEndFlush() : S_OK;
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    return m_pOutput != NULL ? m_pOutput->DeliverNewSegment(tStart, tStop, dRate) : S_OK;
}
