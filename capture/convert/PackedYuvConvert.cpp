// Packed YUV (YUY2, UYVY, Y41P) to YV12 and the YV12 copies. The shapes
// (short samples, odd widths, partial Y41P groups) are handled here; the row
// kernels only see complete groups.
#include "ConvertKernels.h"
#include "PictureConvert.h"

#include <stdint.h>
#include <string.h>

namespace {

// Rows of nRowBytes bytes, nStride apart, that lie wholly within cbSrc.
int64_t RowsHeld(size_t cbSrc, int64_t nRowBytes, int64_t nStride, int64_t nRows) {
    if (static_cast<uint64_t>(nRowBytes) > cbSrc) return 0;
    if (nStride <= 0) return nRows;
    const int64_t nHeld = static_cast<int64_t>((cbSrc - static_cast<uint64_t>(nRowBytes)) / nStride) + 1;
    return nHeld < nRows ? nHeld : nRows;
}

// nRows rows of nRowBytes bytes; one copy when both sides' rows are adjacent.
void CopyRows(BYTE* pDst, int nDstStride, const BYTE* pSrc, int nSrcStride, int nRowBytes, int nRows) {
    if (nRowBytes <= 0 || nRows <= 0) return;
    if (nDstStride == nRowBytes && nSrcStride == nRowBytes) {
        memcpy(pDst, pSrc, static_cast<size_t>(nRowBytes) * nRows);
        return;
    }
    for (int r = 0; r < nRows; ++r)
        memcpy(pDst + static_cast<ptrdiff_t>(r) * nDstStride, pSrc + static_cast<ptrdiff_t>(r) * nSrcStride,
               static_cast<size_t>(nRowBytes));
}

int Smaller(int a, int b) { return a < b ? a : b; }

}  // namespace

void ConvertPacked422(const ConvertKernels& k, bool bUyvy, const BYTE* pSrc, BYTE* pY, int nStrideY, BYTE* pU,
                      BYTE* pV, int nStrideC, int nWidth, int nHeight, int nSrcStride, size_t cbSrc) {
    if (nWidth <= 0 || nHeight <= 0 || nSrcStride < 0) return;
    // An odd width's last pair is whole where the rows are that long apart:
    // its V is then the unpaired pixel's own.
    const int64_t nPairedBytes = 4 * ((static_cast<int64_t>(nWidth) + 1) / 2);
    const bool bWholeLastPair = (nWidth & 1) != 0 && nSrcStride >= nPairedBytes;
    const int64_t nRowBytes = bWholeLastPair ? nPairedBytes : 2 * static_cast<int64_t>(nWidth);
    const int64_t nRows = RowsHeld(cbSrc, nRowBytes, nSrcStride, nHeight);
    const int nPairs = nWidth / 2;
    const auto pfnRow = bUyvy ? k.pfnUyvyRow : k.pfnYuy2Row;
    // Byte positions within a pair: luma of the first pixel, U, V.
    const int iLuma = bUyvy ? 1 : 0, iU = bUyvy ? 0 : 1, iV = bUyvy ? 2 : 3;
    for (int64_t i = 0; i < nRows; ++i) {
        const BYTE* pRow = pSrc + i * nSrcStride;
        BYTE* pYRow = pY + i * nStrideY;
        const bool bChroma = (i & 1) == 0;
        BYTE* pURow = bChroma ? pU + (i / 2) * nStrideC : nullptr;
        BYTE* pVRow = bChroma ? pV + (i / 2) * nStrideC : nullptr;
        pfnRow(pRow, pYRow, pURow, pVRow, nPairs);
        if (nWidth & 1) {
            // The unpaired pixel. Where its pair is cut short (rows of 2w
            // bytes) its V would lie past the row, so it borrows the V of the
            // pair before it.
            const int j = nWidth - 1;
            pYRow[j] = pRow[2 * j + iLuma];
            if (bChroma) {
                pURow[j / 2] = pRow[2 * j + iU];
                if (bWholeLastPair)
                    pVRow[j / 2] = pRow[2 * j + iV];
                else if (j >= 2)
                    pVRow[j / 2] = pRow[2 * j - 4 + iV];
            }
        }
    }
}

