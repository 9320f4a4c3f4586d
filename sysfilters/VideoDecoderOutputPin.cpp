#include "VideoDecoderOutputPin.h"

#include <utility>

CVideoDecoderOutputPin::CVideoDecoderOutputPin(CTransformFilter* pFilter, HRESULT* phr, LPCWSTR pName)
    : CTransformOutputPin(WTEXT("CVideoDecoderOutputPin"), pFilter, phr, pName) {}

CVideoDecoderOutputPin::~CVideoDecoderOutputPin() { m_queue.Stop(); }

// ---------------------------------------------------------------------------
// CBasePin

HRESULT CVideoDecoderOutputPin::Active() {
    HRESULT hr = CTransformOutputPin::Active();
    if (FAILED(hr)) return hr;
    if (!m_Connected || !m_pInputPin) return VFW_E_NOT_CONNECTED;
    hr = m_queue.Start(m_Connected, m_pInputPin);
    if (FAILED(hr)) CTransformOutputPin::Inactive();  // the failed pause leaves nothing committed
    return hr;
}

HRESULT CVideoDecoderOutputPin::Inactive() {
    m_queue.Stop();
    return CTransformOutputPin::Inactive();
}

HRESULT CVideoDecoderOutputPin::DeliverFilled(IMediaSample* pSample, CSampleDeliveryQueue::FillJob fill) {
    if (m_queue.IsStarted()) return m_queue.Receive(pSample, std::move(fill));
    if (!fill(pSample)) return S_OK;
    return CTransformOutputPin::Deliver(pSample);
}

// ---------------------------------------------------------------------------
// CBaseOutputPin

HRESULT CVideoDecoderOutputPin::Deliver(IMediaSample* pSample) {
    if (!m_queue.IsStarted()) return CTransformOutputPin::Deliver(pSample);
    return m_queue.Receive(pSample);
}

HRESULT CVideoDecoderOutputPin::DeliverEndOfStream() {
    if (!m_queue.IsStarted()) return CTransformOutputPin::DeliverEndOfStream();
    return m_queue.EndOfStream();
}

HRESULT CVideoDecoderOutputPin::DeliverBeginFlush() {
    if (!m_queue.IsStarted()) return CTransformOutputPin::DeliverBeginFlush();
    return m_queue.BeginFlush();
}

HRESULT CVideoDecoderOutputPin::DeliverEndFlush() {
    if (!m_queue.IsStarted()) return CTransformOutputPin::DeliverEndFlush();
    return m_queue.EndFlush();
}

HRESULT CVideoDecoderOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    if (!m_queue.IsStarted()) return CTransformOutputPin::DeliverNewSegment(tStart, tStop, dRate);
    return m_queue.NewSegment(tStart, tStop, dRate);
}
