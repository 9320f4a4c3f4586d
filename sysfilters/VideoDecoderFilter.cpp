#include "VideoDecoderFilter.h"

#include "FilterCreation.h"
#include "FilterInterfaces.h"
#include "VideoDecoderOutputPin.h"

#include "ffmpeg/StreamTypes.h"

#include <pomrel_system_filters.h>

#include <amvideo.h>

#include <algorithm>
#include <memory>
#include <utility>

using pomrel::ffmpeg::OutputFormat;

namespace {

struct OutputChoice {
    OutputFormat format;
    const GUID* pSubtype;
    DWORD dwCompression;
    WORD wBitCount;
};

// In the order offered: YV12 first.
const OutputChoice kOutputs[] = {
    {OutputFormat::YV12, &MEDIASUBTYPE_YV12, MAKEFOURCC('Y', 'V', '1', '2'), 12},
    {OutputFormat::YUY2, &MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16},
    {OutputFormat::RGB32, &MEDIASUBTYPE_RGB32, BI_RGB, 32},
    {OutputFormat::RGB24, &MEDIASUBTYPE_RGB24, BI_RGB, 24},
};

const OutputChoice* FindOutput(REFGUID subtype) {
    for (const OutputChoice& c : kOutputs) {
        if (IsEqualGUID(*c.pSubtype, subtype)) return &c;
    }
    return nullptr;
}

// Bytes per row for biWidth pixels: RGB rows are DWORD-aligned.
int StrideOf(const OutputChoice& c, LONG biWidth) {
    if (c.format == OutputFormat::YV12) return static_cast<int>(biWidth);
    int cb = static_cast<int>(biWidth) * c.wBitCount / 8;
    return c.dwCompression == BI_RGB ? (cb + 3) & ~3 : cb;
}

// Output samples: decoding takes one while others are being written, wait for
// delivery, and are held downstream (the grabber and the renderer behind it);
// fewer leave decoding waiting for a free one. Four keep a 1080p H.264 decode
// with all threads as fast as eight did (the codec's own frame threads hold
// the pictures in flight), in 12 MB less. Large pictures get fewer, down to
// kMinOutputSamples, so that the set stays within kOutputBytes.
constexpr LONG kMaxOutputSamples = 4;
constexpr LONG kMinOutputSamples = 3;
constexpr size_t kOutputBytes = size_t{64} << 20;

}  // namespace

HRESULT CVideoDecoderFilter::Create(IBaseFilter** ppFilter) {
    return HandOutFilter(new (std::nothrow) CVideoDecoderFilter(), S_OK, ppFilter);
}

CVideoDecoderFilter::CVideoDecoderFilter()
    : CTransformFilter(WTEXT("CVideoDecoderFilter"), nullptr, CLSID_PomrelVideoDecoder),
      m_pFrame(av_frame_alloc()) {}

CVideoDecoderFilter::~CVideoDecoderFilter() {
    // The queue's jobs write with m_writer: no thread of it may outlive the
    // members. The frames held for the planes go before the codec closes.
    if (m_pOutput) {
        static_cast<CVideoDecoderOutputPin*>(m_pOutput)->StopQueue();
        static_cast<CVideoDecoderOutputPin*>(m_pOutput)->ForgetAllPlanes();
    }
    if (m_pSourcePacket) m_pSourcePacket->Release();
    av_frame_free(&m_pFrame);
}

HRESULT CVideoDecoderFilter::CreatePins() {
    HRESULT hr = S_OK;
    m_pInput = new (std::nothrow) CTransformInputPin(nullptr, this, &hr, WTEXT("Input"));
    m_pOutput = new (std::nothrow) CVideoDecoderOutputPin(this, &hr, WTEXT("Output"));
    if (!m_pInput || !m_pOutput) return E_OUTOFMEMORY;
    return hr;
}

// ---------------------------------------------------------------------------
// CTransformFilter: types