void ConvertY41P(const ConvertKernels& k, int nHeight, BYTE* pY, int nStrideY, BYTE* pU, BYTE* pV,
                 const BYTE* pSrc, int nWidth, size_t cbSrc) {
    if (nWidth <= 0 || nHeight <= 0) return;
    const int64_t nRowBytes = 3 * static_cast<int64_t>(nWidth) / 2;
    const int64_t nRows = RowsHeld(cbSrc, nRowBytes, nRowBytes, nHeight);
    const int nGroups = nWidth / 8;
    const int64_t nChromaPitch = (static_cast<int64_t>(nWidth) + 3) / 4;
    const int64_t cbChromaPlane =
        ((static_cast<int64_t>(nWidth) + 1) / 2) * ((static_cast<int64_t>(nHeight) + 1) / 2);
    // Byte of each pixel's luma within a group, and of U0, V0, U4, V4.
    static constexpr int kLuma[8] = {1, 3, 5, 7, 8, 9, 10, 11};
    static constexpr int kChroma[2][2] = {{0, 2}, {4, 6}};
    const int nTail = nWidth - 8 * nGroups;
    const int64_t cbTail = nRowBytes - 12 * static_cast<int64_t>(nGroups);
    for (int64_t r = 0; r < nRows; ++r) {
        const BYTE* pRow = pSrc + r * nRowBytes;
        BYTE* pYRow = pY + r * nStrideY;
        const bool bChroma = (r + 1) * nChromaPitch <= cbChromaPlane;
        BYTE* pURow = bChroma ? pU + r * nChromaPitch : nullptr;
        BYTE* pVRow = bChroma ? pV + r * nChromaPitch : nullptr;
        k.pfnY41pRow(pRow, pYRow, pURow, pVRow, nGroups);
        if (nTail == 0) continue;
        const BYTE* pGroup = pRow + 12 * nGroups;
        for (int x = 0; x < nTail; ++x)
            if (kLuma[x] < cbTail) pYRow[8 * nGroups + x] = pGroup[kLuma[x]];
        if (!bChroma) continue;
        for (int h = 0; h < 2 && 4 * h < nTail; ++h) {
            if (kChroma[h][0] < cbTail) pURow[2 * nGroups + h] = pGroup[kChroma[h][0]];
            if (kChroma[h][1] < cbTail) pVRow[2 * nGroups + h] = pGroup[kChroma[h][1]];
        }
    }
}

void YUY2ToYV12(const BYTE* pSrc, BYTE* pY, int nStrideY, BYTE* pU, BYTE* pV, int nStrideC, int nWidth,
                int nHeight, int nSrcStride, size_t cbSrc) {
    ConvertPacked422(ActiveKernels(), false, pSrc, pY, nStrideY, pU, pV, nStrideC, nWidth, nHeight,
                     nSrcStride, cbSrc);
}

void UYVYToYV12(const BYTE* pSrc, BYTE* pY, int nStrideY, BYTE* pU, BYTE* pV, int nStrideC, int nWidth,
                int nHeight, int nSrcStride, size_t cbSrc) {
    ConvertPacked422(ActiveKernels(), true, pSrc, pY, nStrideY, pU, pV, nStrideC, nWidth, nHeight, nSrcStride,
                     cbSrc);
}

void Y41PToYV12(int nHeight, BYTE* pY, int nStrideY, BYTE* pU, BYTE* pV, const BYTE* pSrc, int nWidth,
                size_t cbSrc) {
    ConvertY41P(ActiveKernels(), nHeight, pY, nStrideY, pU, pV, pSrc, nWidth, cbSrc);
}

size_t CopyYV12(BYTE* pDst, size_t cbPlanes, const BYTE* pSrc, LONG cbSampleBuffer, LONG cbSizeImage) {
    const LONG n = cbSampleBuffer < cbSizeImage ? cbSampleBuffer : cbSizeImage;
    if (n <= 0) return 0;
    const size_t cb = static_cast<size_t>(n) < cbPlanes ? static_cast<size_t>(n) : cbPlanes;
    memcpy(pDst, pSrc, cb);
    return cb;
}

void CopyPlanesToYV12(const BYTE* pY, int nStrideY, const BYTE* pU, int nStrideU, const BYTE* pV,
                      int nStrideV, int nWidth, int nHeight, const YV12Planes& planes) {
    const int w = Smaller(nWidth, planes.nWidth), h = Smaller(nHeight, planes.nHeight);
    if (w <= 0 || h <= 0) return;
    const int cw = Smaller((nWidth + 1) / 2, planes.nStrideC);
    const int ch = Smaller((nHeight + 1) / 2, (planes.nHeight + 1) / 2);
    CopyRows(planes.pY, planes.nStrideY, pY, nStrideY, w, h);
    CopyRows(planes.pU, planes.nStrideC, pU, nStrideU, cw, ch);
    CopyRows(planes.pV, planes.nStrideC, pV, nStrideV, cw, ch);
}
