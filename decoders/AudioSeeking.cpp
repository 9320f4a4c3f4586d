// CAudioFileDecoder: seeking and position.
#include "AudioFileDecoder.h"

#include <algorithm>

#include "MediaTime.h"

namespace {

// Before a seek to the start the graph is given this long to settle.
constexpr DWORD kRewindSettleMs = 100;
// The catch-up takes the first sample that starts less than this before the
// position reached (0.2 s).
constexpr CDecoderCore::CatchUpRule kCatchUp = {2000000, false};
// The end-of-stream search stops once its interval is this narrow (0.1 s).
constexpr double kSearchResolution = 1000000.0;

}  // namespace

// Open and GetCurrentTime are called through the table, as the host would.
double POMREL_THISCALL CAudioFileDecoder::SeekTime(double dTime) {
    CAutoLock lock(m_Core.Lock());

    const CDecoderCore::SeekStart start = m_Core.StartSeek(dTime);
    // A failed rewind leaves the references unset, which every use checks.
    if (start == CDecoderCore::kRewind) Open(m_szFilePath, 0, 0);
    if (start != CDecoderCore::kSeek) return start == CDecoderCore::kCannotSeek ? 0.0 : (GetCurrentTime)();
    m_bPrimedBlockPending = false;  // the catch-up's block is the record now
    if (dTime < CDecoderCore::kStartTime) Sleep(kRewindSettleMs);
    // A time before the start is the start: a graph manager given a negative
    // position may answer it, or the end, and send the end of the sound.
    const REFERENCE_TIME rtPosition =
        m_Core.SeekGraphTo(std::max<REFERENCE_TIME>(0, SecondsToPosition(dTime)));
    REFERENCE_TIME rtFirst = 0;
    m_Core.CatchUp(rtPosition, kCatchUp, &rtFirst);
    // The search changes neither the position reached nor the clock.
    if (m_Core.Grabber()->IsEndOfStream()) m_Core.SearchEndOfStream(kSearchResolution, false);

    m_dCurrentTime = PositionToSeconds(rtPosition);
    return m_dCurrentTime;
}

double POMREL_THISCALL(CAudioFileDecoder::GetCurrentTime)() {
    if (m_Core.IsPlayOnly()) return m_dCurrentTime;
    REFERENCE_TIME rtPosition = m_Core.DataPosition();
    // Once the last record has been fetched, the position is where it ends:
    // the end of the stream, to the sample.
    IGetFrame* pGrabber = m_Core.Grabber();
    const CapturedFrame* pFrame = pGrabber ? pGrabber->GetFrameData() : NULL;
    if (pFrame && pGrabber->IsEndOfStream() && pFrame->nKind == POMREL_FRAME_AUDIO &&
        pFrame->nSampleRate > 0 && pFrame->nChannels > 0 && pFrame->nBitsPerSample >= 8) {
        const int64_t cbFrame = static_cast<int64_t>(pFrame->nChannels) * (pFrame->nBitsPerSample / 8);
        const int64_t nEnd =
            PomrelSampleAt(pFrame->rtStart, pFrame->nSampleRate) + pFrame->nDataLength / cbFrame;
        rtPosition =
            (nEnd * 20000000 + pFrame->nSampleRate) / (2 * static_cast<int64_t>(pFrame->nSampleRate));
    }
    return PositionToSeconds(rtPosition);
}
