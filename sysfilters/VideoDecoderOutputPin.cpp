#include "VideoDecoderOutputPin.h"

#include "ffmpeg/FFmpeg.h"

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

CVideoDecoderOutputPin::~CVideoDecoderOutputPin() {
    m_queue.Stop();
    ForgetAllPlanes();
}

STDMETHODIMP CVideoDecoderOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (ppv == NULL) return E_POINTER;
    if (IsEqualGUID(riid, IID_IPicturePlanes)) return GetInterface(static_cast<IPicturePlanes*>(this), ppv);
    return CTransformOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// ---------------------------------------------------------------------------
// IPicturePlanes

HRESULT STDMETHODCALLTYPE CVideoDecoderOutputPin::ReadPlanes(BOOL bRead) {
    m_bPlanesRead.store(bRead != FALSE, std::memory_order_relaxed);
    return S_OK;
}

// Downstream holds pSample, so its slot is not refilled meanwhile; the end of
// a flush and Stop come only once no delivery is in progress.
HRESULT STDMETHODCALLTYPE CVideoDecoderOutputPin::PlanesOf(IMediaSample* pSample, PicturePlanes* pPlanes) {
    if (!pSample || !pPlanes) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutexPlanes);
    for (const HeldPlanes& held : m_planes) {
        if (held.pSample != pSample) continue;
        if (!held.picture) return S_FALSE;
        const AVFrame& frame = *held.picture;
        pPlanes->pY = frame.data[0];
        pPlanes->pU = frame.data[1];
        pPlanes->pV = frame.data[2];
        pPlanes->nStrideY = frame.linesize[0];
        pPlanes->nStrideU = frame.linesize[1];
        pPlanes->nStrideV = frame.linesize[2];
        pPlanes->nWidth = frame.width;
        pPlanes->nHeight = frame.height;
        return S_OK;
    }
    return S_FALSE;
}

void CVideoDecoderOutputPin::HoldPlanes(IMediaSample* pSample, std::shared_ptr<AVFrame> picture) {
    std::shared_ptr<AVFrame> replaced;  // freed after the unlock
    std::lock_guard<std::mutex> lock(m_mutexPlanes);
    for (HeldPlanes& held : m_planes) {
        if (held.pSample == pSample) {
            replaced = std::exchange(held.picture, std::move(picture));
            return;
        }
    }
    m_planes.push_back(HeldPlanes{pSample, std::move(picture)});
}

void CVideoDecoderOutputPin::ForgetPlanes(IMediaSample* pSample) {
    std::shared_ptr<AVFrame> replaced;
    std::lock_guard<std::mutex> lock(m_mutexPlanes);
    for (HeldPlanes& held : m_planes) {
        if (held.pSample == pSample) {
            replaced = std::move(held.picture);
            break;
        }
    }
}

void CVideoDecoderOutputPin::ForgetAllPlanes() {
    std::vector<HeldPlanes> dropped;
    std::lock_guard<std::mutex> lock(m_mutexPlanes);
    dropped.swap(m_planes);
}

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
    // A reader of the planes leaves the buffers of plain pictures unwritten.
    if (PlanesRead()) return hr;
    pomrel::ComPtr<IMemAllocator> allocator(m_pAllocator);
    m_queue.RunOnFillThread([allocator] { MapFreeBuffers(allocator.Get()); });
    return hr;
}

HRESULT CVideoDecoderOutputPin::Inactive() {
    m_queue.Stop();
    ForgetAllPlanes();
    return CTransformOutputPin::Inactive();
}

HRESULT CVideoDecoderOutputPin::BreakConnect() {
    m_bPlanesRead.store(false, std::memory_order_relaxed);
    ForgetAllPlanes();
    return CTransformOutputPin::BreakConnect();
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
