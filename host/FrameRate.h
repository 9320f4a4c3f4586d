// A frame rate as the exact ratio that y4m headers and time bases want.
#pragma once

struct FrameRateRatio {
    long nNum;
    long nDen;
};

// dRate is 10,000,000 / AvgTimePerFrame, the frame time a whole number of
// 100 ns units: the ratio is the one with the smallest denominator (the NTSC
// family's 1001 tried right after 1) whose frame time rounds to the same
// units, so 29.97 becomes 30000:1001 and 25 stays 25:1. An unknown rate
// gives 25:1, since a stream header needs some rate.
FrameRateRatio RatioOfFrameRate(double dRate);
