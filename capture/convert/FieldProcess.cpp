/*
 * Overwrites the rows of one field of a planar picture with copies or averages of the other
 * field's rows, in place. ProcessFields checks the record, mode and size, then passes each plane
 * with its own dimensions to ProcessPlane. Rows read and rows written always have opposite parity,
 * so no result feeds a later one.
 */
#include "FieldProcess.h"

#include <stdint.h>
#include <string.h>

namespace {

void AverageRow(const uint8_t* pAbove, const uint8_t* pBelow, uint8_t* pOut, int64_t m) {
    for (int64_t x = 0; x < m; ++x) pOut[x] = static_cast<uint8_t>((pAbove[x] + pBelow[x]) >> 1);
}

void ProcessPlane(uint8_t* p, int64_t n, int64_t m, int nMode) {
    if (!p) return;
    switch (nMode) {
        case 1:
            for (int64_t k = 0; 2 * k + 1 < n; ++k) memcpy(p + (2 * k + 1) * m, p + 2 * k * m, m);
            break;
        case 2:
            for (int64_t k = 0; 2 * k + 1 < n; ++k) memcpy(p + 2 * k * m, p + (2 * k + 1) * m, m);
            break;
        case 3:
            // With n = 5 this rebuilds rows 1 and 3; with n = 4 only row 1, as row 3 has no lower
            // neighbour.
            for (int64_t k = 0; 2 * k + 2 < n; ++k)
                AverageRow(p + 2 * k * m, p + (2 * k + 2) * m, p + (2 * k + 1) * m, m);
            break;
        case 4:
            for (int64_t k = 0; 2 * k + 3 < n; ++k)
                AverageRow(p + (2 * k + 1) * m, p + (2 * k + 3) * m, p + (2 * k + 2) * m, m);
            break;
        default:
            break;
    }
}

}  // namespace

void ProcessFields(CapturedFrame* pFrame, int nMode) {
    if (!pFrame || nMode < 1 || nMode > 4) return;
    const int64_t w = pFrame->nWidth, h = pFrame->nHeight;
    if (w <= 0 || h <= 0) return;
    ProcessPlane(pFrame->pY, h, w, nMode);
    ProcessPlane(pFrame->pU, (h + 1) / 2, (w + 1) / 2, nMode);
    ProcessPlane(pFrame->pV, (h + 1) / 2, (w + 1) / 2, nMode);
}
