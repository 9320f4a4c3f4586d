// Seeking, stepping and position reporting of CVideoFileDecoder.
#include "VideoFileDecoder.h"

#include "GrabberSeeking.h"

#include <math.h>
#include <stdint.h>

#include <algorithm>

#include "Trace.h"
#include "WideText.h"

// windows.h maps GetCurrentTime() to GetTickCount(); here it is our operation.
#ifdef GetCurrentTime
#undef GetCurrentTime
#endif

namespace {

// Truncates towards zero; values outside the range (and NaN, as 0) saturate,
// so that an absurd time or rate from the host cannot make the conversion
// undefined.
int32_t SaturateToInt32(double d) {
    if (!(d == d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// Seconds to the nearest position; out of range and NaN as SecondsToPosition.
REFERENCE_TIME SecondsToNearestPosition(double dSeconds) {
    const double dUnits = dSeconds * kUnitsPerSecond;
    return SecondsToPosition((dUnits < 0.0 ? dUnits - 0.5 : dUnits + 0.5) / kUnitsPerSecond);
}

int32_t SaturatingAdd(int32_t a, int32_t b) {
    const int64_t sum = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, sum)));
}

}  // namespace

int32_t CVideoFileDecoder::FrameOfPosition(REFERENCE_TIME rtPosition) const {
    return SaturateToInt32(static_cast<double>(rtPosition) * m_VideoFormat.dFrameRate / kUnitsPerSecond +
                           0.5);
}

double POMREL_THISCALL CVideoFileDecoder::SeekTime(double dTime, int32_t) {
    CAutoLock lock(&m_csDecoder);

    if (IsPlayOnly()) {
        if (dTime < 0.0001)
            Open(m_szFilePath, 0, 0);  // the rewind; a failure shows in the zero results that follow
        else if (m_pMediaControl)
            m_pMediaControl->Run();  // result ignored: the stream just goes on
        return GetCurrentTime();
    }
    if (m_pMediaSeeking == NULL || m_pGetFrame == NULL) return 0.0;

    TracePrint(WTEXT("SeekTime dTime:%.2f\r\n"), dTime);
    // Rounded, not truncated: n / rate seconds truncated lands one unit before
    // picture n for many n, inside picture n - 1.
    REFERENCE_TIME llPosition = SeekTo(SecondsToNearestPosition(dTime));

    REFERENCE_TIME llFirst = 0;
    bool bHeld = CatchUp(llPosition, &llFirst);
    // A first picture that starts after the position means that the graph
    // started from a key frame shown after it (the leading pictures of an
    // open GOP, where the source cannot tell): start further back, a few
    // times at most, and catch up to the same position. Pictures can also be
    // lost after such a key frame (decoders drop what depends on the leading
    // pictures), so that the stream ends before the position: one try from
    // further back then, before the end-of-stream search.
    const bool bBeforeEnd = PositionToSeconds(llPosition) < m_VideoFormat.dDuration;
    REFERENCE_TIME llBack = kEarlierSeekStep;
    for (int n = 0; llPosition > 0 && n < kMaxEarlierSeeks; ++n) {
        if (bHeld ? llFirst <= llPosition : n > 0 || !bBeforeEnd) break;
        const REFERENCE_TIME llEarlier = std::max<REFERENCE_TIME>(0, llPosition - llBack);
        SeekTo(llEarlier);
        bHeld = CatchUp(llPosition, &llFirst);
        if (llEarlier == 0) break;
        llBack *= 2;
    }
    // Only a catch-up that ended without a picture ran into the end: the end
    // of stream that follows the last picture at once is no reason to search.
    if (!bHeld) {
        SearchEndOfStream();  // its result changes nothing here
        // No position after the last picture is reported.
        llPosition = DataPosition(m_pGetFrame, m_pMediaSeeking);
    }

    m_llCurrentFrame = FrameOfPosition(llPosition);
    return PositionToSeconds(llPosition);
}

REFERENCE_TIME CVideoFileDecoder::SeekTo(REFERENCE_TIME llTarget) {
    SeekGraph(m_pGetFrame, m_pMediaSeeking, m_pMediaControl, llTarget);
    REFERENCE_TIME llPosition = 0;
    m_pMediaSeeking->GetCurrentPosition(&llPosition);  // a failure leaves 0
    // Samples after a seek are stamped from zero; the offset makes the
    // record's rtStart a position in the file again.
    m_pGetFrame->SetStartTime(llPosition);
    return llPosition;
}

