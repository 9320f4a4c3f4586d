// CVideoDecoderFilter: compressed video to pictures, over libavcodec.
//
// Takes every video type that names a codec libavcodec decodes, except the
// uncompressed pictures (YV12, YUY2, UYVY, RGB24, RGB32, ARGB32), which go
// from the source to the renderer directly; Y41P is decoded like a codec.
// Offers YV12 first, then YUY2, RGB32 and RGB24 (bottom-up). One input sample
// gives zero or more pictures (the codec's delay), stamped with libavcodec's
// best-effort time from the samples' presentation times and, from the layer's
// source, their decode times (some containers give only those). A picture
// lasts until the next one starts (the last one, the frame time), so it is
// held until the next one is decoded or the stream ends. Once preroll
// samples came, pictures that end at or before the segment's start are
// decoded and dropped; end of stream drains the codec first, and a flush
// forgets everything inside it. Pictures leave through CVideoDecoderOutputPin's
// queue, so that the next one is decoded while this one is written into its
// sample and downstream takes the one before.
#pragma once

#include "ffmpeg/PictureWriter.h"
#include "ffmpeg/VideoDecoder.h"

#include <kit.h>

#include <memory>

struct ISourcePacket;

class CVideoDecoderFilter : public CTransformFilter {
  public:
    static HRESULT Create(IBaseFilter** ppFilter);

    CVideoDecoderFilter();
    ~CVideoDecoderFilter() override;

    // CTransformFilter
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // Input: opens the codec for the type. Output: picks the picture writer.
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT BreakConnect(PIN_DIRECTION dir) override;
    // Input: keeps the upstream pin's ISourcePacket, if it has one.
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;
    // From 0: the codec is opened again, as for a first play.
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    // From stopped: the codec starts afresh, as the source restarts its data.
    HRESULT StartStreaming() override;

  protected:
    // CTransformFilter: the output pin is a CVideoDecoderOutputPin.
    HRESULT CreatePins() override;

  private:
    // Delivers every picture the codec has ready. The first failure of Deliver.
    HRESULT DeliverPictures();
    // Stamps the picture and holds it; delivers the one held before.
    HRESULT DeliverPicture(const AVFrame* pFrame);
    // Delivers the picture held, if any, as lasting until rtNextStart
    // (kNoTime: the end of the stream).
    HRESULT DeliverHeld(REFERENCE_TIME rtNextStart);
    // The codec starts afresh: no picture held and no packet time since.
    void ForgetTimes();
    // Output layout from a VIDEOINFOHEADER type; FALSE when it is not ours.
    bool OutputLayout(const CMediaType* pmt, pomrel::ffmpeg::OutputFormat* pFormat, int* plStride) const;

    pomrel::ffmpeg::CVideoDecoder m_decoder;
    pomrel::ffmpeg::CPictureWriter m_writer;  // on the output pin's fill thread while streaming
    AVFrame* m_pFrame = nullptr;
    int m_width = 0, m_height = 0;
    REFERENCE_TIME m_rtFrame = 0;  // AvgTimePerFrame of the input
    CMediaType m_mtIn;
    pomrel::ffmpeg::OutputFormat m_outFormat = pomrel::ffmpeg::OutputFormat::YV12;
    int m_lStride = 0;
    ISourcePacket* m_pSourcePacket = nullptr;  // the layer's source: decode times
    bool m_bPrerollSeen = false;               // preroll samples since the segment started
    // For pictures without a time: the end of the one before, or, for the
    // first one since the codec started afresh, of the latest packet's time.
    REFERENCE_TIME m_rtNext = 0;
    static constexpr REFERENCE_TIME kNoTime = INT64_MIN;
    bool m_bPictureSinceStart = false;
    REFERENCE_TIME m_rtLatestInput = kNoTime;
    bool m_bDiscontinuity = true;
    // The picture decoded last, not delivered until the next one gives its
    // length (or the stream ends), and its start.
    std::shared_ptr<AVFrame> m_pHeld;
    REFERENCE_TIME m_rtHeldStart = 0;
    // Longer gaps to the next picture are taken as a jump in the stamps.
    static constexpr REFERENCE_TIME kMaxPictureLength = 60 * 10000000LL;
};
