// SSSE3 row kernels: RGB24 (pshufb to BGRx, then the SSE2 arithmetic) and
// Y41P. The others come from the SSE2 set. Every 16-byte load here covers
// bytes that the kernel may read: the loops stop one unit early, and the
// reference kernels finish the row.
#include "ConvertKernels.h"

#if defined(__i386__) || defined(__x86_64__)
#include <tmmintrin.h>

#include "RgbSimd.h"

namespace {

POMREL_TARGET_SSSE3 void Rgb24RowPair(const BYTE* pTop, const BYTE* pBottom, BYTE* pYTop, BYTE* pYBottom,
                                      BYTE* pU, BYTE* pV, int nPairs) {
    const RgbCoefficientsSse2 c;
    const __m128i kToBgrx = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    auto Load = [&](const BYTE* p) POMREL_TARGET_SSSE3 {
        return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), kToBgrx);
    };
    int k = 0;
    // Four pairs read 24 bytes, the second load reaching 4 bytes further.
    for (; k + 5 <= nPairs; k += 4) {
        const BYTE* t = pTop + 6 * k;
        const BYTE* b = pBottom + 6 * k;
        RgbBlock8Sse2(c, Load(t), Load(t + 12), Load(b), Load(b + 12), pYTop + 2 * k, pYBottom + 2 * k,
                      pU + k, pV + k);
    }
    if (k < nPairs)
        ReferenceKernels().pfnRgb24RowPair(pTop + 6 * k, pBottom + 6 * k, pYTop + 2 * k, pYBottom + 2 * k,
                                           pU + k, pV + k, nPairs - k);
}

POMREL_TARGET_SSSE3 void Y41pRow(const BYTE* pSrc, BYTE* pY, BYTE* pU, BYTE* pV, int nGroups) {
    const __m128i kLuma = _mm_setr_epi8(1, 3, 5, 7, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
    // Group i's U0 U4 to bytes 2i, 2i+1 and V0 V4 to bytes 8+2i, 9+2i.
    const __m128i kChroma[4] = {
        _mm_setr_epi8(0, 4, -1, -1, -1, -1, -1, -1, 2, 6, -1, -1, -1, -1, -1, -1),
        _mm_setr_epi8(-1, -1, 0, 4, -1, -1, -1, -1, -1, -1, 2, 6, -1, -1, -1, -1),
        _mm_setr_epi8(-1, -1, -1, -1, 0, 4, -1, -1, -1, -1, -1, -1, 2, 6, -1, -1),
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 0, 4, -1, -1, -1, -1, -1, -1, 2, 6),
    };
    int n = 0;
    for (; n + 5 <= nGroups; n += 4) {
        __m128i g[4];
        for (int i = 0; i < 4; ++i)
            g[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + 12 * (n + i)));
        const __m128i y01 = _mm_unpacklo_epi64(_mm_shuffle_epi8(g[0], kLuma), _mm_shuffle_epi8(g[1], kLuma));
        const __m128i y23 = _mm_unpacklo_epi64(_mm_shuffle_epi8(g[2], kLuma), _mm_shuffle_epi8(g[3], kLuma));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pY + 8 * n), y01);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pY + 8 * n + 16), y23);
        if (pU) {
            __m128i uv = _mm_shuffle_epi8(g[0], kChroma[0]);
            for (int i = 1; i < 4; ++i) uv = _mm_or_si128(uv, _mm_shuffle_epi8(g[i], kChroma[i]));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pU + 2 * n), uv);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pV + 2 * n), _mm_srli_si128(uv, 8));
        }
    }
    if (n < nGroups)
        ReferenceKernels().pfnY41pRow(pSrc + 12 * n, pY + 8 * n, pU ? pU + 2 * n : nullptr,
                                      pV ? pV + 2 * n : nullptr, nGroups - n);
}

ConvertKernels BuildSsse3(const ConvertKernels& base) {
    ConvertKernels k = base;
    k.pszName = "ssse3";
    k.pfnRgb24RowPair = Rgb24RowPair;
    k.pfnY41pRow = Y41pRow;
    return k;
}

}  // namespace

const ConvertKernels* Ssse3Kernels() {
    const ConvertKernels* pBase = Sse2Kernels();
    if (!pBase || !__builtin_cpu_supports("ssse3")) return nullptr;
    static const ConvertKernels s_kernels = BuildSsse3(*pBase);
    return &s_kernels;
}

#else

const ConvertKernels* Ssse3Kernels() { return nullptr; }

#endif