bool CVideoFileDecoder::CatchUp(REFERENCE_TIME llPosition, REFERENCE_TIME* pllFirst) {
    const REFERENCE_TIME llPeriod = FramePeriod();
    for (bool bFirst = true;; bFirst = false) {
        if (FAILED(m_pGetFrame->NextFrame(TRUE))) return false;
        const CapturedFrame* pFrame = m_pGetFrame->GetFrameData();
        if (pFrame == NULL) return false;
        if (bFirst) *pllFirst = pFrame->rtStart;
        const REFERENCE_TIME llLength = pFrame->nDuration > 0 ? pFrame->nDuration : llPeriod;
        if (pFrame->rtStart >= llPosition || llPosition - pFrame->rtStart < llLength) return true;
    }
}

REFERENCE_TIME CVideoFileDecoder::FramePeriod() const {
    const double dRate = m_VideoFormat.dFrameRate;
    return dRate > 0.0 ? static_cast<REFERENCE_TIME>(kUnitsPerSecond / dRate + 0.5) : 1;
}

HRESULT CVideoFileDecoder::SearchEndOfStream() {
    if (m_pMediaSeeking == NULL || m_pGetFrame == NULL) return E_POINTER;

    LONGLONG llHi = 0;
    m_pMediaSeeking->GetDuration(&llHi);  // a failure leaves 0: nothing to search
    LONGLONG llLo = 0;
    HRESULT hr = S_OK;
    const double dRate = std::min(m_VideoFormat.dFrameRate, 10.0);
    // Without a usable rate there is no tolerance to narrow down to.
    if (!(dRate > 0.0)) return hr;
    const double dTolerance = kUnitsPerSecond / dRate;

    while (static_cast<double>(llHi - llLo) > dTolerance) {
        LONGLONG llMid = llLo + (llHi - llLo) / 2;
        SeekTo(llMid);
        hr = m_pGetFrame->NextFrame(TRUE);
        if (hr == S_OK)
            llLo = llMid;
        else
            llHi = llMid;
    }
    // A last probe that found nothing has left the grabber's offset at a
    // position without a picture: back to the last one that gave a picture.
    if (hr != S_OK) {
        SeekTo(llLo);
        hr = m_pGetFrame->NextFrame(TRUE);
    }
    // On to the last picture, so that the record names it.
    if (hr == S_OK)
        while (m_pGetFrame->NextFrame(TRUE) == S_OK) {
        }
    return hr;
}

int32_t POMREL_THISCALL CVideoFileDecoder::SeekFrame(int32_t nFrame, int32_t) {
    if (m_pMediaSeeking == NULL) return 0;
    const double dRate = m_VideoFormat.dFrameRate;
    if (!(dRate > 0.0)) return 0;  // no rate, no frame positions
    const double dTime = SeekTime(static_cast<double>(nFrame) / dRate, 1);
    return SaturateToInt32(dTime * dRate + 0.5);
}

int32_t POMREL_THISCALL CVideoFileDecoder::SkipFrames(int32_t nCount) {
    if (m_pGetFrame == NULL) return 0;
    CAutoLock lock(&m_csDecoder);

    if (!IsPlayOnly() && static_cast<double>(nCount) >= std::max(m_VideoFormat.dFrameRate, kMinJumpFrames)) {
        if (m_pMediaSeeking == NULL) return 0;
        const int32_t nCurrent = GetCurrentFrame();
        const int32_t nReached = SeekFrame(SaturatingAdd(nCurrent, nCount), 1);
        return SaturatingAdd(nReached, nCurrent == INT32_MIN ? INT32_MAX : -nCurrent);
    }

    int32_t i = 0;
    while (i < nCount) {
        if (FAILED(m_pGetFrame->NextFrame(TRUE))) {
            if (IsPlayOnly() && m_pMediaControl) m_pMediaControl->Stop();  // at its end; SeekTime restarts it
            break;
        }
        ++i;
    }
    m_llCurrentFrame += i;
    return i;
}

int32_t POMREL_THISCALL CVideoFileDecoder::GetCurrentFrame() {
    if (IsPlayOnly()) return static_cast<int32_t>(static_cast<uint64_t>(m_llCurrentFrame) & 0xFFFFFFFFu);
    if (m_pMediaSeeking == NULL) return 0;
    return FrameOfPosition(DataPosition(m_pGetFrame, m_pMediaSeeking));
}

double POMREL_THISCALL CVideoFileDecoder::GetCurrentTime() {
    const double dRate = m_VideoFormat.dFrameRate;
    const int32_t nFrame = GetCurrentFrame();
    return dRate > 0.0 ? static_cast<double>(nFrame) / dRate : 0.0;
}
