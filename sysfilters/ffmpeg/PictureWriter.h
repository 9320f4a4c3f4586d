// CPictureWriter: writes a decoded picture into a DirectShow buffer.
//
// YV12 from 8-bit 4:2:0 (yuv420p, yuvj420p) of the buffer's size is a plane
// copy, byte for byte what the decoder produced; every other combination goes
// through libswscale, into a picture of the writer's own that is then copied:
// libswscale writes past the end of the rows of some widths, which a tight
// buffer has no room for. A picture of another size than the buffer's (a
// stream whose size changes midway) is scaled to the buffer's, as ffmpeg's
// own tool keeps its output at the size it started with.
// RGB pictures are written bottom-up, as a BITMAPINFOHEADER with a positive
// height describes them. Full-range (JPEG) YUV of every subsampling stays
// full-range in YV12, as a plane copy of yuvj420p does.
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

// Whether pFrame goes into a width x height picture of format by copying its
// planes as they are (8-bit 4:2:0 of that size into YV12), without a conversion.
bool IsPlaneCopy(const AVFrame* pFrame, OutputFormat format, int width, int height);

class CPictureWriter {
  public:
    CPictureWriter() = default;
    ~CPictureWriter();
    CPictureWriter(const CPictureWriter&) = delete;
    CPictureWriter& operator=(const CPictureWriter&) = delete;

    // Writes pFrame as a width x height picture into pDst; cbDst must hold
    // PictureSize(format, width, height, lStride). 0 or an AVERROR.
    int Write(const AVFrame* pFrame, OutputFormat format, int width, int height, uint8_t* pDst, size_t cbDst,
              int lStride);

  private:
    // pFrame converted to a width x height picture in m_pConverted (kept for
    // the next picture of the size).
    int Convert(const AVFrame* pFrame, AVPixelFormat pixfmt, int width, int height);

    // pFrame (packed RGB of an odd width) copied into m_pPadded with its last
    // pixel repeated past each row, where libswscale reads a pixel pair's
    // partner.
    int PadOddRow(const AVFrame* pFrame);

    SwsContext* m_pSws = nullptr;
    AVFrame* m_pConverted = nullptr;
    AVFrame* m_pPadded = nullptr;
};

}  // namespace ffmpeg
}  // namespace pomrel
