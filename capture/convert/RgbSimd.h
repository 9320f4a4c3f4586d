// The RGB arithmetic shared by the SSE2 and SSSE3 kernels: eight pixels of two
// rows (BGRx, fourth byte ignored) to eight Y per row and four U and V.
// Exact: each per-pixel sum is formed in 32 bits by pmaddwd on (B, R) and
// (G, x) pairs, then floored like the reference.
#pragma once

#include <emmintrin.h>
#include <string.h>

#include "RgbCoefficients.h"

#define POMREL_TARGET_SSE2 __attribute__((target("sse2")))
#define POMREL_TARGET_SSSE3 __attribute__((target("ssse3")))

// The lane words of RgbCoefficients.h, broadcast.
struct RgbCoefficientsSse2 {
    __m128i w[kRgbLaneWords];
    POMREL_TARGET_SSE2 RgbCoefficientsSse2() {
        for (int i = 0; i < kRgbLaneWords; ++i) w[i] = _mm_set1_epi32(kRgbLaneWord[i]);
    }
};

static inline POMREL_TARGET_SSE2 __m128i RgbDot(__m128i br, __m128i ga, __m128i cBR, __m128i cG,
                                                __m128i bias) {
    const __m128i s = _mm_add_epi32(_mm_madd_epi16(br, cBR), _mm_madd_epi16(ga, cG));
    return _mm_srai_epi32(_mm_add_epi32(s, bias), 14);
}

// Four pixels: Y (int32 lanes), u and v (int16 halves packed later).
struct RgbQuad {
    __m128i y, u, v;
};

static inline POMREL_TARGET_SSE2 RgbQuad RgbQuadSse2(const RgbCoefficientsSse2& c, __m128i x) {
    const __m128i br = _mm_and_si128(x, c.w[kLaneByteLow]);
    const __m128i ga = _mm_srli_epi16(x, 8);
    return {RgbDot(br, ga, c.w[kLaneYBR], c.w[kLaneYG], c.w[kLaneYBias]),
            RgbDot(br, ga, c.w[kLaneUBR], c.w[kLaneUG], c.w[kLaneCBias]),
            RgbDot(br, ga, c.w[kLaneVBR], c.w[kLaneVG], c.w[kLaneCBias])};
}

static inline POMREL_TARGET_SSE2 void RgbBlock8Sse2(const RgbCoefficientsSse2& c, __m128i t0, __m128i t1,
                                                    __m128i b0, __m128i b1, BYTE* pYTop, BYTE* pYBottom,
                                                    BYTE* pU, BYTE* pV) {
    const RgbQuad qt0 = RgbQuadSse2(c, t0), qt1 = RgbQuadSse2(c, t1);
    const RgbQuad qb0 = RgbQuadSse2(c, b0), qb1 = RgbQuadSse2(c, b1);
    const __m128i yt = _mm_packs_epi32(qt0.y, qt1.y);
    const __m128i yb = _mm_packs_epi32(qb0.y, qb1.y);
    const __m128i y = _mm_packus_epi16(yt, yb);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pYTop), y);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pYBottom), _mm_srli_si128(y, 8));
    // Per-pixel u, v fit 16 bits; sum the two rows, then adjacent pixels.
    const __m128i su = _mm_add_epi16(_mm_packs_epi32(qt0.u, qt1.u), _mm_packs_epi32(qb0.u, qb1.u));
    const __m128i sv = _mm_add_epi16(_mm_packs_epi32(qt0.v, qt1.v), _mm_packs_epi32(qb0.v, qb1.v));
    const __m128i u = _mm_srai_epi32(_mm_madd_epi16(su, c.w[kLaneOnes16]), 2);
    const __m128i v = _mm_srai_epi32(_mm_madd_epi16(sv, c.w[kLaneOnes16]), 2);
    const __m128i uv = _mm_packus_epi16(_mm_packs_epi32(u, v), _mm_setzero_si128());
    const int nU = _mm_cvtsi128_si32(uv);
    const int nV = _mm_cvtsi128_si32(_mm_srli_si128(uv, 4));
    memcpy(pU, &nU, 4);
    memcpy(pV, &nV, 4);
}