HRESULT CVideoDecoderFilter::CheckInputType(const CMediaType* mtIn) {
    if (!IsEqualGUID(*mtIn->Type(), MEDIATYPE_Video) ||
        pomrel::ffmpeg::IsUncompressedVideoSubtype(*mtIn->Subtype()))
        return VFW_E_TYPE_NOT_ACCEPTED;
    AVCodecParameters* par = pomrel::ffmpeg::ParametersFromVideoType(mtIn);
    bool bOk = par && par->width > 0 && par->height > 0 &&
               av_image_check_size(par->width, par->height, 0, nullptr) >= 0 &&
               avcodec_find_decoder(par->codec_id);
    avcodec_parameters_free(&par);
    return bOk ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

bool CVideoDecoderFilter::OutputLayout(const CMediaType* pmt, OutputFormat* pFormat, int* plStride) const {
    if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Video) || !IsEqualGUID(*pmt->FormatType(), FORMAT_VideoInfo) ||
        pmt->FormatLength() < sizeof(VIDEOINFOHEADER))
        return false;
    const OutputChoice* c = FindOutput(*pmt->Subtype());
    if (!c) return false;
    const BITMAPINFOHEADER& bih = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->Format())->bmiHeader;
    // RGB is written bottom-up only; YUV is top-down whatever the sign.
    if (bih.biWidth < m_width || std::abs(bih.biHeight) != m_height ||
        (c->dwCompression == BI_RGB && bih.biHeight < 0))
        return false;
    const int lStride = StrideOf(*c, bih.biWidth);
    if (lStride < pomrel::ffmpeg::MinimumStride(c->format, m_width)) return false;
    *pFormat = c->format;
    *plStride = lStride;
    return true;
}

HRESULT CVideoDecoderFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    if (FAILED(CheckInputType(mtIn))) return VFW_E_TYPE_NOT_ACCEPTED;
    OutputFormat format;
    int lStride = 0;
    return OutputLayout(mtOut, &format, &lStride) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVideoDecoderFilter::GetMediaType(int iPosition, CMediaType* pMediaType) {
    if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition >= static_cast<int>(sizeof(kOutputs) / sizeof(kOutputs[0]))) return S_FALSE;
    const OutputChoice& c = kOutputs[iPosition];
    VIDEOINFOHEADER* vih =
        reinterpret_cast<VIDEOINFOHEADER*>(pMediaType->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih) return E_OUTOFMEMORY;
    *vih = VIDEOINFOHEADER{};
    vih->rcSource = RECT{0, 0, m_width, m_height};
    vih->rcTarget = vih->rcSource;
    vih->AvgTimePerFrame = m_rtFrame;
    BITMAPINFOHEADER& bih = vih->bmiHeader;
    bih.biSize = sizeof(BITMAPINFOHEADER);
    // The picture's own width, also when it is odd: YV12's chroma rows are then
    // half the width rounded up. A YUY2 row holds whole pixel pairs, so an odd
    // width is padded by one pixel there, which rcSource leaves out.
    bih.biWidth = c.format == OutputFormat::YUY2 ? (m_width + 1) & ~1 : m_width;
    bih.biHeight = m_height;
    bih.biPlanes = 1;
    bih.biBitCount = c.wBitCount;
    bih.biCompression = c.dwCompression;
    bih.biSizeImage = static_cast<DWORD>(
        pomrel::ffmpeg::PictureSize(c.format, m_width, m_height, StrideOf(c, bih.biWidth)));
    pMediaType->SetType(&MEDIATYPE_Video);
    pMediaType->SetSubtype(c.pSubtype);
    pMediaType->SetFormatType(&FORMAT_VideoInfo);
    pMediaType->SetSampleSize(bih.biSizeImage);
    pMediaType->SetTemporalCompression(FALSE);
    return S_OK;
}

