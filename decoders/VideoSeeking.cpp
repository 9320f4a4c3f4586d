// Seeking, stepping and position reporting of CVideoFileDecoder.
#include "VideoFileDecoder.h"

#include <stdint.h>

#include <algorithm>
#include <cmath>

#include "MediaTime.h"

namespace {

// The end-of-stream search narrows down to one frame time, but never to less
// than 1 / this of a second.
constexpr double kMaxSearchRate = 10.0;

// Truncates towards zero; values outside the range (and NaN, as 0) saturate,
// so that an absurd time or rate from the host cannot make the conversion
// undefined.
int32_t SaturateToInt32(double d) {
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

int32_t SaturatingAdd(int32_t a, int32_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, sum)));
}

// The denominators of the rates that a frame time is taken to be rounded from:
// whole frames a second, and the NTSC rates (30000 / 1001 and its kin).
constexpr double kNominalRateDenominators[] = {1.0, 1001.0};

}  // namespace

double CVideoFileDecoder::FrameRate() const {
    const double dRate = m_VideoFormat.dFrameRate;
    if (!(dRate > 0.0)) return dRate;
    const double dFrameTime = kUnitsPerSecond / dRate;
    for (double dDen : kNominalRateDenominators) {
        const double dNum = std::round(dRate * dDen);
        // Over 1001, only multiples of 1000: 24000, 30000, 60000.
        const bool bNominal = dDen == 1.0 || std::fmod(dNum, 1000.0) == 0.0;
        if (dNum > 0.0 && bNominal && std::fabs(kUnitsPerSecond * dDen / dNum - dFrameTime) < 1.0)
            return dNum / dDen;
    }
    return dRate;
}

int32_t CVideoFileDecoder::FrameOfPosition(REFERENCE_TIME rtPosition) const {
    return SaturateToInt32(
        static_cast<double>(rtPosition - m_rtFirstPicture) * FrameRate() / kUnitsPerSecond + 0.5);
}

REFERENCE_TIME CVideoFileDecoder::PositionOfFrame(int32_t nFrame) const {
    return m_rtFirstPicture + SecondsToNearestPosition(static_cast<double>(nFrame) / FrameRate());
}

// Open, GetCurrentTime, SeekTime, SeekFrame and GetCurrentFrame are called
// through the table below, as the host would.
double POMREL_THISCALL CVideoFileDecoder::SeekTime(double dTime, int32_t) {
    CAutoLock lock(m_Core.Lock());

    const CDecoderCore::SeekStart start = m_Core.StartSeek(dTime);
    // A failed rewind shows in the zero results that follow.
    if (start == CDecoderCore::kRewind) Open(m_szFilePath, 0, 0);
    if (start != CDecoderCore::kSeek) return start == CDecoderCore::kCannotSeek ? 0.0 : (GetCurrentTime)();
    // Rounded, not truncated: n / rate seconds truncated lands one unit before
    // picture n for many n, inside picture n - 1. A time before the start is
    // the start: the graph starts from there, and a target before it would
    // stamp picture 0 before 0 (SeekVideoTo keeps the target it is given).
    REFERENCE_TIME rtPosition = SeekVideoTo(std::max<REFERENCE_TIME>(0, SecondsToNearestPosition(dTime)));

    // The picture on screen at the position: the one whose own length covers it.
    const CDecoderCore::CatchUpRule rule = {FramePeriod(), true};
    REFERENCE_TIME rtFirst = 0;
    bool bHeld = m_Core.CatchUp(rtPosition, rule, &rtFirst);
    // A first picture that starts after the position means that the graph
    // started from a key frame shown after it (the leading pictures of an
    // open GOP, where the source cannot tell): start further back, a few
    // times at most, and catch up to the same position. Pictures can also be
    // lost after such a key frame (decoders drop what depends on the leading
    // pictures), so that the stream ends before the position: one try from
    // further back then, before the end-of-stream search.
    const bool bBeforeEnd = PositionToSeconds(rtPosition) < m_VideoFormat.dDuration;
    REFERENCE_TIME rtBack = kEarlierSeekStep;
    for (int n = 0; rtPosition > 0 && n < kMaxEarlierSeeks; ++n) {
        if (bHeld ? rtFirst <= rtPosition : n > 0 || !bBeforeEnd) break;
        const REFERENCE_TIME rtEarlier = std::max<REFERENCE_TIME>(0, rtPosition - rtBack);
        SeekVideoTo(rtEarlier);
        bHeld = m_Core.CatchUp(rtPosition, rule, &rtFirst);
        if (rtEarlier == 0) break;
        rtBack *= 2;
    }
    // Only a catch-up that ended without a picture ran into the end: the end
    // of stream that follows the last picture at once is no reason to search.
    if (!bHeld) {
        // One frame time, but never less than 1 / kMaxSearchRate s; without
        // a rate there is no frame time to narrow the search down to.
        const double dRate = std::min(m_VideoFormat.dFrameRate, kMaxSearchRate);
        m_Core.SearchEndOfStream(dRate > 0.0 ? kUnitsPerSecond / dRate : 0.0,
                                 true);  // its result changes nothing here
        // No position after the last picture is reported.
        rtPosition = m_Core.DataPosition();
    }

    m_llCurrentFrame = FrameOfPosition(rtPosition);
    return PositionToSeconds(rtPosition);
}

