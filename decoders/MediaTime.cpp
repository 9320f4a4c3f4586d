/*
 * Turns seconds into 100 ns positions; rounding adds half a unit and leaves the range checks to
 * truncation.
 */
#include "MediaTime.h"

#include <stdint.h>

REFERENCE_TIME SecondsToPosition(double dSeconds) {
    const double dUnits = dSeconds * kUnitsPerSecond;
    if (dUnits != dUnits) return 0;
    // The bound is 2^63: INT64_MAX itself has no exact double, hence >=.
    if (dUnits >= 9.2233720368547758e18) return INT64_MAX;
    if (dUnits <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<REFERENCE_TIME>(dUnits);
}

REFERENCE_TIME SecondsToNearestPosition(double dSeconds) {
    const double dUnits = dSeconds * kUnitsPerSecond;
    return SecondsToPosition((dUnits < 0.0 ? dUnits - 0.5 : dUnits + 0.5) / kUnitsPerSecond);
}
