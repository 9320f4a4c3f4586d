// The FFmpeg headers and the small helpers that every engine class shares.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>

namespace pomrel {
namespace ffmpeg {

// Media time in 100 ns units, as DirectShow counts it.
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr AVRational kRefTimeBase = {1, 10000000};

// A timestamp of time base tb in 100 ns units; AV_NOPTS_VALUE stays as it is.
inline int64_t ToRefTime(int64_t ts, AVRational tb) {
    if (ts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    return av_rescale_q(ts, tb, kRefTimeBase);
}

inline int64_t FromRefTime(int64_t rt, AVRational tb) { return av_rescale_q(rt, kRefTimeBase, tb); }

}  // namespace ffmpeg
}  // namespace pomrel
