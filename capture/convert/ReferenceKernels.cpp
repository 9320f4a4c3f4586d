// The plain C++ row kernels: the reference that every SIMD set must match.
#include "ConvertKernels.h"
#include "RgbCoefficients.h"

namespace {

// The parameters are byte offsets within a four-byte pair, the second luma lying two bytes after
// the first: <0, 1, 3> reads Y0 U Y1 V and <1, 0, 2> reads U Y0 V Y1.
template <int kLuma, int kU, int kV>
void Packed422Row(const BYTE* pSrc, BYTE* pY, BYTE* pU, BYTE* pV, int nPairs) {
    for (int j = 0; j < nPairs; ++j, pSrc += 4) {
        pY[2 * j] = pSrc[kLuma];
        pY[2 * j + 1] = pSrc[kLuma + 2];
    }
    if (!pU) return;
    // The luma loop has moved pSrc to the end of the row, so it is wound back for the chroma pass.
    pSrc -= 4 * nPairs;
    for (int j = 0; j < nPairs; ++j, pSrc += 4) {
        pU[j] = pSrc[kU];
        pV[j] = pSrc[kV];
    }
}

// pSrc and pY advance with each group while pU and pV stay put, which is why only the chroma is
// indexed by n.
void Y41pRow(const BYTE* pSrc, BYTE* pY, BYTE* pU, BYTE* pV, int nGroups) {
    for (int n = 0; n < nGroups; ++n, pSrc += 12, pY += 8) {
        pY[0] = pSrc[1];
        pY[1] = pSrc[3];
        pY[2] = pSrc[5];
        pY[3] = pSrc[7];
        pY[4] = pSrc[8];
        pY[5] = pSrc[9];
        pY[6] = pSrc[10];
        pY[7] = pSrc[11];
        if (pU) {
            pU[2 * n] = pSrc[0];
            pU[2 * n + 1] = pSrc[4];
            pV[2 * n] = pSrc[2];
            pV[2 * n + 1] = pSrc[6];
        }
    }
}

// Each step takes a 2x2 block, two pixels from each row. With kBpp = 4 the fourth byte is stepped
// over and never read.
template <int kBpp>
void RgbRowPair(const BYTE* pTop, const BYTE* pBottom, BYTE* pYTop, BYTE* pYBottom, BYTE* pU, BYTE* pV,
                int nPairs) {
    for (int k = 0; k < nPairs; ++k) {
        const BYTE* p[4] = {pTop, pTop + kBpp, pBottom, pBottom + kBpp};
        int nU = 0, nV = 0;
        for (int i = 0; i < 4; ++i) {
            nU += RgbChromaU(p[i][0], p[i][1], p[i][2]);
            nV += RgbChromaV(p[i][0], p[i][1], p[i][2]);
        }
        pYTop[2 * k] = static_cast<BYTE>(RgbLuma(p[0][0], p[0][1], p[0][2]));
        pYTop[2 * k + 1] = static_cast<BYTE>(RgbLuma(p[1][0], p[1][1], p[1][2]));
        pYBottom[2 * k] = static_cast<BYTE>(RgbLuma(p[2][0], p[2][1], p[2][2]));
        pYBottom[2 * k + 1] = static_cast<BYTE>(RgbLuma(p[3][0], p[3][1], p[3][2]));
        // Summing before the shift drops the fraction once: a sum of 515 gives 128.
        pU[k] = static_cast<BYTE>(nU >> 2);
        pV[k] = static_cast<BYTE>(nV >> 2);
        pTop += 2 * kBpp;
        pBottom += 2 * kBpp;
    }
}

// Initialised by position, so the order must follow the fields of ConvertKernels: YUY2, UYVY,
// Y41P, RGB24, RGB32.
const ConvertKernels kReference = {
    "reference", Packed422Row<0, 1, 3>, Packed422Row<1, 0, 2>, Y41pRow, RgbRowPair<3>, RgbRowPair<4>,
};

// Best first, nullptr-terminated. Each SIMD entry answers nullptr when the
// build lacks it or the CPU cannot run it.
struct KernelList {
    // Room for the four candidates and the terminator; a further kernel set needs a larger array.
    const ConvertKernels* a[5];
};

KernelList BuildAvailable() {
    const ConvertKernels* const aCandidates[] = {Avx2Kernels(), Ssse3Kernels(), Sse2Kernels(), &kReference};
    // Zeroed first, so the entry after the last one stored is already the terminator.
    KernelList list{};
    int n = 0;
    for (const ConvertKernels* p : aCandidates)
        if (p) list.a[n++] = p;
    return list;
}

}  // namespace

const ConvertKernels& ReferenceKernels() { return kReference; }

const ConvertKernels* const* AvailableKernels() {
    // Chosen once, thread-safely, and never changed afterwards.
    static const KernelList s_list = BuildAvailable();
    return s_list.a;
}

// The first entry always exists, because the reference set is a candidate that is never null.
const ConvertKernels& ActiveKernels() {
    static const ConvertKernels& s_active = *AvailableKernels()[0];
    return s_active;
}
