// CAudioDecoder: compressed audio packets to interleaved 16-bit PCM.
//
// The output keeps the stream's sample rate and channel count as the codec
// parameters give them; libswresample converts sample format and layout when
// a frame differs (planar float, a mid-stream change).
#pragma once

#include "FFmpeg.h"

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace pomrel {
namespace ffmpeg {

// Grows without zeroing what it adds: the decoder writes every byte it
// appends, and zeroing a block of sound first would be one more pass over it.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PcmBuffer = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

class CAudioDecoder {
  public:
    CAudioDecoder() = default;
    ~CAudioDecoder();
    CAudioDecoder(const CAudioDecoder&) = delete;
    CAudioDecoder& operator=(const CAudioDecoder&) = delete;

    // 0 or an AVERROR. The output format is fixed here.
    int Open(const AVCodecParameters* par);
    void Close();

    int SampleRate() const { return m_nRate; }
    int Channels() const { return m_nChannels; }
    int BlockAlign() const { return m_nChannels * 2; }
    int AvgBytesPerSec() const { return m_nRate * BlockAlign(); }

    // As CVideoDecoder::Send: 0, AVERROR(EAGAIN) or an AVERROR. pSideData, when
    // given, is the demuxer's packet whose side data (samples to skip at the
    // start, to discard at the end) travels with this one.
    int Send(const uint8_t* pData, int cbData, int64_t rtStart, const AVPacket* pSideData = nullptr);
    int Drain();
    // Decodes one frame and appends its PCM to *pOut. 0 with *prtStart the
    // frame's stamp (AV_NOPTS_VALUE when unknown), AVERROR(EAGAIN), AVERROR_EOF.
    // After the drain the resampler's last samples come as one more frame.
    int Receive(PcmBuffer* pOut, int64_t* prtStart);
    // Forgets everything inside. The codec is opened afresh rather than
    // flushed: some keep state across a flush (AAC's noise generator) or
    // apply their start-up delay only once after opening (Opus pre-skip),
    // and a seek to the start must give the sound of the first play. The
    // codec opens at its next Send, so that a stream that ends and is closed
    // does not open it for nothing (opening AAC's costs half a millisecond);
    // one given nothing since it was opened is as it would be opened again,
    // and is kept.
    void Flush();

  private:
    int OpenCodec();
    // The codec, opened afresh first when Flush asked for it; NULL when it
    // does not open.
    AVCodecContext* Codec();
    int Convert(const AVFrame* pFrame, PcmBuffer* pOut);
    // Appends what the resampler still holds and frees it; 0 or an AVERROR.
    int FlushResampler(PcmBuffer* pOut);

    AVCodecContext* m_pCodec = nullptr;
    bool m_bCodecUsed = false;               // given a packet or the drain since it was opened
    bool m_bReopen = false;                  // flushed: opens afresh at its next use
    AVCodecParameters* m_pParams = nullptr;  // what Open was given, for Flush
    AVPacket* m_pPacket = nullptr;
    AVFrame* m_pFrame = nullptr;
    SwrContext* m_pSwr = nullptr;
    AVChannelLayout m_outLayout{};
    // m_outLayout is the first frame's: before it, the codec's layout may be
    // only the default for the channel count that the format block gives.
    bool m_bOutLayoutFromFrame = false;
    // What m_pSwr was set up for.
    int m_inFormat = -1, m_inRate = 0;
    AVChannelLayout m_inLayout{};
    int m_nRate = 0, m_nChannels = 0;
};

}  // namespace ffmpeg
}  // namespace pomrel
