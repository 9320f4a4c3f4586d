// Row-by-row plane copies for the picture writer, one argument order for all.
//
// CopyPlane is the reference. CopyPlaneStreaming gives the same bytes with
// streaming (non-temporal) stores where the target has them: a picture larger
// than the caches leaves them before downstream reads it anyway, and such
// stores do not read each destination line in first, which takes a third of
// the memory traffic off a copy that runs beside the decoding threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pomrel {
namespace ffmpeg {

// cbRow bytes of each of rows rows; the bytes between rows are not touched.
using PlaneCopyFn = void (*)(uint8_t* pDst, ptrdiff_t dstStride, const uint8_t* pSrc, ptrdiff_t srcStride,
                             int cbRow, int rows);

void CopyPlane(uint8_t* pDst, ptrdiff_t dstStride, const uint8_t* pSrc, ptrdiff_t srcStride, int cbRow,
               int rows);
void CopyPlaneStreaming(uint8_t* pDst, ptrdiff_t dstStride, const uint8_t* pSrc, ptrdiff_t srcStride,
                        int cbRow, int rows);

// Pictures of at least this many bytes are copied with CopyPlaneStreaming.
constexpr size_t kStreamingCopyMinBytes = size_t{1} << 20;

}  // namespace ffmpeg
}  // namespace pomrel
