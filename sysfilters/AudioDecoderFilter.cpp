#include "AudioDecoderFilter.h"

#include "FilterCreation.h"

#include "FilterInterfaces.h"
#include "ffmpeg/StreamTypes.h"

#include <pomrel_system_filters.h>

#include <mmreg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace {

constexpr LONG kOutputBuffer = 128 * 1024;
constexpr LONG kOutputBuffers = 8;

using pomrel::ffmpeg::FloorDiv;
using pomrel::ffmpeg::kUnitsPerSecond;
using pomrel::ffmpeg::NextSoundBlock;
using pomrel::ffmpeg::RoundedDiv;
using pomrel::ffmpeg::SoundBlockBytes;

// A damaged file's times are held within +-kMaxRefTime, so that sums of a few
// of them fit; products with a rate go through FFmpeg's 128-bit rescale.
int64_t HeldTime(int64_t rt) {
    return std::min(std::max(rt, -pomrel::ffmpeg::kMaxRefTime), pomrel::ffmpeg::kMaxRefTime);
}
int64_t SampleAtTime(int64_t rt, int nRate, AVRounding rounding) {
    return av_rescale_rnd(rt, nRate, kUnitsPerSecond, rounding);
}

}  // namespace

HRESULT CAudioDecoderFilter::Create(IBaseFilter** ppFilter) {
    return HandOutFilter(new (std::nothrow)
                             CAudioDecoderFilter(WTEXT("CAudioDecoderFilter"), CLSID_PomrelAudioDecoder),
                         S_OK, ppFilter);
}

CAudioDecoderFilter::CAudioDecoderFilter(LPCWSTR pName, REFCLSID clsid)
    : CTransformFilter(pName, nullptr, clsid) {}

CAudioDecoderFilter::~CAudioDecoderFilter() {
    if (m_pSourcePacket) m_pSourcePacket->Release();
}

bool CAudioDecoderFilter::TakesSubtype(REFGUID subtype) const {
    if (pomrel::ffmpeg::CodecOfOwnGuid(subtype) != AV_CODEC_ID_NONE) return true;
    // Integer PCM goes on as it is; float is made 16-bit PCM here.
    DWORD dwTag = 0;
    return pomrel::ffmpeg::TagFromGuid(subtype, &dwTag) && dwTag != WAVE_FORMAT_PCM &&
           !pomrel::ffmpeg::IsWindowsMediaAudioTag(dwTag);
}

// ---------------------------------------------------------------------------
// CTransformFilter: types

HRESULT CAudioDecoderFilter::CheckInputType(const CMediaType* mtIn) {
    if (!IsEqualGUID(*mtIn->Type(), MEDIATYPE_Audio) || !TakesSubtype(*mtIn->Subtype()))
        return VFW_E_TYPE_NOT_ACCEPTED;
    AVCodecParameters* par = pomrel::ffmpeg::ParametersFromAudioType(mtIn);
    bool bOk = par && avcodec_find_decoder(par->codec_id);
    avcodec_parameters_free(&par);
    return bOk ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAudioDecoderFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    if (FAILED(CheckInputType(mtIn)) || !m_bOpen) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!IsEqualGUID(*mtOut->Type(), MEDIATYPE_Audio) || !IsEqualGUID(*mtOut->Subtype(), MEDIASUBTYPE_PCM) ||
        !IsEqualGUID(*mtOut->FormatType(), FORMAT_WaveFormatEx) ||
        mtOut->FormatLength() < sizeof(WAVEFORMATEX))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const WAVEFORMATEX* wfx = reinterpret_cast<const WAVEFORMATEX*>(mtOut->Format());
    bool bOurs = wfx->wFormatTag == WAVE_FORMAT_PCM && wfx->wBitsPerSample == 16 &&
                 wfx->nChannels == m_decoder.Channels() &&
                 static_cast<int>(wfx->nSamplesPerSec) == m_decoder.SampleRate();
    return bOurs ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAudioDecoderFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (!m_bOpen) return E_UNEXPECTED;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return S_FALSE;
    WAVEFORMATEX* wfx = reinterpret_cast<WAVEFORMATEX*>(pMediaType->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    if (!wfx) return E_OUTOFMEMORY;
    *wfx = WAVEFORMATEX{};
    wfx->wFormatTag = WAVE_FORMAT_PCM;
    wfx->nChannels = static_cast<WORD>(m_decoder.Channels());
    wfx->nSamplesPerSec = static_cast<DWORD>(m_decoder.SampleRate());
    wfx->wBitsPerSample = 16;
    wfx->nBlockAlign = static_cast<WORD>(m_decoder.BlockAlign());
    wfx->nAvgBytesPerSec = static_cast<DWORD>(m_decoder.AvgBytesPerSec());
    pMediaType->SetType(&MEDIATYPE_Audio);
    pMediaType->SetSubtype(&MEDIASUBTYPE_PCM);
    pMediaType->SetFormatType(&FORMAT_WaveFormatEx);
    pMediaType->SetSampleSize(wfx->nBlockAlign);
    pMediaType->SetTemporalCompression(FALSE);
    return S_OK;
}

