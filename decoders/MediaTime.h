// Positions and durations of the graph in seconds.
#pragma once

#include <windows.h>
#include <dshow.h>

// DirectShow positions count 100 ns units.
constexpr double kUnitsPerSecond = 10000000.0;

inline double PositionToSeconds(REFERENCE_TIME rtPosition) {
    return static_cast<double>(rtPosition) / kUnitsPerSecond;
}

// Seconds to a position, truncated towards zero. Times outside the 64-bit
// range are held at its ends and a NaN counts as 0, where a plain conversion
// would be undefined.
REFERENCE_TIME SecondsToPosition(double dSeconds);

// Seconds to the nearest position; out of range and NaN as SecondsToPosition.
REFERENCE_TIME SecondsToNearestPosition(double dSeconds);
