// CDecoderCore: the seek, the catch-up after it, the end-of-stream search and
// the position of the data.
#include "DecoderCore.h"

#include <stdint.h>

REFERENCE_TIME CDecoderCore::SeekGraphTo(REFERENCE_TIME rtTarget) {
    SeekGraph(rtTarget);
    REFERENCE_TIME rtPosition = 0;
    m_pMediaSeeking->GetCurrentPosition(&rtPosition);  // a failure leaves 0
    // Samples after a seek are stamped from zero again; the offset makes the
    // record's rtStart a position in the file.
    m_pGetFrame->SetStartTime(rtPosition);
    return rtPosition;
}

// Once the stream has ended, some graph managers take a new position without
// sending data again: then the graph is stopped, seeks and runs again, which
// restarts the data at the target everywhere. The results are not needed: the
// position is read back, the samples tell the rest.
void CDecoderCore::SeekGraph(REFERENCE_TIME rtTarget) {
    const bool bRestart = m_pMediaControl && m_pGetFrame->IsEndOfStream();
    if (bRestart) m_pMediaControl->Stop();
    m_pGetFrame->StartFreeRun();
    m_pMediaSeeking->SetPositions(&rtTarget, AM_SEEKING_AbsolutePositioning, NULL, AM_SEEKING_NoPositioning);
    m_pGetFrame->StopFreeRun();
    if (bRestart) m_pMediaControl->Run();
}

bool CDecoderCore::CatchUp(REFERENCE_TIME rtPosition, const CatchUpRule& rule, REFERENCE_TIME* prtFirst) {
    for (bool bFirst = true;; bFirst = false) {
        if (FAILED(m_pGetFrame->NextFrame(TRUE))) return false;
        const CapturedFrame* pFrame = m_pGetFrame->GetFrameData();
        if (pFrame == NULL) return false;
        if (bFirst) *prtFirst = pFrame->rtStart;
        if (pFrame->rtStart >= rtPosition) return true;
        // The length in full: a picture can last longer than the record's
        // 32-bit nDuration holds.
        const REFERENCE_TIME rtFrameLength = rule.bOwnLength ? m_pGetFrame->GetFrameLength() : 0;
        const REFERENCE_TIME rtLength = rtFrameLength > 0 ? rtFrameLength : rule.rtWindow;
        // The distance is taken unsigned, so that no pair of positions overflows.
        if (static_cast<uint64_t>(rtPosition) - static_cast<uint64_t>(pFrame->rtStart) <
            static_cast<uint64_t>(rtLength))
            return true;
    }
}

HRESULT CDecoderCore::SearchEndOfStream(double dTolerance, bool bOnToLastSample) {
    if (!CanSeek()) return E_POINTER;
    REFERENCE_TIME rtHigh = 0;
    m_pMediaSeeking->GetDuration(&rtHigh);  // no duration: the search ends at once
    REFERENCE_TIME rtLow = 0;
    HRESULT hr = S_OK;
    // Without a positive tolerance there is nothing to narrow down to.
    if (!(dTolerance > 0.0)) return hr;
    bool bAtSample = false;  // the graph stands where a probe found a sample
    while (static_cast<double>(rtHigh - rtLow) > dTolerance) {
        const REFERENCE_TIME rtMid = rtLow + (rtHigh - rtLow) / 2;
        SeekGraphTo(rtMid);
        hr = m_pGetFrame->NextFrame(TRUE);
        bAtSample = hr == S_OK;
        if (bAtSample)
            rtLow = rtMid;
        else
            rtHigh = rtMid;
    }
    if (!bOnToLastSample) return hr;
    // A last probe that found nothing has left the grabber's offset at a
    // position without a sample, and so has the seek that ran into the end
    // where the stream is too short for any probe: back to the last position
    // that gave a sample, the start at least.
    if (!bAtSample) {
        SeekGraphTo(rtLow);
        hr = m_pGetFrame->NextFrame(TRUE);
    }
    // On to the last sample, so that the record names it.
    if (hr == S_OK)
        while (m_pGetFrame->NextFrame(TRUE) == S_OK) {
        }
    return hr;
}

REFERENCE_TIME CDecoderCore::DataPosition() const {
    if (!m_pMediaSeeking) return 0;
    const CapturedFrame* pFrame = m_pGetFrame ? m_pGetFrame->GetFrameData() : NULL;
    if (pFrame != NULL && pFrame->nKind != 0) return pFrame->rtStart;
    REFERENCE_TIME rtPosition = 0;
    m_pMediaSeeking->GetCurrentPosition(&rtPosition);  // a failure leaves 0
    return rtPosition;
}