REFERENCE_TIME CVideoFileDecoder::SeekVideoTo(REFERENCE_TIME rtTarget) {
    const REFERENCE_TIME rtPosition = m_Core.SeekGraphTo(rtTarget);
    // A graph manager that answers from its clock can answer far from the
    // target (Wine's, once the stream has ended, answers its end): the new
    // segment starts at the target, so that is where the pictures are.
    const REFERENCE_TIME rtOff = rtPosition > rtTarget ? rtPosition - rtTarget : rtTarget - rtPosition;
    if (rtOff < FramePeriod() / 2) return rtPosition;
    m_Core.Grabber()->SetStartTime(rtTarget);
    return rtTarget;
}

REFERENCE_TIME CVideoFileDecoder::FramePeriod() const {
    const double dRate = FrameRate();
    return dRate > 0.0 ? static_cast<REFERENCE_TIME>(kUnitsPerSecond / dRate + 0.5) : 1;
}

int32_t POMREL_THISCALL CVideoFileDecoder::SeekFrame(int32_t nFrame, int32_t) {
    if (!m_Core.CanSeek()) return 0;
    const double dRate = FrameRate();
    if (!(dRate > 0.0)) return 0;  // no rate, no frame positions
    // A frame before the first is the first. Asked as such, its middle lies
    // less than half a frame from the start where the first picture starts
    // late, and the answer below would name the frame asked for.
    nFrame = std::max<int32_t>(0, nFrame);
    // The middle of the frame's time, not its start: where stamps are rounded
    // (Matroska's, ASF's and FLV's to milliseconds) picture n can start just
    // after n / rate while picture n - 1, by its own length, still covers
    // that instant.
    const double dTarget = PositionToSeconds(PositionOfFrame(nFrame)) + 0.5 / dRate;
    const REFERENCE_TIME rtTarget = SecondsToNearestPosition(dTarget);
    const REFERENCE_TIME rtReached = SecondsToNearestPosition(SeekTime(dTarget, 1));
    // The seek reaches the middle (a graph manager may answer up to half a
    // frame off it, as SeekVideoTo allows), or, past the end, the start of
    // the last picture.
    const REFERENCE_TIME rtOff = rtReached > rtTarget ? rtReached - rtTarget : rtTarget - rtReached;
    return rtOff < FramePeriod() / 2 ? nFrame : FrameOfPosition(rtReached);
}

int32_t POMREL_THISCALL CVideoFileDecoder::SkipFrames(int32_t nCount) {
    if (m_Core.Grabber() == NULL) return 0;
    CAutoLock lock(m_Core.Lock());

    if (!m_Core.IsPlayOnly() &&
        static_cast<double>(nCount) >= std::max(m_VideoFormat.dFrameRate, kMinJumpFrames)) {
        if (!m_Core.CanSeek()) return 0;
        const int32_t nCurrent = GetCurrentFrame();
        const int32_t nReached = SeekFrame(SaturatingAdd(nCurrent, nCount), 1);
        return SaturatingAdd(nReached, nCurrent == INT32_MIN ? INT32_MAX : -nCurrent);
    }

    int32_t i = 0;
    while (i < nCount && SUCCEEDED(m_Core.NextFrame())) ++i;
    m_llCurrentFrame += i;
    return i;
}

int32_t POMREL_THISCALL CVideoFileDecoder::GetCurrentFrame() {
    if (m_Core.IsPlayOnly())
        return static_cast<int32_t>(static_cast<uint64_t>(m_llCurrentFrame) & 0xFFFFFFFFu);
    return FrameOfPosition(m_Core.DataPosition());
}

double POMREL_THISCALL(CVideoFileDecoder::GetCurrentTime)() {
    const double dRate = FrameRate();
    const int32_t nFrame = GetCurrentFrame();
    return dRate > 0.0 ? static_cast<double>(nFrame) / dRate : 0.0;
}
