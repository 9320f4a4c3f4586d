// SSE2 row kernels: packed 4:2:2 and RGB32. Tails go to the reference kernels.
#include "ConvertKernels.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#include <string.h>

#include "RgbSimd.h"

namespace {

// Converts eight pairs per step: 32 source bytes become 16 luma, 8 U and 8 V bytes. A null pU
// marks a row whose chroma is dropped, and pV is then left alone too.
template <bool bUyvy>
POMREL_TARGET_SSE2 void Packed422Row(const BYTE* pSrc, BYTE* pY, BYTE* pU, BYTE* pV, int nPairs) {
    const __m128i kLow = _mm_set1_epi16(0x00FF);
    int j = 0;
    for (; j + 8 <= nPairs; j += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + 4 * j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + 4 * j + 16));
        // In a little-endian 16-bit lane the even byte is the low half, so YUY2 luma is masked out
        // and UYVY luma shifted down. Each lane then holds 0 to 255, so the saturating pack
        // changes no value.
        const __m128i ya = bUyvy ? _mm_srli_epi16(a, 8) : _mm_and_si128(a, kLow);
        const __m128i yb = bUyvy ? _mm_srli_epi16(b, 8) : _mm_and_si128(b, kLow);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pY + 2 * j), _mm_packus_epi16(ya, yb));
        if (pU) {
            const __m128i ca = bUyvy ? _mm_and_si128(a, kLow) : _mm_srli_epi16(a, 8);
            const __m128i cb = bUyvy ? _mm_and_si128(b, kLow) : _mm_srli_epi16(b, 8);
            // Now U and V alternate bytewise, so the same mask and shift separate them. Only the
            // low eight bytes of each result are samples, hence the half-register stores.
            const __m128i uv = _mm_packus_epi16(ca, cb);
            const __m128i u = _mm_packus_epi16(_mm_and_si128(uv, kLow), _mm_setzero_si128());
            const __m128i v = _mm_packus_epi16(_mm_srli_epi16(uv, 8), _mm_setzero_si128());
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pU + j), u);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pV + j), v);
        }
    }
    // With 11 pairs, the last 3 start at source byte 32, luma 16 and chroma 8. A null chroma
    // pointer must be passed on as null, since an offset added to it would look like a real plane.
    if (j < nPairs) {
        const ConvertKernels& ref = ReferenceKernels();
        (bUyvy ? ref.pfnUyvyRow : ref.pfnYuy2Row)(pSrc + 4 * j, pY + 2 * j, pU ? pU + j : nullptr,
                                                  pV ? pV + j : nullptr, nPairs - j);
    }
}

// Eight pixels of one row, in BGRx order in two registers, per step.
POMREL_TARGET_SSE2 void Rgb32RowPair(const BYTE* pTop, const BYTE* pBottom, BYTE* pYTop, BYTE* pYBottom,
                                     BYTE* pU, BYTE* pV, int nPairs) {
    const RgbCoefficientsSse2 c;
    int k = 0;
    // Four pairs are exactly the 32 bytes loaded from each row, so unlike three-byte pixels this
    // needs no spare unit at the end.
    for (; k + 4 <= nPairs; k += 4) {
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pTop + 8 * k));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pTop + 8 * k + 16));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBottom + 8 * k));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBottom + 8 * k + 16));
        RgbBlock8Sse2(c, t0, t1, b0, b1, pYTop + 2 * k, pYBottom + 2 * k, pU + k, pV + k);
    }
    if (k < nPairs)
        ReferenceKernels().pfnRgb32RowPair(pTop + 8 * k, pBottom + 8 * k, pYTop + 2 * k, pYBottom + 2 * k,
                                           pU + k, pV + k, nPairs - k);
}

// Starting from the reference table keeps every slot callable, including the RGB24 and Y41P ones
// not replaced here.
ConvertKernels BuildSse2() {
    ConvertKernels k = ReferenceKernels();
    k.pszName = "sse2";
    k.pfnYuy2Row = Packed422Row<false>;
    k.pfnUyvyRow = Packed422Row<true>;
    k.pfnRgb32RowPair = Rgb32RowPair;
    return k;
}

}  // namespace

const ConvertKernels* Sse2Kernels() {
    static const bool s_bSupported = __builtin_cpu_supports("sse2");
    static const ConvertKernels s_kernels = BuildSse2();
    return s_bSupported ? &s_kernels : nullptr;
}

#else

const ConvertKernels* Sse2Kernels() { return nullptr; }

#endif
