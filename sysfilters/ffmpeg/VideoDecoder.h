// CVideoDecoder: compressed video packets to pictures with libavcodec.
//
// Packets carry REFERENCE_TIME stamps; pictures come out in presentation
// order with those stamps in AVFrame::pts (best effort). Frame and slice
// threads are used when the codec allows them, so pictures lag the packets;
// Drain() gives back the ones still inside at the end of the stream.
#pragma once

#include "FFmpeg.h"

namespace pomrel {
namespace ffmpeg {

class CVideoDecoder {
  public:
    CVideoDecoder() = default;
    ~CVideoDecoder();
    CVideoDecoder(const CVideoDecoder&) = delete;
    CVideoDecoder& operator=(const CVideoDecoder&) = delete;

    // cThreads 0 lets libavcodec pick. 0 or an AVERROR.
    int Open(const AVCodecParameters* par, int cThreads = 0);
    void Close();
    bool IsOpen() const { return m_pCodec != nullptr; }
    // Given a packet or the drain since it was opened: opened again, it
    // would be other than it is.
    bool Used() const { return m_bUsed; }

    // One packet: its presentation time rtStart and decode time rtDecode,
    // either of them AV_NOPTS_VALUE where the container has none; the
    // pictures' best-effort times come from both. 0, AVERROR(EAGAIN) when the
    // caller must take pictures out first, or an AVERROR. Decoding errors of
    // single packets are not fatal for the stream. From pSource (the
    // demuxer's packet, when there is one) go with it its side data (a
    // palette of 8-bit AVI and QuickTime pictures, new parameter sets) and
    // its discard mark: a packet outside a film's edit is decoded for the
    // pictures that refer to it and gives no picture of its own.
    int Send(const uint8_t* pData, int cbData, int64_t rtStart, bool bKeyFrame,
             int64_t rtDecode = AV_NOPTS_VALUE, const AVPacket* pSource = nullptr);
    // No more packets: the next Receive calls empty the decoder.
    int Drain();
    // 0 with a picture in pFrame, AVERROR(EAGAIN) when more input is needed,
    // AVERROR_EOF once drained.
    int Receive(AVFrame* pFrame);
    // Forgets everything inside (seek, flush); ready for new packets.
    void Flush();

    AVCodecContext* Context() const { return m_pCodec; }

  private:
    AVCodecContext* m_pCodec = nullptr;
    AVPacket* m_pPacket = nullptr;
    bool m_bUsed = false;
};

}  // namespace ffmpeg
}  // namespace pomrel
