#include "AudioDecoder.h"

#include <algorithm>
#include <cstring>

namespace pomrel {
namespace ffmpeg {

CAudioDecoder::~CAudioDecoder() { Close(); }

void CAudioDecoder::Close() {
    avcodec_free_context(&m_pCodec);
    avcodec_parameters_free(&m_pParams);
    av_packet_free(&m_pPacket);
    av_frame_free(&m_pFrame);
    swr_free(&m_pSwr);
    av_channel_layout_uninit(&m_outLayout);
    av_channel_layout_uninit(&m_inLayout);
    m_inFormat = -1;
    m_inRate = m_nRate = m_nChannels = 0;
    m_bReopen = false;
    m_bOutLayoutFromFrame = false;
}

int CAudioDecoder::OpenCodec() {
    avcodec_free_context(&m_pCodec);
    m_bCodecUsed = false;
    const AVCodec* codec = avcodec_find_decoder(m_pParams->codec_id);
    if (!codec) return AVERROR_DECODER_NOT_FOUND;
    m_pCodec = avcodec_alloc_context3(codec);
    if (!m_pCodec) return AVERROR(ENOMEM);
    int err = avcodec_parameters_to_context(m_pCodec, m_pParams);
    if (err >= 0) {
        m_pCodec->pkt_timebase = kRefTimeBase;
        err = avcodec_open2(m_pCodec, codec, nullptr);
    }
    if (err < 0) avcodec_free_context(&m_pCodec);
    return err;
}

AVCodecContext* CAudioDecoder::Codec() {
    if (m_bReopen) {
        m_bReopen = false;
        OpenCodec();
    }
    return m_pCodec;
}

int CAudioDecoder::Open(const AVCodecParameters* par) {
    Close();
    m_pParams = avcodec_parameters_alloc();
    m_pPacket = av_packet_alloc();
    m_pFrame = av_frame_alloc();
    int err = m_pParams && m_pPacket && m_pFrame ? avcodec_parameters_copy(m_pParams, par) : AVERROR(ENOMEM);
    if (err >= 0) err = OpenCodec();
    // The 16-bit output's frame and byte rate must fit a WAVEFORMATEX.
    if (err >= 0 &&
        (m_pCodec->sample_rate <= 0 || m_pCodec->ch_layout.nb_channels <= 0 ||
         m_pCodec->ch_layout.nb_channels * 2 > 0xFFFF ||
         static_cast<int64_t>(m_pCodec->sample_rate) * m_pCodec->ch_layout.nb_channels * 2 > INT32_MAX))
        err = AVERROR_INVALIDDATA;
    if (err < 0) {
        Close();
        return err;
    }
    m_nRate = m_pCodec->sample_rate;
    m_nChannels = m_pCodec->ch_layout.nb_channels;
    if (m_pCodec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&m_outLayout, m_nChannels);
    else
        av_channel_layout_copy(&m_outLayout, &m_pCodec->ch_layout);
    return 0;
}

int CAudioDecoder::Send(const uint8_t* pData, int cbData, int64_t rtStart, const AVPacket* pSideData) {
    if (!Codec()) return AVERROR(EINVAL);
    av_packet_unref(m_pPacket);  // what a failed Send left
    int err;
    const bool bBorrowed = pSideData && pSideData->buf && pSideData->size == cbData &&
                           (cbData == 0 || memcmp(pSideData->data, pData, cbData) == 0);
    if (bBorrowed) {
        // The demuxer's packet holds these very bytes: the codec is handed a
        // view of it (the codec takes references of its own), which costs no
        // allocation, copy or reference per packet. The view owns nothing.
        *m_pPacket = *pSideData;
    } else {
        if ((err = av_new_packet(m_pPacket, cbData)) < 0) return err;
        if (cbData > 0) memcpy(m_pPacket->data, pData, cbData);
        if (pSideData && (err = av_packet_copy_props(m_pPacket, pSideData)) < 0) return err;
    }
    m_pPacket->pts = rtStart;
    m_pPacket->dts = AV_NOPTS_VALUE;
    m_pPacket->duration = 0;
    m_bCodecUsed = true;
    err = avcodec_send_packet(m_pCodec, m_pPacket);
    if (bBorrowed) {
        // Forget the borrowed pointers before the unref, which then frees nothing.
        m_pPacket->buf = nullptr;
        m_pPacket->side_data = nullptr;
        m_pPacket->side_data_elems = 0;
        m_pPacket->opaque_ref = nullptr;
    }
    av_packet_unref(m_pPacket);
    if (err == AVERROR_INVALIDDATA) return 0;  // a damaged packet: skip it
    return err;
}

int CAudioDecoder::Drain() {
    if (!Codec()) return AVERROR(EINVAL);
    m_bCodecUsed = true;
    int err = avcodec_send_packet(m_pCodec, nullptr);
    return err == AVERROR_EOF ? 0 : err;
}

int CAudioDecoder::Receive(PcmBuffer* pOut, int64_t* prtStart) {
    if (m_bReopen) return AVERROR(EAGAIN);  // a codec opened afresh holds nothing
    if (!m_pCodec) return AVERROR(EINVAL);
    const size_t cbOld = pOut->size();
    for (;;) {
        int err = avcodec_receive_frame(m_pCodec, m_pFrame);
        if (err == AVERROR_INVALIDDATA) continue;
        if (err == AVERROR_EOF && m_pSwr) {
            // The resampler holds the last few samples of a converted stream.
            *prtStart = AV_NOPTS_VALUE;
            err = FlushResampler(pOut);
            return err < 0 ? err : pOut->size() > cbOld ? 0 : AVERROR_EOF;
        }
        if (err < 0) return err;
        *prtStart = m_pFrame->best_effort_timestamp;
        err = Convert(m_pFrame, pOut);
        av_frame_unref(m_pFrame);
        return err;
    }
}

int CAudioDecoder::Convert(const AVFrame* pFrame, PcmBuffer* pOut) {
    // The channels go out as the stream's first frame lays them out, as
    // ffmpeg's tool gives them: the format block tells only their count, and
    // its default layout (4.0 for four, 5.0 for five) would mix AC-3's quad or
    // 4.1 into other channels and lose some.
    if (!m_bOutLayoutFromFrame && pFrame->ch_layout.nb_channels == m_nChannels &&
        pFrame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC) {
        m_bOutLayoutFromFrame = true;
        if (av_channel_layout_compare(&m_outLayout, &pFrame->ch_layout) != 0) {
            av_channel_layout_uninit(&m_outLayout);
            const int err = av_channel_layout_copy(&m_outLayout, &pFrame->ch_layout);
            if (err < 0) return err;
            swr_free(&m_pSwr);
        }
    }
    const bool bDirect = pFrame->format == AV_SAMPLE_FMT_S16 && pFrame->sample_rate == m_nRate &&
                         pFrame->ch_layout.nb_channels == m_nChannels;
    const size_t cbOld = pOut->size();
    if (bDirect) {
        size_t cb = static_cast<size_t>(pFrame->nb_samples) * BlockAlign();
        pOut->resize(cbOld + cb);
        std::memcpy(pOut->data() + cbOld, pFrame->data[0], cb);
        return 0;
    }
    if (!m_pSwr || m_inFormat != pFrame->format || m_inRate != pFrame->sample_rate ||
        av_channel_layout_compare(&m_inLayout, &pFrame->ch_layout) != 0) {
        swr_free(&m_pSwr);
        av_channel_layout_uninit(&m_inLayout);
        AVChannelLayout inLayout{};
        if (pFrame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&inLayout, pFrame->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&inLayout, &pFrame->ch_layout);
        int err =
            swr_alloc_set_opts2(&m_pSwr, &m_outLayout, AV_SAMPLE_FMT_S16, m_nRate, &inLayout,
                                static_cast<AVSampleFormat>(pFrame->format), pFrame->sample_rate, 0, nullptr);
        if (err >= 0) err = swr_init(m_pSwr);
        if (err < 0) {
            av_channel_layout_uninit(&inLayout);
            swr_free(&m_pSwr);
            return err;
        }
        av_channel_layout_copy(&m_inLayout, &pFrame->ch_layout);
        av_channel_layout_uninit(&inLayout);
        m_inFormat = pFrame->format;
        m_inRate = pFrame->sample_rate;
    }
    int cMax = swr_get_out_samples(m_pSwr, pFrame->nb_samples);
    if (cMax < 0) return cMax;
    pOut->resize(cbOld + static_cast<size_t>(cMax) * BlockAlign());
    uint8_t* pDst = pOut->data() + cbOld;
    int c = swr_convert(m_pSwr, &pDst, cMax, const_cast<const uint8_t**>(pFrame->extended_data),
                        pFrame->nb_samples);
    if (c < 0) {
        pOut->resize(cbOld);
        return c;
    }
    pOut->resize(cbOld + static_cast<size_t>(c) * BlockAlign());
    return 0;
}

int CAudioDecoder::FlushResampler(PcmBuffer* pOut) {
    const size_t cbOld = pOut->size();
    int err = swr_get_out_samples(m_pSwr, 0);
    if (err > 0) {
        pOut->resize(cbOld + static_cast<size_t>(err) * BlockAlign());
        uint8_t* pDst = pOut->data() + cbOld;
        err = swr_convert(m_pSwr, &pDst, err, nullptr, 0);
        pOut->resize(cbOld + static_cast<size_t>(std::max(err, 0)) * BlockAlign());
    }
    swr_free(&m_pSwr);
    av_channel_layout_uninit(&m_inLayout);
    m_inFormat = -1;
    m_inRate = 0;
    return std::min(err, 0);
}

void CAudioDecoder::Flush() {
    if (!m_pParams) return;
    // A codec that does not open again (it did a moment ago) is left closed:
    // Send and Receive then fail and the stream gives no more sound.
    if (!m_pCodec || m_bCodecUsed) {
        avcodec_free_context(&m_pCodec);
        m_bReopen = true;
    }
    swr_free(&m_pSwr);
    av_channel_layout_uninit(&m_inLayout);
    m_inFormat = -1;
    m_inRate = 0;
}

}  // namespace ffmpeg
}  // namespace pomrel
