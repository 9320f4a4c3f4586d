/*
 * Converts seconds to DirectShow positions, moves the graph while the grabber lets samples
 * through, and tells where the data stands.
 */
#include "GrabberSeeking.h"

#include <stdint.h>

REFERENCE_TIME SecondsToPosition(double dSeconds) {
    const double dUnits = dSeconds * kUnitsPerSecond;
    if (dUnits != dUnits) return 0;
    // The bound is 2^63, which a double holds exactly and INT64_MAX does not, so equality must
    // clamp too.
    if (dUnits >= 9.2233720368547758e18) return INT64_MAX;
    if (dUnits <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<REFERENCE_TIME>(dUnits);
}

void SeekGraph(IGetFrame* pGetFrame, IMediaSeeking* pSeeking, IMediaControl* pControl, LONGLONG llTarget) {
    // Asked before StartFreeRun, which clears the end of stream.
    const bool bRestart = pControl != NULL && pGetFrame->IsEndOfStream();
    if (bRestart) pControl->Stop();
    pGetFrame->StartFreeRun();
    pSeeking->SetPositions(&llTarget, AM_SEEKING_AbsolutePositioning, NULL, AM_SEEKING_NoPositioning);
    pGetFrame->StopFreeRun();
    if (bRestart) pControl->Run();
}

REFERENCE_TIME DataPosition(IGetFrame* pGetFrame, IMediaSeeking* pSeeking) {
    const CapturedFrame* pFrame = pGetFrame ? pGetFrame->GetFrameData() : NULL;
    if (pFrame != NULL && pFrame->nKind != 0) return pFrame->rtStart;
    REFERENCE_TIME rtPosition = 0;
    pSeeking->GetCurrentPosition(&rtPosition);  // a failure leaves 0
    return rtPosition;
}
