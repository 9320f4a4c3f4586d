#include "SourceOutputPin.h"

#include "SourceFilter.h"

#include <amvideo.h>

#include <mmreg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/mathematics.h>
}

namespace {

// Buffers: raw pictures are fixed-size; a compressed picture gets the room
// that the type's biSizeImage gives it (a larger packet is dropped). Coded
// audio packets stay far below 512 KiB; PCM goes out in blocks of 0.1 s.
constexpr LONG kMinVideoBuffer = 1 << 20;
constexpr LONG kAudioBuffer = 512 * 1024;
constexpr LONG kVideoBuffers = 6;
constexpr LONG kAudioBuffers = 24;

using pomrel::ffmpeg::kUnitsPerSecond;
using pomrel::ffmpeg::NextSoundBlock;
using pomrel::ffmpeg::RoundedDiv;
using pomrel::ffmpeg::SoundBlockBytes;

}  // namespace

CSourceOutputPin::CSourceOutputPin(CSourceFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                                   int iStream, const pomrel::ffmpeg::StreamType& type)
    : CBaseOutputPin(WTEXT("CSourceOutputPin"), pFilter, pLock, phr, pName),
      m_pSource(pFilter),
      m_iStream(iStream),
      m_cbPcmFrame(IsEqualGUID(type.majortype, MEDIATYPE_Audio) && type.bFixedSizeSamples
                       ? static_cast<LONG>(type.lSampleSize)
                       : 0) {
    m_type.majortype = type.majortype;
    m_type.subtype = type.subtype;
    m_type.bFixedSizeSamples = type.bFixedSizeSamples;
    m_type.bTemporalCompression = type.bTemporalCompression;
    m_type.lSampleSize = type.lSampleSize;
    m_type.SetFormatType(&type.formattype);
    if (!m_type.SetFormat(type.format.data(), static_cast<ULONG>(type.format.size())) && phr)
        *phr = E_OUTOFMEMORY;
    if (m_cbPcmFrame > 0 && type.format.size() >= sizeof(WAVEFORMATEX))
        m_nPcmRate =
            static_cast<int>(reinterpret_cast<const WAVEFORMATEX*>(type.format.data())->nSamplesPerSec);
    m_bPcmBlocks = m_nPcmRate > 0;
}

CSourceOutputPin::~CSourceOutputPin() { StopDelivery(); }

