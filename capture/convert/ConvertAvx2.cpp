// AVX2 row kernels: packed 4:2:2, RGB24 and RGB32, twice the width of the
// SSE2/SSSE3 ones with the same arithmetic. Y41P comes from the SSSE3 set.
// The loads stay inside the units that a kernel is given; the reference
// kernels finish each row.
//
// AVX2 packs and byte shuffles work on each 128-bit lane alone, so every
// result is put back into pixel order by one cross-lane permute.
#include "ConvertKernels.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#include <string.h>

#include "RgbCoefficients.h"

#define POMREL_TARGET_AVX2 __attribute__((target("avx2")))

namespace {

POMREL_TARGET_AVX2 inline __m256i Load256(const BYTE* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Dword order that undoes the lane split of a pack of two registers.
POMREL_TARGET_AVX2 inline __m256i Unsplit(__m256i x) {
    return _mm256_permute4x64_epi64(x, _MM_SHUFFLE(3, 1, 2, 0));
}

template <bool bUyvy>
POMREL_TARGET_AVX2 void Packed422Row(const BYTE* pSrc, BYTE* pY, BYTE* pU, BYTE* pV, int nPairs) {
    const __m256i kLow = _mm256_set1_epi16(0x00FF);
    // Per lane: the U bytes of its two quarters, then their V bytes.
    const __m256i kSplitUv = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4,
                                              6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    // Dwords of the split: U of pairs 0-3, 8-11, V 0-3, 8-11, then 4-7, 12-15.
    const __m256i kPlanar = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int j = 0;
    for (; j + 16 <= nPairs; j += 16) {
        const __m256i a = Load256(pSrc + 4 * j);
        const __m256i b = Load256(pSrc + 4 * j + 32);
        const __m256i ya = bUyvy ? _mm256_srli_epi16(a, 8) : _mm256_and_si256(a, kLow);
        const __m256i yb = bUyvy ? _mm256_srli_epi16(b, 8) : _mm256_and_si256(b, kLow);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pY + 2 * j), Unsplit(_mm256_packus_epi16(ya, yb)));
        if (pU) {
            const __m256i ca = bUyvy ? _mm256_and_si256(a, kLow) : _mm256_srli_epi16(a, 8);
            const __m256i cb = bUyvy ? _mm256_and_si256(b, kLow) : _mm256_srli_epi16(b, 8);
            // U in the low half, V in the high, each in pair order.
            const __m256i uv = _mm256_shuffle_epi8(_mm256_packus_epi16(ca, cb), kSplitUv);
            const __m256i planar = _mm256_permutevar8x32_epi32(uv, kPlanar);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pU + j), _mm256_castsi256_si128(planar));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pV + j), _mm256_extracti128_si256(planar, 1));
        }
    }
    if (j < nPairs) {
        const ConvertKernels& ref = ReferenceKernels();
        (bUyvy ? ref.pfnUyvyRow : ref.pfnYuy2Row)(pSrc + 4 * j, pY + 2 * j, pU ? pU + j : nullptr,
                                                  pV ? pV + j : nullptr, nPairs - j);
    }
}

// The lane words of RgbCoefficients.h, broadcast.
struct RgbCoefficientsAvx2 {
    __m256i w[kRgbLaneWords];
    POMREL_TARGET_AVX2 RgbCoefficientsAvx2() {
        for (int i = 0; i < kRgbLaneWords; ++i) w[i] = _mm256_set1_epi32(kRgbLaneWord[i]);
    }
};

POMREL_TARGET_AVX2 inline __m256i RgbDot(__m256i br, __m256i ga, __m256i cBR, __m256i cG, __m256i bias) {
    const __m256i s = _mm256_add_epi32(_mm256_madd_epi16(br, cBR), _mm256_madd_epi16(ga, cG));
    return _mm256_srai_epi32(_mm256_add_epi32(s, bias), 14);
}

// Eight BGRx pixels: Y, U and V of each in int32 lanes.
struct RgbOctet {
    __m256i y, u, v;
};

POMREL_TARGET_AVX2 inline RgbOctet RgbOctetAvx2(const RgbCoefficientsAvx2& c, __m256i x) {
    const __m256i br = _mm256_and_si256(x, c.w[kLaneByteLow]);
    const __m256i ga = _mm256_srli_epi16(x, 8);
    return {RgbDot(br, ga, c.w[kLaneYBR], c.w[kLaneYG], c.w[kLaneYBias]),
            RgbDot(br, ga, c.w[kLaneUBR], c.w[kLaneUG], c.w[kLaneCBias]),
            RgbDot(br, ga, c.w[kLaneVBR], c.w[kLaneVG], c.w[kLaneCBias])};
}

