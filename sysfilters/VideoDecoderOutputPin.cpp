#include "VideoDecoderOutputPin.h"

#include <ComPtr.h>

#include <utility>
#include <vector>

namespace {

// Touching one byte per page maps the page; larger pages need fewer touches.
constexpr LONG kPageBytes = 4096;

// Writes to every page of the allocator's free buffers, so that the kernel
// maps them now rather than during the first pictures' copies. What is free
// is taken without waiting and given back at once: a buffer taken meanwhile
// is left alone, and a GetBuffer meanwhile waits only for this.
void MapFreeBuffers(IMemAllocator* pAllocator) {
    std::vector<IMediaSample*> samples;
    for (;;) {
        IMediaSample* pSample = nullptr;
        if (pAllocator->GetBuffer(&pSample, nullptr, nullptr, AM_GBF_NOWAIT) != S_OK || !pSample) break;
        samples.push_back(pSample);
    }
    for (IMediaSample* pSample : samples) {
        BYTE* pData = nullptr;
        if (SUCCEEDED(pSample->GetPointer(&pData)) && pData) {
            const LONG cb = pSample->GetSize();
            for (LONG i = 0; i < cb; i += kPageBytes) pData[i] = 0;
        }
        pSample->Release();
    }
}

}  // namespace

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
    if (FAILED(hr)) {
        CTransformOutputPin::Inactive();  // the failed pause leaves nothing committed
        return hr;
    }
    // The committed buffers are new memory. The fill thread is idle until the
    // codec's first picture (tens of milliseconds at 1080p with frame
    // threads), so it maps their pages meanwhile, which the first pictures'
    // copies would otherwise wait for.
    // The task's reference goes with the task, also when a Stop or a flush
    // drops it before it runs; not queued (flushing), the pages are mapped by
    // the copies instead.
    pomrel::ComPtr<IMemAllocator> allocator(m_pAllocator);
    m_queue.RunOnFillThread([allocator] { MapFreeBuffers(allocator.Get()); });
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