HRESULT CVideoDecoderFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
    if (direction == PINDIR_INPUT) {
        AVCodecParameters* par = pomrel::ffmpeg::ParametersFromVideoType(pmt);
        if (!par) return VFW_E_TYPE_NOT_ACCEPTED;
        int err = m_decoder.Open(par, PomrelVideoDecoderThreads());
        m_width = par->width;
        m_height = par->height;
        avcodec_parameters_free(&par);
        if (err < 0) return VFW_E_TYPE_NOT_ACCEPTED;
        m_rtFrame = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->Format())->AvgTimePerFrame;
        m_mtIn = *pmt;
        return S_OK;
    }
    return OutputLayout(pmt, &m_outFormat, &m_lStride) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CVideoDecoderFilter::BreakConnect(PIN_DIRECTION dir) {
    if (dir == PINDIR_INPUT) {
        m_decoder.Close();
        if (m_pSourcePacket) {
            m_pSourcePacket->Release();
            m_pSourcePacket = nullptr;
        }
    }
    return S_OK;
}

HRESULT CVideoDecoderFilter::CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) {
    if (direction == PINDIR_INPUT && !m_pSourcePacket && pReceivePin &&
        FAILED(pReceivePin->QueryInterface(IID_ISourcePacket, reinterpret_cast<void**>(&m_pSourcePacket))))
        m_pSourcePacket = nullptr;
    return CTransformFilter::CompleteConnect(direction, pReceivePin);
}

HRESULT CVideoDecoderFilter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) {
    const CMediaType& mt = m_pOutput->CurrentMediaType();
    OutputFormat format;
    int lStride = 0;
    if (!OutputLayout(&mt, &format, &lStride)) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES want = *pprop;
    const size_t cbPicture = pomrel::ffmpeg::PictureSize(format, m_width, m_height, lStride);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, static_cast<LONG>(cbPicture));
    const size_t cFit = kOutputBytes / std::max<size_t>(cbPicture, 1);
    want.cBuffers = std::max<LONG>(
        want.cBuffers, static_cast<LONG>(std::clamp<size_t>(cFit, kMinOutputSamples, kMaxOutputSamples)));
    want.cbAlign = std::max<LONG>(want.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAllocator->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < want.cbBuffer ? E_FAIL : S_OK;
}

// ---------------------------------------------------------------------------
// CTransformFilter: streaming

HRESULT CVideoDecoderFilter::Receive(IMediaSample* pSample) {
    if (!m_decoder.IsOpen() || !m_pOutput->IsConnected()) return E_UNEXPECTED;
    BYTE* pData = nullptr;
    if (FAILED(pSample->GetPointer(&pData))) return E_POINTER;
    LONG cbData = pSample->GetActualDataLength();
    REFERENCE_TIME rtStart = 0, rtStop = 0;
    int64_t pts = SUCCEEDED(pSample->GetTime(&rtStart, &rtStop)) ? rtStart : AV_NOPTS_VALUE;
    // A container that stamps only the decode order (AVI, much of MPEG-PS)
    // gives the sample that time as its start: the codec gets it as the
    // decode time, and the picture's own time comes from the order.
    int64_t dts = AV_NOPTS_VALUE;
    REFERENCE_TIME rtDecode = 0;
    BOOL bStartIsPresentation = TRUE;
    if (m_pSourcePacket && m_pSourcePacket->DecodeTimeOf(pSample, &rtDecode, &bStartIsPresentation)) {
        dts = rtDecode;
        if (!bStartIsPresentation) pts = AV_NOPTS_VALUE;
    }
    if (pSample->IsPreroll() == S_OK) m_bPrerollSeen = true;
    for (int64_t t : {pts, dts})
        if (t != AV_NOPTS_VALUE && (m_rtLatestInput == kNoTime || t > m_rtLatestInput)) m_rtLatestInput = t;
    // The layer's source gives its packet too: the side data (a palette, new
    // parameter sets) and the mark of a picture that the container leaves out
    // of the film (after the end of an MP4 edit).
    const AVPacket* pPacket = m_pSourcePacket ? m_pSourcePacket->PacketOf(pSample) : nullptr;
    for (;;) {
        int err = m_decoder.Send(pData, cbData, pts, pSample->IsSyncPoint() == S_OK, dts, pPacket);
        if (err != AVERROR(EAGAIN)) break;
        HRESULT hr = DeliverPictures();
        if (hr != S_OK) return hr;
    }
    return DeliverPictures();
}

