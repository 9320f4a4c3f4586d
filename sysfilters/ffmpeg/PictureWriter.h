// CPictureWriter: writes a decoded picture into a DirectShow buffer.
//
// YV12 from 8-bit 4:2:0 (yuv420p, yuvj420p) is a plane copy, byte for byte
// what the decoder produced; every other combination goes through libswscale,
// into a picture of the writer's own that is then copied: libswscale writes
// past the end of the rows of some widths, which a tight buffer has no room for.
// RGB pictures are written bottom-up, as a BITMAPINFOHEADER with a positive
// height describes them.
#pragma once

#include "FFmpeg.h"

#include <cstddef>

namespace pomrel {
namespace ffmpeg {

enum class OutputFormat { YV12, YUY2, RGB32, RGB24 };

// Bytes of one picture of width x height whose first plane (or only plane) has
// lStride bytes per row; YV12's chroma planes have ChromaStride(lStride).
size_t PictureSize(OutputFormat format, int width, int height, int lStride);

// YV12's chroma row: half the luma row, rounded up, as a YV12 buffer of an odd
// width lays it out (a width of 5 has chroma rows of 3).
inline int ChromaStride(int lStride) { return (lStride + 1) / 2; }

// The smallest row length in bytes for width (the stride a tight buffer has).
int MinimumStride(OutputFormat format, int width);

// Whether pFrame goes into format by copying its planes as they are (8-bit
// 4:2:0 into YV12), without a conversion.
bool IsPlaneCopy(const AVFrame* pFrame, OutputFormat format);

class CPictureWriter {
  public:
    CPictureWriter() = default;
    ~CPictureWriter();
    CPictureWriter(const CPictureWriter&) = delete;
    CPictureWriter& operator=(const CPictureWriter&) = delete;

    // Writes pFrame (its width and height) into pDst; cbDst must hold
    // PictureSize(format, w, h, lStride). 0 or an AVERROR.
    int Write(const AVFrame* pFrame, OutputFormat format, uint8_t* pDst, size_t cbDst, int lStride);

  private:
    // pFrame converted into m_pConverted (kept for the next picture of the size).
    int Convert(const AVFrame* pFrame, AVPixelFormat pixfmt);

    SwsContext* m_pSws = nullptr;
    AVFrame* m_pConverted = nullptr;
};

}  // namespace ffmpeg
}  // namespace pomrel
