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
    LONGLONG llTarget = SecondsToPosition(dTime);
    SeekGraph(m_pGetFrame, m_pMediaSeeking, m_pMediaControl, llTarget);

    LONGLONG llPosition = 0;
    m_pMediaSeeking->GetCurrentPosition(&llPosition);  // a failure leaves 0
    // Samples after a seek are stamped from zero; the offset makes the
    // record's rtStart a position in the file again.
    m_pGetFrame->SetStartTime(llPosition);

    for (;;) {
        if (FAILED(m_pGetFrame->NextFrame(TRUE))) break;
        const CapturedFrame* pFrame = m_pGetFrame->GetFrameData();
        if (pFrame == NULL) break;
        if (pFrame->rtStart >= llPosition || llPosition - pFrame->rtStart < kCatchUpTolerance) break;
    }
    if (m_pGetFrame->IsEndOfStream()) SearchEndOfStream();  // its result changes nothing here

    m_llCurrentFrame = FrameOfPosition(llPosition);
    return PositionToSeconds(llPosition);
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
        SeekGraph(m_pGetFrame, m_pMediaSeeking, m_pMediaControl, llMid);
        // The pictures from here are stamped from zero again; the offset
        // keeps the held picture's rtStart a position in the file.
        m_pGetFrame->SetStartTime(llMid);
        hr = m_pGetFrame->NextFrame(TRUE);
        if (hr == S_OK)
            llLo = llMid;
        else
            llHi = llMid;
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