HRESULT CVideoDecoderFilter::DeliverPictures() {
    while (m_decoder.Receive(m_pFrame) == 0) {
        HRESULT hr = DeliverPicture(m_pFrame);
        av_frame_unref(m_pFrame);
        if (hr != S_OK) return hr;
    }
    return S_OK;
}

HRESULT CVideoDecoderFilter::DeliverPicture(const AVFrame* pFrame) {
    REFERENCE_TIME rtStart = pFrame->pts;
    if (rtStart == AV_NOPTS_VALUE)
        rtStart = m_bPictureSinceStart || m_rtLatestInput == kNoTime
                      ? m_rtNext
                      : m_rtLatestInput + (m_rtFrame > 0 ? m_rtFrame : 1);
    m_bPictureSinceStart = true;
    m_rtNext = rtStart + (m_rtFrame > 0 ? m_rtFrame : 1);
    // The picture before is on screen until this one starts: it goes now.
    const HRESULT hr = DeliverHeld(rtStart);
    // A reference of its own: the codec reuses m_pFrame for the next one at once.
    m_pHeld.reset(av_frame_clone(pFrame), [](AVFrame* p) { av_frame_free(&p); });
    m_rtHeldStart = rtStart;
    if (!m_pHeld) return E_OUTOFMEMORY;
    return hr;
}

HRESULT CVideoDecoderFilter::DeliverHeld(REFERENCE_TIME rtNextStart) {
    if (!m_pHeld) return S_OK;
    std::shared_ptr<AVFrame> picture = std::move(m_pHeld);
    REFERENCE_TIME rtStart = m_rtHeldStart;
    // Where the stamps vary (variable frame rates, pictures lost from a cut
    // file), a picture lasts until the next one starts; the frame time is
    // the length of the last one, and of one whose successor does not start
    // after it within kMaxPictureLength (a jump in the stamps).
    const uint64_t cGap = static_cast<uint64_t>(rtNextStart) - static_cast<uint64_t>(rtStart);
    const bool bNextAfter = rtNextStart != kNoTime && rtNextStart > rtStart;
    const REFERENCE_TIME rtLength = bNextAfter && cGap <= static_cast<uint64_t>(kMaxPictureLength)
                                        ? static_cast<REFERENCE_TIME>(cGap)
                                        : (m_rtFrame > 0 ? m_rtFrame : 1);
    REFERENCE_TIME rtStop = rtStart + rtLength;
    // Before the segment's start (the seek target): decoded only to reach it.
    if (m_bPrerollSeen && rtStop <= 0) return S_OK;

    IMediaSample* pOut = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&pOut, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    // Downstream may hand a new type with the buffer (another stride).
    AM_MEDIA_TYPE* pmt = nullptr;
    if (pOut->GetMediaType(&pmt) == S_OK && pmt) {
        CMediaType mt(*pmt);
        DeleteMediaType(pmt);
        OutputFormat format;
        int lStride = 0;
        if (OutputLayout(&mt, &format, &lStride)) {
            m_pOutput->SetMediaType(&mt);
            m_outFormat = format;
            m_lStride = lStride;
        }
    }
    const OutputFormat format = m_outFormat;
    const int lStride = m_lStride;
    const size_t cb = pomrel::ffmpeg::PictureSize(format, m_width, m_height, lStride);
    if (static_cast<size_t>(pOut->GetSize()) < cb) {
        pOut->Release();
        return S_OK;  // a picture that does not fit is dropped
    }
    // The picture is written on the output pin's fill thread.
    CVideoDecoderOutputPin* pPin = static_cast<CVideoDecoderOutputPin*>(m_pOutput);
    // A picture whose size differs from the connected one (the stream's size
    // changes midway) is written at the connected size, scaled.
    const int width = m_width, height = m_height;
    auto fill = [this, pPin, picture, format, lStride, width, height](IMediaSample* pSample) {
        // A reader of the planes gets a plain copy's planes themselves, as
        // long as its rows are as long as the picture's (no padding to add).
        if (pPin->PlanesRead() && lStride == width &&
            pomrel::ffmpeg::IsPlaneCopy(picture.get(), format, width, height)) {
            pPin->HoldPlanes(pSample, picture);
            return true;
        }
        pPin->ForgetPlanes(pSample);
        BYTE* pDst = nullptr;
        if (FAILED(pSample->GetPointer(&pDst)) || !pDst) return false;
        // A picture that cannot be converted is dropped.
        return m_writer.Write(picture.get(), format, width, height, pDst,
                              static_cast<size_t>(pSample->GetSize()), lStride) >= 0;
    };
    pOut->SetActualDataLength(static_cast<LONG>(cb));
    pOut->SetTime(&rtStart, &rtStop);
    pOut->SetSyncPoint(TRUE);
    pOut->SetPreroll(FALSE);
    pOut->SetDiscontinuity(m_bDiscontinuity ? TRUE : FALSE);
    m_bDiscontinuity = false;
    hr = pPin->DeliverFilled(pOut, std::move(fill));
    pOut->Release();
    return hr;
}

