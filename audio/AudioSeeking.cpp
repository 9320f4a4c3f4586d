// CAudioFileDecoder: seeking and position.
#include "AudioFileDecoder.h"

#include "GrabberSeeking.h"

#include <stdint.h>

#include "Trace.h"
#include "WideText.h"

namespace {

// Times below this count as the start of the stream.
constexpr double kStartTime = 0.0001;
// Before a seek to the start the graph is given this long to settle.
constexpr DWORD kRewindSettleMs = 100;
// The catch-up takes the first sample that starts less than this before the
// position reached (0.2 s).
constexpr REFERENCE_TIME kCatchUpWindow = 2000000;
// The end-of-stream search stops once its interval is this narrow (0.1 s).
constexpr REFERENCE_TIME kSearchResolution = 1000000;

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

    REFERENCE_TIME rtTarget = SecondsToPosition(dTime);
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

    m_dCurrentTime = PositionToSeconds(rtPosition);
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
    return PositionToSeconds(DataPosition(m_pGetFrame, m_pMediaSeeking));
}