// Sixteen pixels of two rows (t0, t1 above b0, b1, eight BGRx pixels each in
// order) to sixteen Y per row and eight U and V.
POMREL_TARGET_AVX2 inline void RgbBlock16Avx2(const RgbCoefficientsAvx2& c, __m256i t0, __m256i t1,
                                              __m256i b0, __m256i b1, BYTE* pYTop, BYTE* pYBottom, BYTE* pU,
                                              BYTE* pV) {
    const RgbOctet qt0 = RgbOctetAvx2(c, t0), qt1 = RgbOctetAvx2(c, t1);
    const RgbOctet qb0 = RgbOctetAvx2(c, b0), qb1 = RgbOctetAvx2(c, b1);
    // Dwords of the packed luma: t0 0-3, t1 0-3, b0 0-3, b1 0-3, then 4-7.
    const __m256i y = _mm256_packus_epi16(_mm256_packs_epi32(qt0.y, qt1.y), _mm256_packs_epi32(qb0.y, qb1.y));
    const __m256i yRows = _mm256_permutevar8x32_epi32(y, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pYTop), _mm256_castsi256_si128(yRows));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pYBottom), _mm256_extracti128_si256(yRows, 1));
    // Per-pixel u, v fit 16 bits; sum the two rows, then adjacent pixels.
    const __m256i su = _mm256_add_epi16(_mm256_packs_epi32(qt0.u, qt1.u), _mm256_packs_epi32(qb0.u, qb1.u));
    const __m256i sv = _mm256_add_epi16(_mm256_packs_epi32(qt0.v, qt1.v), _mm256_packs_epi32(qb0.v, qb1.v));
    const __m256i u = _mm256_srai_epi32(_mm256_madd_epi16(su, c.w[kLaneOnes16]), 2);
    const __m256i v = _mm256_srai_epi32(_mm256_madd_epi16(sv, c.w[kLaneOnes16]), 2);
    // Bytes per lane: u of pairs (0 1 4 5 | 2 3 6 7), v likewise, then zeros.
    const __m256i uv = _mm256_packus_epi16(_mm256_packs_epi32(u, v), _mm256_setzero_si256());
    const __m128i uvLow =
        _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(uv, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0)));
    const __m128i uvOrdered =
        _mm_shuffle_epi8(uvLow, _mm_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pU), uvOrdered);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pV), _mm_srli_si128(uvOrdered, 8));
}

POMREL_TARGET_AVX2 void Rgb32RowPair(const BYTE* pTop, const BYTE* pBottom, BYTE* pYTop, BYTE* pYBottom,
                                     BYTE* pU, BYTE* pV, int nPairs) {
    const RgbCoefficientsAvx2 c;
    int k = 0;
    for (; k + 8 <= nPairs; k += 8) {
        RgbBlock16Avx2(c, Load256(pTop + 8 * k), Load256(pTop + 8 * k + 32), Load256(pBottom + 8 * k),
                       Load256(pBottom + 8 * k + 32), pYTop + 2 * k, pYBottom + 2 * k, pU + k, pV + k);
    }
    if (k < nPairs)
        ReferenceKernels().pfnRgb32RowPair(pTop + 8 * k, pBottom + 8 * k, pYTop + 2 * k, pYBottom + 2 * k,
                                           pU + k, pV + k, nPairs - k);
}

POMREL_TARGET_AVX2 void Rgb24RowPair(const BYTE* pTop, const BYTE* pBottom, BYTE* pYTop, BYTE* pYBottom,
                                     BYTE* pU, BYTE* pV, int nPairs) {
    const RgbCoefficientsAvx2 c;
    // Sixteen pixels are 48 bytes, read as bytes 0-31 and 16-47. Each lane
    // gets the dwords of four pixels (12 bytes), which pshufb spreads to BGRx.
    const __m256i kFirst = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);   // bytes 0-11, 12-23
    const __m256i kSecond = _mm256_setr_epi32(2, 3, 4, 5, 5, 6, 7, 7);  // bytes 24-35, 36-47
    const __m256i kToBgrx = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2,
                                             -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    auto Load = [&](const BYTE* p, __m256i kDwords) POMREL_TARGET_AVX2 {
        return _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(Load256(p), kDwords), kToBgrx);
    };
    int k = 0;
    for (; k + 8 <= nPairs; k += 8) {
        const BYTE* t = pTop + 6 * k;
        const BYTE* b = pBottom + 6 * k;
        RgbBlock16Avx2(c, Load(t, kFirst), Load(t + 16, kSecond), Load(b, kFirst), Load(b + 16, kSecond),
                       pYTop + 2 * k, pYBottom + 2 * k, pU + k, pV + k);
    }
    if (k < nPairs)
        ReferenceKernels().pfnRgb24RowPair(pTop + 6 * k, pBottom + 6 * k, pYTop + 2 * k, pYBottom + 2 * k,
                                           pU + k, pV + k, nPairs - k);
}

ConvertKernels BuildAvx2(const ConvertKernels& base) {
    ConvertKernels k = base;
    k.pszName = "avx2";
    k.pfnYuy2Row = Packed422Row<false>;
    k.pfnUyvyRow = Packed422Row<true>;
    k.pfnRgb24RowPair = Rgb24RowPair;
    k.pfnRgb32RowPair = Rgb32RowPair;
    return k;
}

}  // namespace

const ConvertKernels* Avx2Kernels() {
    const ConvertKernels* pBase = Ssse3Kernels();
    // __builtin_cpu_supports also asks whether the system saves the AVX state.
    if (!pBase || !__builtin_cpu_supports("avx2")) return nullptr;
    static const ConvertKernels s_kernels = BuildAvx2(*pBase);
    return &s_kernels;
}

#else

const ConvertKernels* Avx2Kernels() { return nullptr; }

#endif
