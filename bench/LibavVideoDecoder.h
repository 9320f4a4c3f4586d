// A plain libavformat + libavcodec video decoder, the loop a user would write
// himself: the libav side the benchmarks measure the video decoder against.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

struct LibavVideoDecoder {
    AVFormatContext* fmt = nullptr;
    AVCodecContext* ctx = nullptr;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int stream = -1;

    // nThreads: libavcodec's decoding threads (0: as many as it picks).
    bool Open(const std::string& path, int nThreads) {
        if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
        if (avformat_find_stream_info(fmt, nullptr) < 0) return false;
        const AVCodec* codec = nullptr;
        stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream < 0) return false;
        ctx = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(ctx, fmt->streams[stream]->codecpar);
        ctx->thread_count = nThreads;
        return avcodec_open2(ctx, codec, nullptr) >= 0;
    }
    ~LibavVideoDecoder() {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
        avformat_close_input(&fmt);
    }
    // The next picture into frame, the decoder drained at the end of the file;
    // false when no further picture comes.
    bool Next() {
        for (;;) {
            const int r = avcodec_receive_frame(ctx, frame);
            if (r == 0) return true;
            if (r == AVERROR_EOF) return false;
            if (av_read_frame(fmt, pkt) < 0) {
                avcodec_send_packet(ctx, nullptr);
                continue;
            }
            if (pkt->stream_index == stream) avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
        }
    }
};

// Copies a decoded picture out into one buffer, as a host would take it.
inline void CopyPicture(const AVFrame* frame, std::vector<uint8_t>& copy) {
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
    const int cb = av_image_get_buffer_size(format, frame->width, frame->height, 1);
    copy.resize(static_cast<size_t>(cb));
    av_image_copy_to_buffer(copy.data(), cb, frame->data, frame->linesize, format, frame->width,
                            frame->height, 1);
}
