// CAudioFileDecoder: seeking and position.
#include "AudioFileDecoder.h"

#include <stdint.h>

#include "Trace.h"
#include "WideText.h"

namespace {

constexpr double kUnitsPerSecond = 10000000.0;
// Times below this count as the start of the stream.
constexpr double kStartTime = 0.0001;
// Before a seek to the start the graph is given this long to settle.
constexpr DWORD kRewindSettleMs = 100;
// The catch-up takes the first sample that starts less than this before the
// position reached (0.2 s).
constexpr REFERENCE_TIME kCatchUpWindow = 2000000;
// The end-of-stream search stops once its interval is this narrow (0.1 s).
constexpr REFERENCE_TIME kSearchResolution = 1000000;

// Seconds to a position, truncated towards zero. Times outside the 64-bit
// range are held at its ends and a NaN counts as 0, where a plain conversion
// would be undefined.
REFERENCE_TIME PositionOf(double dTime) {
    const double dUnits = dTime * kUnitsPerSecond;
    if (dUnits != dUnits) return 0;
    if (dUnits >= 9.2233720368547748e18) return INT64_MAX;
    if (dUnits <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<REFERENCE_TIME>(dUnits);
}

}  // namespace

double POMREL_THISCALL CAudioFileDecoder::SeekTime(double dTime) {
    CAutoLock lock(&m_csDecoder);

    if (m_AudioFormat.dwFlags & POMREL_MEDIA_FLAG_PLAY_ONLY) {
        if (dTime < kStartTime) {
            // Rewinding is reopening; a failure leaves the references unset,
            // which every later operation checks.
            Open(m_szFilePath, 0, 0);
        } else if (m_pMediaControl) {
            m_pMediaControl->Run();  // the stream goes on from where it is
        }
        return (GetCurrentTime)();
    }
    if (m_pMediaSeeking == NULL || m_pGetFrame == NULL) return 0.0;

    TracePrint(WTEXT("SeekTime dTime:%.2f\r\n"), dTime);
    if (dTime < kStartTime) Sleep(kRewindSettleMs);

    REFERENCE_TIME rtTarget = PositionOf(dTime);
    // The grabber runs free while the graph flushes and seeks; the results of
    // the seek and of the position query are not needed: the position the
    // graph reports afterwards is what counts.
    m_pGetFrame->StartFreeRun();
    m_pMediaSeeking->SetPositions(&rtTarget, AM_SEEKING_AbsolutePositioning, NULL, AM_SEEKING_NoPositioning);
    m_pGetFrame->StopFreeRun();

    REFERENCE_TIME rtPosition = 0;
    m_pMediaSeeking->GetCurrentPosition(&rtPosition);
    // Samples after a seek are stamped from zero again.
    m_pGetFrame->SetStartTime(rtPosition);

    for (;;) {
        if (FAILED(m_pGetFrame->NextFrame(TRUE))) break;
        const CapturedFrame* pFrame = m_pGetFrame->GetFrameData();
        if (pFrame == NULL) break;
        if (rtPosition - pFrame->rtStart < kCatchUpWindow) break;
    }
    if (m_pGetFrame->IsEndOfStream()) SearchEndOfStream();  // its result changes nothing here

    m_dCurrentTime = static_cast<double>(rtPosition) / kUnitsPerSecond;
    return m_dCurrentTime;
}

HRESULT CAudioFileDecoder::SearchEndOfStream() {
    if (m_pMediaSeeking == NULL || m_pGetFrame == NULL) return E_POINTER;
    REFERENCE_TIME rtHigh = 0;
    m_pMediaSeeking->GetDuration(&rtHigh);  // no duration: the search ends at once
    REFERENCE_TIME rtLow = 0;
    HRESULT hr = S_OK;
    while (rtHigh - rtLow > kSearchResolution) {
        REFERENCE_TIME rtMid = (rtHigh + rtLow) / 2;
        m_pGetFrame->StartFreeRun();
        m_pMediaSeeking->SetPositions(&rtMid, AM_SEEKING_AbsolutePositioning, NULL, AM_SEEKING_NoPositioning);
        m_pGetFrame->StopFreeRun();
        hr = m_pGetFrame->NextFrame(TRUE);
        if (hr == S_OK)
            rtLow = rtMid;
        else
            rtHigh = rtMid;
    }
    return hr;
}

double POMREL_THISCALL(CAudioFileDecoder::GetCurrentTime)() {
    if (m_AudioFormat.dwFlags & POMREL_MEDIA_FLAG_PLAY_ONLY) return m_dCurrentTime;
    if (m_pMediaSeeking == NULL) return 0.0;
    REFERENCE_TIME rtPosition = 0;
    m_pMediaSeeking->GetCurrentPosition(&rtPosition);  // a failure leaves 0
    return static_cast<double>(rtPosition) / kUnitsPerSecond;
}
