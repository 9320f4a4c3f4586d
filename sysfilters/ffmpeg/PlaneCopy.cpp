/*
 * Copies a plane row by row between buffers whose strides may differ, either with memcpy or with
 * SSE2 stores that bypass the cache. Both functions have the same signature, so a caller can pick
 * one through a PlaneCopyFn pointer.
 */
#include "PlaneCopy.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pomrel {
namespace ffmpeg {

void CopyPlane(uint8_t* pDst, ptrdiff_t dstStride, const uint8_t* pSrc, ptrdiff_t srcStride, int cbRow,
               int rows) {
    // The strides are signed, so a negative one walks up from the row that the pointer names.
    for (int y = 0; y < rows; ++y)
        std::memcpy(pDst + y * dstStride, pSrc + y * srcStride, static_cast<size_t>(cbRow));
}

#if defined(__SSE2__)

void CopyPlaneStreaming(uint8_t* pDst, ptrdiff_t dstStride, const uint8_t* pSrc, ptrdiff_t srcStride,
                        int cbRow, int rows) {
    for (int y = 0; y < rows; ++y) {
        uint8_t* d = pDst + y * dstStride;
        const uint8_t* s = pSrc + y * srcStride;
        // Streaming stores need 16-byte aligned destinations: the head up to
        // the first boundary and the tail under 64 bytes go through memcpy.
        size_t i = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15;
        const size_t cb = static_cast<size_t>(cbRow);
        // A row may end before the first aligned byte; the head then covers all of it.
        if (i > cb) i = cb;
        std::memcpy(d, s, i);
        // For an address 10 past a boundary and a row of 200 bytes, the head is 6, three blocks
        // reach 198 and the tail is 2.
        for (; i + 64 <= cb; i += 64) {
            // Only the destination was aligned, so the source needs unaligned loads.
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
            const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
        }
        std::memcpy(d + i, s + i, cb - i);
    }
    // The stores are weakly ordered: make them visible before the sample goes downstream.
    _mm_sfence();
}

#else

void CopyPlaneStreaming(uint8_t* pDst, ptrdiff_t dstStride, const uint8_t* pSrc, ptrdiff_t srcStride,
                        int cbRow, int rows) {
    CopyPlane(pDst, dstStride, pSrc, srcStride, cbRow, rows);
}

#endif

}  // namespace ffmpeg
}  // namespace pomrel
