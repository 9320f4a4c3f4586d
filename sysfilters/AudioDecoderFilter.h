// CAudioDecoderFilter: compressed audio to interleaved 16-bit PCM, over
// libavcodec and libswresample.
//
// Takes the audio types (format-tag subtypes, and the layer's own subtypes of
// codecs without a tag) that libavcodec decodes, float PCM included, except
// integer PCM (needs no decoder) and Windows Media audio, which is
// CWmaDecoderFilter's. Offers one PCM type at the stream's rate and channel
// count. Sound that ends at or before the segment start (preroll after a
// seek) is decoded and dropped; end of stream drains the codec.
#pragma once

#include "ffmpeg/AudioDecoder.h"

#include <kit.h>

#include <vector>

struct ISourcePacket;

class CAudioDecoderFilter : public CTransformFilter {
  public:
    static HRESULT Create(IBaseFilter** ppFilter);

    ~CAudioDecoderFilter() override;

    // CTransformFilter
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT BreakConnect(PIN_DIRECTION dir) override;
    // Input: keeps the upstream pin's ISourcePacket, if it has one.
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;
    // Keeps the segment start, from which the positions are counted.
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    // From stopped: the codec starts afresh, as the source restarts its data.
    HRESULT StartStreaming() override;

  protected:
    CAudioDecoderFilter(LPCWSTR pName, REFCLSID clsid);
    // Optional: TRUE for the subtypes this class decodes. Default: the layer's
    // own subtypes and every format tag but PCM and Windows Media audio.
    virtual bool TakesSubtype(REFGUID subtype) const;

  private:
    // Decodes what the codec has ready and delivers it.
    HRESULT DeliverSound();
    // Takes the frame just decoded onto the end of m_pending (from byte
    // cbBlock) into the block, or starts a new block with it; delivers what
    // is complete.
    HRESULT QueueSound(size_t cbBlock, int64_t pts);
    HRESULT DeliverPending();
    // The size of a block: about a tenth of a second, whole sample frames.
    size_t BatchBytes() const;
    // Delivers cb bytes whose first sample is nSample, stamped from the segment start.
    HRESULT DeliverPcm(const uint8_t* pData, size_t cb, int64_t nSample);
    // The stamp of sample n, relative to the segment start.
    REFERENCE_TIME StampOf(int64_t nSample) const;
    // The frame boundary nearest the end of a frame by its stamp, where it is
    // no more than nTolerance samples away. Ends, since a codec opened afresh
    // may drop the start of its first frame (Opus pre-skip).
    int64_t OnFrameGrid(int64_t nStampedEnd, int64_t nTolerance) const;
    // The first sample of a frame of cFrame samples stamped at nStamped: its
    // end put on the grid, or else its start (see OnFrameGrid).
    int64_t FrameStartOnGrid(int64_t nStamped, int64_t cFrame, int64_t nTolerance) const;
    // Forgets the positions: the next frame fixes them again.
    void ResetPositions();

    pomrel::ffmpeg::CAudioDecoder m_decoder;
    bool m_bOpen = false;
    // The layer's source pin upstream tells what a sample cannot carry (see
    // Receive); referenced while the input is connected, NULL for another pin.
    ISourcePacket* m_pSourcePacket = nullptr;
    // Decoded sound gathered into blocks of about a tenth of a second before
    // it goes downstream: one sample per codec frame would make the per-sample
    // costs downstream (the grabber's handshake above all) most of the work.
    pomrel::ffmpeg::PcmBuffer m_pending;
    // Sample positions in the file (sample n starts at n / rate seconds):
    int64_t m_nPending = 0;  // of m_pending's first sample
    int64_t m_nNext = 0;     // of the sample after the last one decoded
    bool m_bHaveNext = false;
    int64_t m_nFirst = 0;            // the first sample at or after the segment start
    REFERENCE_TIME m_rtSegment = 0;  // the segment start, a position in the file
    // How much later than its sound the codec stamps its frames; learned from
    // the first frame of a play from the start (the stream's first sample).
    REFERENCE_TIME m_rtStampLag = 0;
    bool m_bLearnStampLag = false;
    // Frames lie on a grid from the stream's start: boundaries at
    // m_nGridPhase + k x m_nGrid (m_nGrid: the largest common divisor of the
    // frame sizes seen so far; 0 or 1 when there is none).
    // Containers that stamp in steps longer than a sample (milliseconds in
    // ASF and Matroska) miss the sample after a seek; the grid puts the first
    // frame back on it. Finer stamps whose steps do not divide a sample and
    // are not much shorter than it (the 90 kHz of MPEG-TS and -PS) can still
    // name the sample next to the right one, and the grid puts the first
    // frame back when it lies one sample off.
    // Stamps that name every sample are taken as they are: sound read from
    // anywhere (PCM) need not lie on any grid.
    bool m_bCoarseStamps = false;
    bool m_bInexactStamps = false;
    int64_t m_nGrid = 0;
    int64_t m_nGridPhase = 0;
    int64_t m_cGridCandidate = 0;  // the last frame's size, counted once one follows it
    // The grid while m_nGrid is 0 (no frame counted yet): the size of the
    // last frame from the stream's start, so that a seek right after a start
    // that decoded one or two long frames (FLAC's 0.1 s) finds the grid too.
    int64_t m_cGridProvisional = 0;
    bool m_bDiscontinuity = true;
};