HRESULT CAudioDecoderFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
    if (direction != PINDIR_INPUT) return S_OK;
    AVCodecParameters* par = pomrel::ffmpeg::ParametersFromAudioType(pmt);
    if (!par) return VFW_E_TYPE_NOT_ACCEPTED;
    int err = m_decoder.Open(par);
    avcodec_parameters_free(&par);
    m_bOpen = err >= 0 && m_decoder.Channels() <= 0xFFFF;
    return m_bOpen ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAudioDecoderFilter::BreakConnect(PIN_DIRECTION dir) {
    if (dir == PINDIR_INPUT) {
        m_decoder.Close();
        m_bOpen = false;
        if (m_pSourcePacket) {
            m_pSourcePacket->Release();
            m_pSourcePacket = nullptr;
        }
    }
    return S_OK;
}

HRESULT CAudioDecoderFilter::CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) {
    if (direction == PINDIR_INPUT && !m_pSourcePacket && pReceivePin &&
        FAILED(pReceivePin->QueryInterface(IID_ISourcePacket, reinterpret_cast<void**>(&m_pSourcePacket))))
        m_pSourcePacket = nullptr;
    return CTransformFilter::CompleteConnect(direction, pReceivePin);
}

HRESULT CAudioDecoderFilter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) {
    ALLOCATOR_PROPERTIES want = *pprop;
    want.cbBuffer = std::max(want.cbBuffer, kOutputBuffer);
    want.cBuffers = std::max(want.cBuffers, kOutputBuffers);
    want.cbAlign = std::max<LONG>(want.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAllocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < m_decoder.BlockAlign() ? E_FAIL : S_OK;
}

// ---------------------------------------------------------------------------
// CTransformFilter: streaming

HRESULT CAudioDecoderFilter::Receive(IMediaSample* pSample) {
    if (!m_bOpen || !m_pOutput->IsConnected()) return E_UNEXPECTED;
    BYTE* pData = nullptr;
    if (FAILED(pSample->GetPointer(&pData))) return E_POINTER;
    REFERENCE_TIME rtStart = 0, rtStop = 0;
    int64_t pts = SUCCEEDED(pSample->GetTime(&rtStart, &rtStop)) ? rtStart : AV_NOPTS_VALUE;
    // The layer's source tells what a sample cannot carry: the samples to skip
    // (encoder delay) and to discard at the end (padding).
    const AVPacket* pPacket = m_pSourcePacket ? m_pSourcePacket->PacketOf(pSample) : nullptr;
    for (;;) {
        int err = m_decoder.Send(pData, pSample->GetActualDataLength(), pts, pPacket);
        if (err != AVERROR(EAGAIN)) break;
        HRESULT hr = DeliverSound();
        if (hr != S_OK) return hr;
    }
    return DeliverSound();
}

HRESULT CAudioDecoderFilter::DeliverSound() {
    for (;;) {
        // Each frame is decoded straight onto the end of the block it joins.
        const size_t cbBlock = m_pending.size();
        int64_t pts = AV_NOPTS_VALUE;
        if (m_decoder.Receive(&m_pending, &pts) < 0) {
            m_pending.resize(cbBlock);
            return S_OK;
        }
        HRESULT hr = QueueSound(cbBlock, pts);
        if (hr != S_OK) return hr;
    }
}

REFERENCE_TIME CAudioDecoderFilter::StampOf(int64_t nSample) const {
    return av_rescale_rnd(nSample, kUnitsPerSecond, m_decoder.SampleRate(), AV_ROUND_NEAR_INF) - m_rtSegment;
}

int64_t CAudioDecoderFilter::OnFrameGrid(int64_t nStampedEnd, int64_t nTolerance) const {
    // Until a frame has been counted, the size of the last one stands in.
    const int64_t nGrid = m_nGrid > 0 ? m_nGrid : m_cGridProvisional;
    if (nGrid < 2) return nStampedEnd;
    const int64_t nSnapped = m_nGridPhase + RoundedDiv(nStampedEnd - m_nGridPhase, nGrid) * nGrid;
    return std::llabs(nSnapped - nStampedEnd) <= nTolerance ? nSnapped : nStampedEnd;
}

int64_t CAudioDecoderFilter::FrameStartOnGrid(int64_t nStamped, int64_t cFrame, int64_t nTolerance) const {
    const int64_t nGrid = m_nGrid > 0 ? m_nGrid : m_cGridProvisional;
    const int64_t nEnd = OnFrameGrid(nStamped + cFrame, nTolerance);
    if (nGrid < 2 || nEnd != nStamped + cFrame || (nEnd - m_nGridPhase) % nGrid == 0) return nEnd - cFrame;
    // The end is off the grid: a stream's last frame, which may be short,
    // starts on it.
    return OnFrameGrid(nStamped, nTolerance);
}

void CAudioDecoderFilter::ResetPositions() {
    m_pending.clear();
    m_bHaveNext = false;
}

HRESULT CAudioDecoderFilter::QueueSound(size_t cbBlock, int64_t pts) {
    const int64_t nRate = m_decoder.SampleRate();
    const size_t cbFrame = static_cast<size_t>(m_decoder.BlockAlign());
    int64_t cFrame = static_cast<int64_t>((m_pending.size() - cbBlock) / cbFrame);
    const bool bFirstOfStream = m_bLearnStampLag;
    if (pts != AV_NOPTS_VALUE) {
        if (bFirstOfStream) {
            // The first frame of a play from the start holds the stream's first
            // sample, wherever the codec stamps it (FFmpeg's WMA decoder stamps
            // it two frames late): what it is late by is taken off every stamp.
            const REFERENCE_TIME rtStreamStart = m_pSourcePacket ? m_pSourcePacket->StreamStart() : INT64_MIN;
            m_rtStampLag = rtStreamStart != INT64_MIN
                               ? HeldTime(m_rtSegment + HeldTime(pts) - HeldTime(rtStreamStart))
                               : 0;
        }
        pts = HeldTime(pts) - m_rtStampLag;
    }
    m_bLearnStampLag = false;
    // Where the frame's first sample lies: where the last frame ended, unless
    // its stamp says otherwise by more than a millisecond (a gap, an overlap).
    int64_t n = m_bHaveNext ? m_nNext : m_nFirst;
    if (pts != AV_NOPTS_VALUE) {
        const int64_t nStamped = SampleAtTime(m_rtSegment + pts, static_cast<int>(nRate), AV_ROUND_NEAR_INF);
        if (!m_bHaveNext || std::llabs(nStamped - m_nNext) > nRate / 1000) n = nStamped;
        // Once the segment's sound is under way, a stamp behind its start is
        // where the file's stamps start again (a chained Ogg, joined
        // recordings), not preroll: the frame follows on.
        if (m_bHaveNext && m_nNext > m_nFirst && n < m_nFirst) n = m_nNext;
    }
    if (bFirstOfStream) {
        m_nGridPhase = n + cFrame;  // a frame boundary (the first frame may be short)
        m_cGridProvisional = cFrame;
    }
    const bool bFollowsOn = m_bHaveNext && n == m_nNext;
    if (bFollowsOn) {
        // A frame counts once another follows it (the last of a stream may
        // be short), the first after a jump never (Opus pre-skip shortens it).
        if (m_cGridCandidate > 0) m_nGrid = std::gcd(m_nGrid, m_cGridCandidate);
        m_cGridCandidate = cFrame;
        m_cGridProvisional = cFrame;
    } else {
        m_cGridCandidate = 0;
    }
    // Until the segment's first sample nothing has gone out, and the position
    // may still move onto the frame grid as the preroll teaches it.
    if (!bFollowsOn || n < m_nFirst) {
        // Coarse stamps: within the precision of a millisecond stamp, rounded
        // or truncated; inexact ones: the sample next to the boundary.
        if (m_bCoarseStamps)
            n = FrameStartOnGrid(n, cFrame, nRate / 500);
        else if (m_bInexactStamps)
            n = FrameStartOnGrid(n, cFrame, 1);
    }
    m_nNext = n + cFrame;
    m_bHaveNext = true;
    if (n < m_nFirst) {
        // Before the segment start: preroll, dropped.
        const int64_t cDrop = std::min(cFrame, m_nFirst - n);
        auto itFrame = m_pending.begin() + static_cast<std::ptrdiff_t>(cbBlock);
        m_pending.erase(itFrame, itFrame + static_cast<std::ptrdiff_t>(cDrop * cbFrame));
        n += cDrop;
        cFrame -= cDrop;
        if (cFrame == 0) return S_OK;
    }
    if (cbBlock > 0 && n != m_nPending + static_cast<int64_t>(cbBlock / cbFrame)) {
        // A frame that does not follow on from the block starts a block of its own.
        HRESULT hr = DeliverPcm(m_pending.data(), cbBlock, m_nPending);
        if (hr != S_OK) {
            m_pending.clear();
            return hr;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(cbBlock));
        cbBlock = 0;
    }
    if (cbBlock == 0) m_nPending = n;
    return m_pending.size() >= BatchBytes() ? DeliverPending() : S_OK;
}

size_t CAudioDecoderFilter::BatchBytes() const {
    return static_cast<size_t>(SoundBlockBytes(m_decoder.AvgBytesPerSec(), m_decoder.BlockAlign()));
}

HRESULT CAudioDecoderFilter::DeliverPending() {
    if (m_pending.empty()) return S_OK;
    HRESULT hr = DeliverPcm(m_pending.data(), m_pending.size(), m_nPending);
    m_pending.clear();
    return hr;
}

HRESULT CAudioDecoderFilter::DeliverPcm(const uint8_t* pData, size_t cb, int64_t nSample) {
    const size_t cbFrame = static_cast<size_t>(m_decoder.BlockAlign());
    const size_t cbBatch = BatchBytes();
    size_t cbDone = 0;
    while (cbDone < cb) {
        IMediaSample* pOut = nullptr;
        HRESULT hr = m_pOutput->GetDeliveryBuffer(&pOut, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        // A long frame (TTA's second, large WavPack and FLAC blocks) goes out
        // in blocks of the batch, the last one up to two: the catch-up after
        // a seek takes the block it lands on for itself, which would
        // otherwise be the rest of the frame, at the end all that is left.
        size_t cbChunk = static_cast<size_t>(
            NextSoundBlock(static_cast<int64_t>(cb - cbDone), static_cast<int64_t>(cbBatch)));
        cbChunk = std::min(cbChunk, static_cast<size_t>(pOut->GetSize()) / cbFrame * cbFrame);
        if (cbChunk == 0) {
            pOut->Release();
            return E_FAIL;
        }
        BYTE* pDst = nullptr;
        pOut->GetPointer(&pDst);
        std::memcpy(pDst, pData + cbDone, cbChunk);
        pOut->SetActualDataLength(static_cast<LONG>(cbChunk));
        const int64_t nChunk = nSample + static_cast<int64_t>(cbDone / cbFrame);
        REFERENCE_TIME t0 = StampOf(nChunk), t1 = StampOf(nChunk + static_cast<int64_t>(cbChunk / cbFrame));
        pOut->SetTime(&t0, &t1);
        pOut->SetSyncPoint(TRUE);
        pOut->SetPreroll(FALSE);
        pOut->SetDiscontinuity(m_bDiscontinuity ? TRUE : FALSE);
        m_bDiscontinuity = false;
        hr = m_pOutput->Deliver(pOut);
        pOut->Release();
        if (hr != S_OK) return hr;
        cbDone += cbChunk;
    }
    return S_OK;
}

HRESULT CAudioDecoderFilter::EndOfStream() {
    if (m_bOpen && m_pOutput->IsConnected()) {
        m_decoder.Drain();
        // What downstream does with the rest does not stop the end of stream.
        if (DeliverSound() == S_OK) DeliverPending();
        ResetPositions();
        m_decoder.Flush();
    }
    return CTransformFilter::EndOfStream();
}

HRESULT CAudioDecoderFilter::EndFlush() {
    {
        CAutoLock lock(&m_csReceive);
        m_decoder.Flush();
        ResetPositions();
        m_bDiscontinuity = true;
    }
    return CTransformFilter::EndFlush();
}

HRESULT CAudioDecoderFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    {
        CAutoLock lock(&m_csReceive);
        // Sound of the last segment that is still gathered goes out with its stamps.
        if (m_bOpen && m_pOutput->IsConnected()) DeliverPending();
        ResetPositions();
        m_rtSegment = HeldTime(tStart);
        // The source reads a segment at 0 from the file's start.
        m_bLearnStampLag = tStart == 0;
        // Both rounded up to 100 ns: a time base of one sample is not coarse.
        m_bCoarseStamps = m_bOpen && m_pSourcePacket &&
                          m_pSourcePacket->StampStep() > -FloorDiv(-kUnitsPerSecond, m_decoder.SampleRate());
        // Steps of a quarter of a sample or less name the sample, whatever the
        // muxer rounded.
        m_bInexactStamps = m_bOpen && m_pSourcePacket && !m_bCoarseStamps &&
                           !m_pSourcePacket->StampsNameEverySample(m_decoder.SampleRate()) &&
                           4 * m_pSourcePacket->StampStep() > kUnitsPerSecond / m_decoder.SampleRate();
        m_nFirst = m_bOpen ? SampleAtTime(m_rtSegment, m_decoder.SampleRate(), AV_ROUND_UP) : 0;
    }
    return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

HRESULT CAudioDecoderFilter::StartStreaming() {
    m_decoder.Flush();
    ResetPositions();
    m_bDiscontinuity = true;
    m_rtSegment = 0;
    m_nFirst = 0;
    return S_OK;
}
