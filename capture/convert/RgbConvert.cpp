// RGB24 / RGB32 to YV12. The picture is worked in 2x2 blocks through the row
// kernels; the last column of an odd width, the last row of an odd height and
// the corner are done here with the same per-pixel arithmetic.
#include "ConvertKernels.h"
#include "PictureConvert.h"
#include "RgbCoefficients.h"

#include <limits.h>
#include <stdint.h>

namespace {

struct Pixel {
    int y, u, v;
};

// Reads the bytes in memory order B, G, R, so a fourth byte is never looked at. The results need
// no clamping before the casts to BYTE: white gives luma (255 * 14075 >> 14) + 16 = 235, and
// chroma stays within 16 to 239.
inline Pixel RgbPixel(const BYTE* p) {
    return {RgbLuma(p[0], p[1], p[2]), RgbChromaU(p[0], p[1], p[2]), RgbChromaV(p[0], p[1], p[2])};
}

}  // namespace

void ConvertRgb(const ConvertKernels& k, int nBytesPerPixel, const BITMAPINFOHEADER* pbmi, BYTE* pY, BYTE* pU,
                BYTE* pV, int nStrideY, int nStrideU, int nStrideV, const BYTE* pSrc, size_t cbSrc) {
    if (!pbmi) return;
    const int64_t w = pbmi->biWidth;
    const bool bBottomUp = pbmi->biHeight > 0;
    if (w <= 0 || pbmi->biHeight == 0 || pbmi->biHeight == INT32_MIN) return;
    const int64_t h = bBottomUp ? pbmi->biHeight : -static_cast<int64_t>(pbmi->biHeight);
    // Rows are padded to a multiple of four bytes: 5 pixels of 3 bytes take 15, and (120 + 31) / 8
    // = 18 is masked down to 16.
    const int64_t nSrcStride = ((w * nBytesPerPixel * 8 + 31) / 8) & ~int64_t{3};
    const int64_t nRowBytes = w * nBytesPerPixel;

    // Source rows held by the sample, from the first.
    int64_t nHeld = 0;
    // The last held row needs only its pixels, not its padding. With a stride of 16 and rows of 15
    // bytes, 31 bytes hold (31 - 15) / 16 + 1 = 2 rows. Below 15 bytes nothing is held and the
    // planes stay untouched.
    if (static_cast<uint64_t>(nRowBytes) <= cbSrc) {
        nHeld = static_cast<int64_t>((cbSrc - static_cast<uint64_t>(nRowBytes)) / nSrcStride) + 1;
        if (nHeld > h) nHeld = h;
    }
    // Picture rows [nFirst, nEnd) are held: the lowest ones of a bottom-up bitmap.
    const int64_t nFirst = bBottomUp ? h - nHeld : 0;
    const int64_t nEnd = bBottomUp ? h : nHeld;
    // Maps a picture row, counted from the top, to its source row; in a bottom-up bitmap of 4
    // rows, row 3 is at offset 0.
    auto SrcRow = [&](int64_t r) { return pSrc + (bBottomUp ? h - 1 - r : r) * nSrcStride; };

    const auto pfnPair = nBytesPerPixel == 3 ? k.pfnRgb24RowPair : k.pfnRgb32RowPair;
    const int nPairs = static_cast<int>(w / 2);
    const int64_t w2 = w & ~int64_t{1};
    const int64_t h2 = h & ~int64_t{1};
    const int64_t cLast = w - 1;

    // Only pairs with both rows held are converted. For a bottom-up height of 4 with 3 rows held,
    // nFirst is 1 and p starts at 1, so rows 2 and 3 are written and row 1 is left as it was.
    for (int64_t p = (nFirst + 1) / 2; 2 * p < h2 && 2 * p + 1 < nEnd; ++p) {
        const BYTE* pTop = SrcRow(2 * p);
        const BYTE* pBottom = SrcRow(2 * p + 1);
        BYTE* pYTop = pY + 2 * p * nStrideY;
        BYTE* pYBottom = pYTop + nStrideY;
        BYTE* pURow = pU + p * nStrideU;
        BYTE* pVRow = pV + p * nStrideV;
        pfnPair(pTop, pBottom, pYTop, pYBottom, pURow, pVRow, nPairs);
        // The kernel stops at nPairs * 2 pixels. The odd column's chroma averages just its two
        // vertical neighbours and lands after the kernel's samples: for a width of 5, at index 2.
        if (w & 1) {
            const Pixel a = RgbPixel(pTop + cLast * nBytesPerPixel);
            const Pixel b = RgbPixel(pBottom + cLast * nBytesPerPixel);
            pYTop[cLast] = static_cast<BYTE>(a.y);
            pYBottom[cLast] = static_cast<BYTE>(b.y);
            pURow[cLast / 2] = static_cast<BYTE>((a.u + b.u) >> 1);
            pVRow[cLast / 2] = static_cast<BYTE>((a.v + b.v) >> 1);
        }
    }

    const int64_t rLast = h - 1;
    // An odd last row has no partner below it, so its chroma averages horizontal pairs only.
    if ((h & 1) && rLast >= nFirst && rLast < nEnd) {
        const BYTE* pRow = SrcRow(rLast);
        BYTE* pYRow = pY + rLast * nStrideY;
        BYTE* pURow = pU + (rLast / 2) * nStrideU;
        BYTE* pVRow = pV + (rLast / 2) * nStrideV;
        for (int64_t c = 0; c < w2; c += 2) {
            const Pixel a = RgbPixel(pRow + c * nBytesPerPixel);
            const Pixel b = RgbPixel(pRow + (c + 1) * nBytesPerPixel);
            pYRow[c] = static_cast<BYTE>(a.y);
            pYRow[c + 1] = static_cast<BYTE>(b.y);
            pURow[c / 2] = static_cast<BYTE>((a.u + b.u) >> 1);
            pVRow[c / 2] = static_cast<BYTE>((a.v + b.v) >> 1);
        }
        // The corner pixel stands alone in its block and supplies the chroma unaveraged.
        if (w & 1) {
            const Pixel a = RgbPixel(pRow + cLast * nBytesPerPixel);
            pYRow[cLast] = static_cast<BYTE>(a.y);
            pURow[cLast / 2] = static_cast<BYTE>(a.u);
            pVRow[cLast / 2] = static_cast<BYTE>(a.v);
        }
    }
}

void RGB24ToYV12(const BITMAPINFOHEADER* pbmi, BYTE* pY, BYTE* pU, BYTE* pV, int nStrideY, int nStrideU,
                 int nStrideV, const BYTE* pSrc, size_t cbSrc) {
    ConvertRgb(ActiveKernels(), 3, pbmi, pY, pU, pV, nStrideY, nStrideU, nStrideV, pSrc, cbSrc);
}

void RGB32ToYV12(const BITMAPINFOHEADER* pbmi, BYTE* pY, BYTE* pU, BYTE* pV, int nStrideY, int nStrideU,
                 int nStrideV, const BYTE* pSrc, size_t cbSrc) {
    ConvertRgb(ActiveKernels(), 4, pbmi, pY, pU, pV, nStrideY, nStrideU, nStrideV, pSrc, cbSrc);
}
