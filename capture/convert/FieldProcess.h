// Field processing of a captured YV12 picture: keep one field of an interlaced
// picture and rebuild the other rows from it, in place.
#pragma once

#include "pomrel.h"

// Modes: 1 copy each even row over the odd row below it; 2 copy each odd row
// over the even row above it; 3 rebuild each odd row that has a row below it
// as the byte average (a + b) >> 1 of its neighbours; 4 likewise each even row
// from row 2 on. Any other mode, a NULL record, or a non-positive width or
// height does nothing. Y, U and V are treated alike, each chroma plane
// counting its own (h + 1) / 2 rows of (w + 1) / 2 bytes; all rows are read
// and written at their own plane's width, so nothing outside the planes is
// touched.
void ProcessFields(CapturedFrame* pFrame, int nMode);
