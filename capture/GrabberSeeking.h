// What both decoders do around a seek of a graph that ends in the grabber.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "IGetFrame.h"

// DirectShow positions count 100 ns units.
constexpr double kUnitsPerSecond = 10000000.0;

inline double PositionToSeconds(REFERENCE_TIME rtPosition) {
    return static_cast<double>(rtPosition) / kUnitsPerSecond;
}

// Seconds to a position, truncated towards zero. Times outside the 64-bit
// range are held at its ends and a NaN counts as 0, where a plain conversion
// would be undefined.
REFERENCE_TIME SecondsToPosition(double dSeconds);

// Sets the graph's position with the grabber running free, so that the graph
// can flush. Once the stream has ended, some graph managers take a new
// position without sending data again: then the graph is stopped, seeks and
// runs again (pControl may be NULL to skip that), which restarts the data at
// the target everywhere. The results are not needed: the position is read
// back, the samples tell the rest.
void SeekGraph(IGetFrame* pGetFrame, IMediaSeeking* pSeeking, IMediaControl* pControl, LONGLONG llTarget);

// The position of the data: the start of the sample that the grabber holds
// (its rtStart carries the start offset), or the graph's answer while nothing
// has been captured. The graph's own answer may follow its clock, which runs
// on while the grabber holds the stream.
REFERENCE_TIME DataPosition(IGetFrame* pGetFrame, IMediaSeeking* pSeeking);
