#include "AudioDecoderFilter.h"

#include "FilterCreation.h"

#include "FilterInterfaces.h"
#include "ffmpeg/StreamTypes.h"

#include <pomrel_system_filters.h>

#include <mmreg.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr LONG kOutputBuffer = 128 * 1024;
constexpr LONG kOutputBuffers = 8;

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

bool CAudioDecoderFilter::TakesFormatTag(DWORD dwTag) const {
    return dwTag != WAVE_FORMAT_PCM && dwTag != 3 /* IEEE float */ &&
           !pomrel::ffmpeg::IsWindowsMediaAudioTag(dwTag);
}

// ---------------------------------------------------------------------------
// CTransformFilter: types

HRESULT CAudioDecoderFilter::CheckInputType(const CMediaType* mtIn) {
    DWORD dwTag = 0;
    if (!IsEqualGUID(*mtIn->Type(), MEDIATYPE_Audio) ||
        !pomrel::ffmpeg::TagFromGuid(*mtIn->Subtype(), &dwTag) || !TakesFormatTag(dwTag))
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
        REFERENCE_TIME rtStart = pts != AV_NOPTS_VALUE ? pts : m_rtNext;
        HRESULT hr = QueueSound(cbBlock, rtStart);
        if (hr != S_OK) return hr;
    }
}

HRESULT CAudioDecoderFilter::QueueSound(size_t cbBlock, REFERENCE_TIME rtStart) {
    const size_t cb = m_pending.size() - cbBlock;
    const LONGLONG llAvg = m_decoder.AvgBytesPerSec();
    if (llAvg <= 0) {
        HRESULT hr = DeliverPcm(m_pending.data() + cbBlock, cb, rtStart);
        m_pending.resize(cbBlock);
        return hr;
    }
    const REFERENCE_TIME rtEnd = rtStart + static_cast<REFERENCE_TIME>(cb * 10000000ll / llAvg);
    if (rtEnd <= 0) {
        m_pending.resize(cbBlock);
        m_rtNext = rtEnd;
        return S_OK;  // before the segment start: preroll, dropped
    }
    // A frame that does not follow on from the block (a gap or an overlap of
    // more than a millisecond) starts a block of its own.
    const REFERENCE_TIME rtBlockEnd = m_rtPending + static_cast<REFERENCE_TIME>(cbBlock * 10000000ll / llAvg);
    if (cbBlock > 0 && (rtStart - rtBlockEnd > 10000 || rtBlockEnd - rtStart > 10000)) {
        const REFERENCE_TIME rtNext = m_rtNext;
        HRESULT hr = DeliverPcm(m_pending.data(), cbBlock, m_rtPending);
        m_rtNext = rtNext;
        if (hr != S_OK) {
            m_pending.clear();
            return hr;
        }
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(cbBlock));
        cbBlock = 0;
    }
    if (cbBlock == 0) m_rtPending = rtStart;
    m_rtNext = rtEnd;
    const size_t cbFrame = static_cast<size_t>(std::max(1, m_decoder.BlockAlign()));
    const size_t cbBatch = std::max<size_t>(cbFrame, static_cast<size_t>(llAvg / 10) / cbFrame * cbFrame);
    return m_pending.size() >= cbBatch ? DeliverPending() : S_OK;
}

HRESULT CAudioDecoderFilter::DeliverPending() {
    if (m_pending.empty()) return S_OK;
    const REFERENCE_TIME rtNext = m_rtNext;
    HRESULT hr = DeliverPcm(m_pending.data(), m_pending.size(), m_rtPending);
    m_rtNext = rtNext;
    m_pending.clear();
    return hr;
}

HRESULT CAudioDecoderFilter::DeliverPcm(const uint8_t* pData, size_t cb, REFERENCE_TIME rtStart) {
    const LONGLONG llAvg = m_decoder.AvgBytesPerSec();
    const size_t cbBlock = static_cast<size_t>(m_decoder.BlockAlign());
    auto timeOf = [llAvg](size_t cbOffset) {
        return static_cast<REFERENCE_TIME>(cbOffset * 10000000ll / llAvg);
    };
    m_rtNext = rtStart + timeOf(cb);
    if (m_rtNext <= 0) return S_OK;  // before the segment start: preroll, dropped
    size_t cbDone = 0;
    while (cbDone < cb) {
        IMediaSample* pOut = nullptr;
        HRESULT hr = m_pOutput->GetDeliveryBuffer(&pOut, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        size_t cbChunk = std::min(cb - cbDone, static_cast<size_t>(pOut->GetSize()) / cbBlock * cbBlock);
        if (cbChunk == 0) {
            pOut->Release();
            return E_FAIL;
        }
        BYTE* pDst = nullptr;
        pOut->GetPointer(&pDst);
        std::memcpy(pDst, pData + cbDone, cbChunk);
        pOut->SetActualDataLength(static_cast<LONG>(cbChunk));
        REFERENCE_TIME t0 = rtStart + timeOf(cbDone), t1 = rtStart + timeOf(cbDone + cbChunk);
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
        m_pending.clear();
        m_decoder.Flush();
    }
    return CTransformFilter::EndOfStream();
}

HRESULT CAudioDecoderFilter::EndFlush() {
    {
        CAutoLock lock(&m_csReceive);
        m_decoder.Flush();
        m_pending.clear();
        m_bDiscontinuity = true;
    }
    return CTransformFilter::EndFlush();
}

HRESULT CAudioDecoderFilter::StartStreaming() {
    m_decoder.Flush();
    m_pending.clear();
    m_bDiscontinuity = true;
    m_rtNext = 0;
    return S_OK;
}