void CVideoDecoderFilter::ForgetTimes() {
    m_pHeld.reset();
    m_bPictureSinceStart = false;
    m_rtLatestInput = kNoTime;
}

HRESULT CVideoDecoderFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    // A segment from 0 is the stream from its start, which the source reads
    // from a file opened again: the codec is opened again too. A flushed
    // codec keeps what the stream told it (the parameter sets that a stream
    // cut in the middle gives in band, after its first pictures), and would
    // decode the start otherwise than a first play does. One given nothing
    // since it was opened (the first play) is kept: opening costs threads.
    if (tStart == 0 && m_decoder.IsOpen() && m_decoder.Used()) {
        if (AVCodecParameters* par = pomrel::ffmpeg::ParametersFromVideoType(&m_mtIn)) {
            m_decoder.Open(par, PomrelVideoDecoderThreads());  // a failure shows in Receive, as at the start
            avcodec_parameters_free(&par);
        }
    }
    return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

HRESULT CVideoDecoderFilter::EndOfStream() {
    if (m_decoder.IsOpen() && m_pOutput->IsConnected()) {
        m_decoder.Drain();
        // What downstream does with them does not stop the end of stream.
        if (DeliverPictures() == S_OK) DeliverHeld(kNoTime);
        m_decoder.Flush();  // ready for the next segment
        m_bPrerollSeen = false;
        ForgetTimes();
    }
    return CTransformFilter::EndOfStream();
}

HRESULT CVideoDecoderFilter::EndFlush() {
    CAutoLock lock(&m_csReceive);
    m_decoder.Flush();
    m_bPrerollSeen = false;
    ForgetTimes();
    m_bDiscontinuity = true;
    // The queue passes the end of the flush on once nothing is delivered, and
    // the lock keeps a new picture out until the frames held are dropped.
    const HRESULT hr = CTransformFilter::EndFlush();
    static_cast<CVideoDecoderOutputPin*>(m_pOutput)->ForgetAllPlanes();
    return hr;
}

HRESULT CVideoDecoderFilter::StartStreaming() {
    m_decoder.Flush();
    m_bPrerollSeen = false;
    ForgetTimes();
    m_bDiscontinuity = true;
    m_rtNext = 0;
    return S_OK;
}
