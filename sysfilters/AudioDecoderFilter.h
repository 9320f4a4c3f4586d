// CAudioDecoderFilter: compressed audio to interleaved 16-bit PCM, over
// libavcodec and libswresample.
//
// Takes the compressed audio types (format-tag subtypes) that libavcodec
// decodes, except PCM (needs no decoder) and Windows Media audio, which is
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
    // From stopped: the codec starts afresh, as the source restarts its data.
    HRESULT StartStreaming() override;

  protected:
    CAudioDecoderFilter(LPCWSTR pName, REFCLSID clsid);
    // Optional: TRUE for the format tags this class decodes. Default: every
    // tag but PCM, IEEE float and Windows Media audio.
    virtual bool TakesFormatTag(DWORD dwTag) const;

  private:
    // Decodes what the codec has ready and delivers it.
    HRESULT DeliverSound();
    HRESULT DeliverPcm(const uint8_t* pData, size_t cb, REFERENCE_TIME rtStart);

    pomrel::ffmpeg::CAudioDecoder m_decoder;
    bool m_bOpen = false;
    // The layer's source pin upstream tells what a sample cannot carry (see
    // Receive); referenced while the input is connected, NULL for another pin.
    ISourcePacket* m_pSourcePacket = nullptr;
    // Decoded sound gathered into blocks of about a tenth of a second before
    // it goes downstream: one sample per codec frame would make the per-sample
    // costs downstream (the grabber's handshake above all) most of the work.
    std::vector<uint8_t> m_pending;
    REFERENCE_TIME m_rtPending = 0;  // start time of m_pending's first byte
    // Takes the frame just decoded onto the end of m_pending (from byte
    // cbBlock, starting at rtStart) into the block, or starts a new block
    // with it; delivers what is complete.
    HRESULT QueueSound(size_t cbBlock, REFERENCE_TIME rtStart);
    HRESULT DeliverPending();
    REFERENCE_TIME m_rtNext = 0;  // for frames without a time
    bool m_bDiscontinuity = true;
};