STDMETHODIMP CSourceOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (IsEqualGUID(riid, IID_IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (IsEqualGUID(riid, IID_ISourcePacket)) return GetInterface(static_cast<ISourcePacket*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// ---------------------------------------------------------------------------
// CBasePin, CBaseOutputPin

HRESULT CSourceOutputPin::CheckMediaType(const CMediaType* pmt) {
    if (!pmt || !IsEqualGUID(*pmt->Type(), m_type.majortype) ||
        !IsEqualGUID(*pmt->Subtype(), m_type.subtype) || !IsEqualGUID(*pmt->FormatType(), m_type.formattype))
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (pmt->FormatLength() != m_type.FormatLength() ||
        (m_type.FormatLength() && std::memcmp(pmt->Format(), m_type.Format(), m_type.FormatLength()) != 0))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CSourceOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return S_FALSE;
    *pMediaType = m_type;
    return S_OK;
}

HRESULT CSourceOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    LONG cbBuffer = kAudioBuffer, cBuffers = kAudioBuffers;
    if (IsVideo()) {
        const VIDEOINFOHEADER* vih = reinterpret_cast<const VIDEOINFOHEADER*>(m_type.Format());
        const LONG cbPicture = static_cast<LONG>(vih->bmiHeader.biSizeImage);
        cbBuffer = m_type.bFixedSizeSamples ? static_cast<LONG>(m_type.lSampleSize)
                                            : std::max(kMinVideoBuffer, cbPicture);
        cBuffers = kVideoBuffers;
    }
    ALLOCATOR_PROPERTIES want = *pRequest;
    want.cbBuffer = std::max(want.cbBuffer, cbBuffer);
    want.cBuffers = std::max(want.cBuffers, cBuffers);
    want.cbAlign = std::max<LONG>(want.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < cbBuffer ? E_FAIL : S_OK;
}

REFERENCE_TIME CSourceOutputPin::FrameDuration() const {
    if (!IsVideo()) return 0;
    return reinterpret_cast<const VIDEOINFOHEADER*>(m_type.Format())->AvgTimePerFrame;
}

// ---------------------------------------------------------------------------
// Delivery

void CSourceOutputPin::StartDelivery(bool bOwnThread) {
    StopDelivery();
    m_bDiscontinuity = true;
    m_bEndSent = false;
    m_bOwnThread = bOwnThread;
    if (bOwnThread) m_thread = std::thread(&CSourceOutputPin::DeliveryMain, this);
}

void CSourceOutputPin::StopDelivery() {
    m_queue.Stop();
    if (m_thread.joinable()) m_thread.join();
    m_queue.Reset();
}

void CSourceOutputPin::DeliveryMain() {
    CPacketQueue::Item item;
    // Each item's packet goes back to the reading thread, which allocated it,
    // with the next Pop: one lock for both.
    while (m_queue.Pop(&item, &item)) Handle(item);
}

bool CSourceOutputPin::DeliverNow(CPacketQueue::Item* pItem, std::vector<AVPacket*>* pSpent) {
    // As the queue refuses items then: the reading thread parks next. A
    // flush that begins during the delivery is refused downstream, and the
    // seek waits for this thread before it ends the flush.
    const bool bTaken = !m_pSource->IsFlushingOrStopping();
    if (bTaken) Handle(*pItem);
    if (pItem->pPacket && pSpent)
        pSpent->push_back(pItem->pPacket);  // the reading thread unrefs it and uses it again
    else
        CPacketQueue::Free(pItem);
    pItem->pPacket = nullptr;
    return bTaken;
}

void CSourceOutputPin::Handle(const CPacketQueue::Item& item) {
    switch (item.kind) {
        case CPacketQueue::Kind::NewSegment:
            m_bEndSent = false;
            m_bDiscontinuity = true;
            m_rtSegment = item.rtStart;
            m_bPcmFromStart = item.rtStart == 0;
            m_bPcmHaveNext = false;
            m_bPcmUnderWay = false;
            DeliverNewSegment(item.rtStart, item.rtStop, 1.0);
            break;
        case CPacketQueue::Kind::EndOfStream:
            if (!m_bEndSent) DeliverEndOfStream();
            m_bEndSent = true;
            break;
        case CPacketQueue::Kind::Packet: {
            if (m_bEndSent) break;  // downstream refused data earlier in this segment
            HRESULT hr = DeliverPacket(item);
            if (hr != S_OK && !m_pSource->IsFlushingOrStopping()) {
                // An error, or S_FALSE (no more data wanted): this stream
                // ends here until the next segment.
                DeliverEndOfStream();
                m_bEndSent = true;
            }
            break;
        }
    }
}

HRESULT CSourceOutputPin::DeliverPacket(const CPacketQueue::Item& item) {
    const AVPacket* pPacket = item.pPacket;
    REFERENCE_TIME rtStart = item.rtStart, rtStop = item.rtStop;
    // PCM samples carry whole sample frames: a partial frame at the end of a
    // packet (a data chunk that ends inside one) is dropped, as ffmpeg's PCM
    // decoder drops it.
    LONG cbData = pPacket->size;
    if (m_cbPcmFrame > 1) cbData -= cbData % m_cbPcmFrame;
    // PCM packets can last a second (Matroska, NUT) or 0.68 s (GXF), and be
    // larger than a buffer. Such a packet goes out in blocks of a tenth of a
    // second, the last one up to two, as the audio decoder hands on a long
    // frame: integer PCM goes to the grabber as it comes, and the catch-up
    // after a seek takes the block it lands on for itself, which would
    // otherwise be the rest of the packet, at the end all that is left. As
    // the decoder does, the blocks of a segment's sound start at the segment
    // start: what such a packet holds before it is dropped.
    const int64_t cbBatch =
        m_bPcmBlocks ? SoundBlockBytes(int64_t{m_nPcmRate} * m_cbPcmFrame, m_cbPcmFrame) : cbData;
    const bool bLong = m_bPcmBlocks && cbData > 2 * cbBatch;
    int64_t nPacket = 0;  // a PCM packet's first sample, counted from the file's start
    bool bPlaced = false;
    LONG cbDone = 0;
    do {
        IMediaSample* pSample = nullptr;
        HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        if (!bPlaced) {
            // Uncompressed sound stamped in steps longer than a sample.
            if (item.bHaveTime && m_nPcmRate > 0 && m_llBaseNum * m_nPcmRate > m_llBaseDen &&
                (m_bPcmBlocks || cbData <= pSample->GetSize()))
                PlacePcm(cbData / m_cbPcmFrame, &rtStart, &rtStop);
            bPlaced = true;
            if (m_bPcmBlocks && item.bHaveTime) {
                nPacket =
                    av_rescale_rnd(m_rtSegment + rtStart, m_nPcmRate, kUnitsPerSecond, AV_ROUND_NEAR_INF);
                const int64_t cBefore =
                    av_rescale_rnd(m_rtSegment, m_nPcmRate, kUnitsPerSecond, AV_ROUND_NEAR_INF) - nPacket;
                if (bLong && !m_bPcmUnderWay && cBefore > 0)
                    cbDone = static_cast<LONG>(std::min<int64_t>(cBefore * m_cbPcmFrame, cbData));
            }
        }
        int64_t cbBlock = NextSoundBlock(cbData - cbDone, cbBatch);
        if (m_bPcmBlocks)
            cbBlock = std::min<int64_t>(cbBlock, pSample->GetSize() / m_cbPcmFrame * m_cbPcmFrame);
        if (cbBlock > pSample->GetSize() || (cbBlock == 0 && pPacket->size > 0)) {
            pSample->Release();
            // No room, or not one whole frame: this packet is lost, the stream
            // goes on. Or all of it lies before the segment start.
            return S_OK;
        }
        BYTE* pData = nullptr;
        pSample->GetPointer(&pData);
        std::memcpy(pData, pPacket->data + cbDone, static_cast<size_t>(cbBlock));
        pSample->SetActualDataLength(static_cast<LONG>(cbBlock));
        const bool bWhole = cbBlock == cbData;
        if (item.bHaveTime && !bWhole) {
            // A block's times: its first sample's, and the next block's (the
            // last one ends where the packet does).
            const bool bLast = cbDone + cbBlock == cbData;
            REFERENCE_TIME rtBlockStart = PcmBlockTime(nPacket, cbDone);
            REFERENCE_TIME rtBlockStop =
                bLast ? rtStop : PcmBlockTime(nPacket, cbDone + static_cast<LONG>(cbBlock));
            pSample->SetTime(&rtBlockStart, &rtBlockStop);
        } else if (item.bHaveTime) {
            pSample->SetTime(&rtStart, &rtStop);
        } else {
            pSample->SetTime(nullptr, nullptr);
        }
        pSample->SetSyncPoint(IsVideo() ? (pPacket->flags & AV_PKT_FLAG_KEY) != 0 : TRUE);
        pSample->SetPreroll(item.bPreroll ? TRUE : FALSE);
        pSample->SetDiscontinuity(m_bDiscontinuity ? TRUE : FALSE);
        m_bDiscontinuity = false;
        m_bPcmUnderWay = true;
        // A block is not the packet: what the packet says of its samples
        // (side data, the decode time) is not told of a part of it.
        m_pDelivering = pSample;
        m_pDeliveringPacket = bWhole ? pPacket : nullptr;
        m_pDeliveringItem = bWhole ? &item : nullptr;
        hr = Deliver(pSample);
        m_pDelivering = nullptr;
        m_pDeliveringPacket = nullptr;
        m_pDeliveringItem = nullptr;
        pSample->Release();
        if (hr != S_OK) return hr;
        cbDone += static_cast<LONG>(cbBlock);
    } while (cbDone < cbData);
    return S_OK;
}

REFERENCE_TIME CSourceOutputPin::PcmBlockTime(int64_t nPacket, LONG cb) const {
    return av_rescale_rnd(nPacket + cb / m_cbPcmFrame, kUnitsPerSecond, m_nPcmRate, AV_ROUND_NEAR_INF) -
           m_rtSegment;
}

void CSourceOutputPin::PlacePcm(int64_t cFrames, REFERENCE_TIME* prtStart, REFERENCE_TIME* prtStop) {
    const int64_t nRate = m_nPcmRate;
    // The samples in one step of the stamps, rounded up.
    const int64_t nStep = (m_rtStampStep * nRate + kUnitsPerSecond - 1) / kUnitsPerSecond;
    int64_t n = av_rescale_rnd(m_rtSegment + *prtStart, nRate, kUnitsPerSecond, AV_ROUND_NEAR_INF);
    if (m_bPcmHaveNext && std::llabs(n - m_nPcmNext) <= nStep) {
        n = m_nPcmNext;
        // A packet counts once another follows it (the last one may be short).
        if (m_cPcmGridCandidate > 0) m_nPcmGrid = std::gcd(m_nPcmGrid, m_cPcmGridCandidate);
        m_cPcmGridCandidate = cFrames;
    } else if (m_bPcmFromStart && !m_bPcmHaveNext) {
        // The stream's first packet: the grid starts with it and its size, so
        // that the one record that a start primes tells the grid before any
        // seek; the packets that follow it refine the grid.
        m_nPcmGridPhase = n;
        m_nPcmGrid = cFrames;
        m_cPcmGridCandidate = 0;
    } else {
        // Only stamps finer than half the grid tell its points apart. Raw DV
        // at 29.97 pictures a second stamps each picture's sound with the
        // picture, 1600 or 1602 samples in turn: a grid of the first packet's
        // 1600 would move the sound by 1.6 samples a picture since the start.
        if (m_nPcmGrid > 2 * nStep) {
            const int64_t nSnapped =
                m_nPcmGridPhase + RoundedDiv(n - m_nPcmGridPhase, m_nPcmGrid) * m_nPcmGrid;
            if (std::llabs(nSnapped - n) <= nStep) n = nSnapped;
        }
        m_cPcmGridCandidate = 0;
    }
    m_nPcmNext = n + cFrames;
    m_bPcmHaveNext = true;
    *prtStart = av_rescale_rnd(n, kUnitsPerSecond, nRate, AV_ROUND_NEAR_INF) - m_rtSegment;
    *prtStop = av_rescale_rnd(n + cFrames, kUnitsPerSecond, nRate, AV_ROUND_NEAR_INF) - m_rtSegment;
}

const AVPacket* STDMETHODCALLTYPE CSourceOutputPin::PacketOf(IMediaSample* pSample) {
    return pSample && pSample == m_pDelivering ? m_pDeliveringPacket : nullptr;
}

BOOL STDMETHODCALLTYPE CSourceOutputPin::DecodeTimeOf(IMediaSample* pSample, REFERENCE_TIME* prtDecode,
                                                      BOOL* pbStartIsPresentation) {
    if (!pSample || pSample != m_pDelivering || !m_pDeliveringItem || !m_pDeliveringItem->bHaveDecodeTime)
        return FALSE;
    if (prtDecode) *prtDecode = m_pDeliveringItem->rtDecode;
    if (pbStartIsPresentation) *pbStartIsPresentation = m_pDeliveringPacket->pts != AV_NOPTS_VALUE;
    return TRUE;
}

// ---------------------------------------------------------------------------
// IMediaSeeking

STDMETHODIMP CSourceOutputPin::GetCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    *pCapabilities = m_pSource->Capabilities();
    return S_OK;
}

STDMETHODIMP CSourceOutputPin::CheckCapabilities(DWORD* pCapabilities) {
    if (!pCapabilities) return E_POINTER;
    DWORD dwWanted = *pCapabilities;
    *pCapabilities &= m_pSource->Capabilities();
    if (*pCapabilities == dwWanted) return S_OK;
    return *pCapabilities ? S_FALSE : E_FAIL;
}

STDMETHODIMP CSourceOutputPin::IsFormatSupported(const GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    return IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceOutputPin::QueryPreferredFormat(GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CSourceOutputPin::GetTimeFormat(GUID* pFormat) { return QueryPreferredFormat(pFormat); }

STDMETHODIMP CSourceOutputPin::IsUsingTimeFormat(const GUID* pFormat) { return IsFormatSupported(pFormat); }

STDMETHODIMP CSourceOutputPin::SetTimeFormat(const GUID* pFormat) {
    if (!pFormat) return E_POINTER;
    return IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME) ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CSourceOutputPin::GetDuration(LONGLONG* pDuration) {
    if (!pDuration) return E_POINTER;
    LONGLONG d = m_pSource->Duration();
    if (d < 0) return E_NOTIMPL;
    *pDuration = d;
    return S_OK;
}

STDMETHODIMP CSourceOutputPin::GetStopPosition(LONGLONG* pStop) {
    if (!pStop) return E_POINTER;
    *pStop = m_pSource->StopPosition();
    return S_OK;
}

STDMETHODIMP CSourceOutputPin::GetCurrentPosition(LONGLONG* pCurrent) {
    if (!pCurrent) return E_POINTER;
    *pCurrent = m_pSource->CurrentPosition();
    return S_OK;
}

STDMETHODIMP CSourceOutputPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                                 LONGLONG Source, const GUID* pSourceFormat) {
    if (!pTarget) return E_POINTER;
    auto isMediaTime = [](const GUID* p) { return !p || IsEqualGUID(*p, TIME_FORMAT_MEDIA_TIME); };
    if (!isMediaTime(pTargetFormat) || !isMediaTime(pSourceFormat)) return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

STDMETHODIMP CSourceOutputPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                            DWORD dwStopFlags) {
    auto resolve = [](LONGLONG* p, DWORD dwFlags, LONGLONG llNow, LONGLONG* pOut) -> HRESULT {
        switch (dwFlags & AM_SEEKING_PositioningBitsMask) {
            case AM_SEEKING_NoPositioning:
                return S_FALSE;
            case AM_SEEKING_AbsolutePositioning:
                if (!p) return E_POINTER;
                *pOut = *p;
                return S_OK;
            case AM_SEEKING_RelativePositioning:
            case AM_SEEKING_IncrementalPositioning:
                if (!p) return E_POINTER;
                *pOut = llNow + *p;
                return S_OK;
        }
        return E_INVALIDARG;
    };
    LONGLONG llCurrent = 0, llStop = 0;
    LONGLONG llStopNow = m_pSource->StopPosition();
    HRESULT hrCurrent = resolve(pCurrent, dwCurrentFlags, m_pSource->CurrentPosition(), &llCurrent);
    HRESULT hrStop = resolve(pStop, dwStopFlags, llStopNow, &llStop);
    if (FAILED(hrCurrent)) return hrCurrent;
    if (FAILED(hrStop)) return hrStop;
    if (hrCurrent == S_OK && llCurrent < 0) llCurrent = 0;
    HRESULT hr =
        m_pSource->SetPositions(hrCurrent == S_OK ? &llCurrent : nullptr, hrStop == S_OK ? &llStop : nullptr);
    if (FAILED(hr)) return hr;
    if (pCurrent && (dwCurrentFlags & AM_SEEKING_ReturnTime)) *pCurrent = m_pSource->CurrentPosition();
    if (pStop && (dwStopFlags & AM_SEEKING_ReturnTime)) *pStop = m_pSource->StopPosition();
    return S_OK;
}

STDMETHODIMP CSourceOutputPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    if (pCurrent) *pCurrent = m_pSource->CurrentPosition();
    if (pStop) *pStop = m_pSource->StopPosition();
    return S_OK;
}

STDMETHODIMP CSourceOutputPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    if (pEarliest) *pEarliest = 0;
    if (pLatest) *pLatest = std::max<LONGLONG>(m_pSource->Duration(), 0);
    return S_OK;
}

STDMETHODIMP CSourceOutputPin::SetRate(double dRate) { return dRate == 1.0 ? S_OK : E_NOTIMPL; }

STDMETHODIMP CSourceOutputPin::GetRate(double* pdRate) {
    if (!pdRate) return E_POINTER;
    *pdRate = 1.0;
    return S_OK;
}

STDMETHODIMP CSourceOutputPin::GetPreroll(LONGLONG* pllPreroll) {
    if (!pllPreroll) return E_POINTER;
    *pllPreroll = 0;
    return S_OK;
}
