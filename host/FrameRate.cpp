/*
 * Finds a ratio for a decimal frame rate by trying denominators and comparing frame times in 100
 * ns units.
 */
#include "FrameRate.h"

#include <math.h>

namespace {

bool Matches(double dFrameTime, long nNum, long nDen) {
    return nNum > 0 && fabs(1e7 * (double)nDen / (double)nNum - dFrameTime) < 1.0;
}

}  // namespace

FrameRateRatio RatioOfFrameRate(double dRate) {
    if (!(dRate > 0.0) || !isfinite(dRate) || dRate > 1e7) return {25, 1};
    const double dFrameTime = 1e7 / dRate;  // 100 ns units
    const long kDenominators[] = {1, 1001};
    for (long nDen : kDenominators) {
        // For 29.97 the frame time is 333667: 30/1 gives 333333.3, too far off, while 30000/1001
        // gives 333666.7, within one unit.
        long nNum = lround(dRate * (double)nDen);
        if (Matches(dFrameTime, nNum, nDen)) return {nNum, nDen};
    }
    for (long nDen = 2; nDen <= 1000; ++nDen) {
        long nNum = lround(dRate * (double)nDen);
        if (Matches(dFrameTime, nNum, nDen)) return {nNum, nDen};
    }
    return {lround(dRate * 1000.0), 1000};
}
