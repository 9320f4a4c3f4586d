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

// Times beyond this (some 3600 years) are a damaged file's: they are held
// here, so that sums and differences of a few of them cannot overflow.
constexpr int64_t kMaxRefTime = int64_t{1} << 60;

// A timestamp of time base tb in 100 ns units, within +-kMaxRefTime;
// AV_NOPTS_VALUE stays as it is, and is what a time base that is not one gives.
inline int64_t ToRefTime(int64_t ts, AVRational tb) {
    if (ts == AV_NOPTS_VALUE || tb.num <= 0 || tb.den <= 0) return AV_NOPTS_VALUE;
    const int64_t rt = av_rescale_q_rnd(ts, tb, kRefTimeBase,
                                        static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    if (rt == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;  // it overflowed
    return rt < -kMaxRefTime ? -kMaxRefTime : rt > kMaxRefTime ? kMaxRefTime : rt;
}

inline int64_t FromRefTime(int64_t rt, AVRational tb) { return av_rescale_q(rt, kRefTimeBase, tb); }

// a / b rounded down; b > 0.
inline int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }
// a / b rounded to the nearest, halves up; b > 0 (a sample's place on a grid of frames).
inline int64_t RoundedDiv(int64_t a, int64_t b) { return FloorDiv(2 * a + b, 2 * b); }

// Sound goes downstream in blocks of about a tenth of a second, whole sample
// frames; the rest of a long frame or packet is cut into such blocks, the
// last one up to two, since the catch-up after a seek keeps the block it lands
// on for itself.
inline int64_t SoundBlockBytes(int64_t nAvgBytesPerSec, int64_t cbFrame) {
    return cbFrame > 0 && nAvgBytesPerSec / 10 >= cbFrame ? nAvgBytesPerSec / 10 / cbFrame * cbFrame
                                                          : cbFrame;
}
// The next block of cbLeft bytes still to go.
inline int64_t NextSoundBlock(int64_t cbLeft, int64_t cbBlock) {
    return cbLeft > 2 * cbBlock ? cbBlock : cbLeft;
}

}  // namespace ffmpeg
}  // namespace pomrel
