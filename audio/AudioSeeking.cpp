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

// Sets the graph's position with the grabber running free, so that the graph
// can flush. Once the stream has ended, some graph managers take a new
// position without sending data again: then the graph is stopped, seeks and
// runs again, which restarts the data at the target everywhere. The results
// are not needed: the position is read back, the samples tell the rest.
void SeekGraph(IGetFrame* pGetFrame, IMediaSeeking* pSeeking, IMediaControl* pControl, LONGLONG llTarget) {
    const bool bRestart = pControl != NULL && pGetFrame->IsEndOfStream();
    if (bRestart) pControl->Stop();
    pGetFrame->StartFreeRun();
    pSeeking->SetPositions(&llTarget, AM_SEEKING_AbsolutePositioning, NULL, AM_SEEKING_NoPositioning);
    pGetFrame->StopFreeRun();
    if (bRestart) pControl->Run();
}

// The position of the data: the start of the sample that the grabber holds
// (its rtStart carries the start offset), or the graph's answer while nothing
// has been captured. The graph's own answer may follow its clock, which runs
// on while the grabber holds the stream.
REFERENCE_TIME DataPosition(IGetFrame* pGetFrame, IMediaSeeking* pSeeking) {
    const CapturedFrame* pFrame = pGetFrame ? pGetFrame->GetFrameData() : NULL;
    if (pFrame != NULL && pFrame->nKind != 0) return pFrame->rtStart;
    REFERENCE_TIME rtPosition = 0;
    pSeeking->GetCurrentPosition(&rtPosition);  // a failure leaves 0
    return rtPosition;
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
    SeekGraph(m_pGetFrame, m_pMediaSeeking, m_pMediaControl, rtTarget);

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
        SeekGraph(m_pGetFrame, m_pMediaSeeking, m_pMediaControl, rtMid);
        // The samples from here are stamped from zero again; the offset keeps
        // the held sample's rtStart a position in the file.
        m_pGetFrame->SetStartTime(rtMid);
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
    return static_cast<double>(DataPosition(m_pGetFrame, m_pMediaSeeking)) / kUnitsPerSecond;
}
