#include "VideoDecoder.h"

namespace pomrel {
namespace ffmpeg {

CVideoDecoder::~CVideoDecoder() { Close(); }

void CVideoDecoder::Close() {
    avcodec_free_context(&m_pCodec);
    av_packet_free(&m_pPacket);
}

int CVideoDecoder::Open(const AVCodecParameters* par, int cThreads) {
    Close();
    m_bUsed = false;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return AVERROR_DECODER_NOT_FOUND;
    m_pCodec = avcodec_alloc_context3(codec);
    m_pPacket = av_packet_alloc();
    if (!m_pCodec || !m_pPacket) {
        Close();
        return AVERROR(ENOMEM);
    }
    int err = avcodec_parameters_to_context(m_pCodec, par);
    if (err >= 0) {
        m_pCodec->pkt_timebase = kRefTimeBase;
        m_pCodec->thread_count = cThreads;
        m_pCodec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        // The picture cropped as the stream says (an H.264 or HEVC crop from
        // the left of a few pixels too), at the size that the stream gives:
        // else libavcodec keeps a left edge up to its alignment, and the
        // wider picture would be scaled down to the stream's size.
        m_pCodec->flags |= AV_CODEC_FLAG_UNALIGNED;
        err = avcodec_open2(m_pCodec, codec, nullptr);
    }
    if (err < 0) Close();
    return err;
}

int CVideoDecoder::Send(const uint8_t* pData, int cbData, int64_t rtStart, bool bKeyFrame, int64_t rtDecode,
                        const AVPacket* pSource) {
    if (!m_pCodec) return AVERROR(EINVAL);
    av_packet_unref(m_pPacket);
    int err = av_new_packet(m_pPacket, cbData);
    if (err < 0) return err;
    if (cbData > 0) memcpy(m_pPacket->data, pData, cbData);
    for (int i = 0; pSource && i < pSource->side_data_elems; ++i) {
        const AVPacketSideData& sd = pSource->side_data[i];
        uint8_t* p = av_packet_new_side_data(m_pPacket, sd.type, sd.size);
        if (!p) return AVERROR(ENOMEM);
        memcpy(p, sd.data, sd.size);
    }
    m_pPacket->pts = rtStart;
    m_pPacket->dts = rtDecode;
    if (bKeyFrame) m_pPacket->flags |= AV_PKT_FLAG_KEY;
    if (pSource && (pSource->flags & AV_PKT_FLAG_DISCARD)) m_pPacket->flags |= AV_PKT_FLAG_DISCARD;
    m_bUsed = true;
    err = avcodec_send_packet(m_pCodec, m_pPacket);
    if (err == AVERROR_INVALIDDATA) return 0;  // a damaged packet: skip it, the stream goes on
    return err;
}

int CVideoDecoder::Drain() {
    if (!m_pCodec) return AVERROR(EINVAL);
    m_bUsed = true;
    int err = avcodec_send_packet(m_pCodec, nullptr);
    return err == AVERROR_EOF ? 0 : err;
}

int CVideoDecoder::Receive(AVFrame* pFrame) {
    if (!m_pCodec) return AVERROR(EINVAL);
    for (;;) {
        int err = avcodec_receive_frame(m_pCodec, pFrame);
        if (err == AVERROR_INVALIDDATA) continue;
        if (err >= 0) pFrame->pts = pFrame->best_effort_timestamp;
        return err;
    }
}

void CVideoDecoder::Flush() {
    if (m_pCodec) avcodec_flush_buffers(m_pCodec);
}

}  // namespace ffmpeg
}  // namespace pomrel
