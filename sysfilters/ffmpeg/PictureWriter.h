// CPictureWriter: writes a decoded picture into a DirectShow buffer.
//
// YV12 from 8-bit 4:2:0 (yuv420p, yuvj420p) is a plane copy, byte for byte
// what the decoder produced; every other combination goes through libswscale.
// RGB pictures are written bottom-up, as a BITMAPINFOHEADER with a positive
// height describes them.
#pragma once

#include "FFmpeg.h"

#include <cstddef>

namespace pomrel {
namespace ffmpeg {

enum class OutputFormat { YV12, YUY2, RGB32, RGB24 };

// Bytes of one picture of width x height whose first plane (or only plane) has
// lStride bytes per row; YV12's chroma planes have lStride / 2.
size_t PictureSize(OutputFormat format, int width, int height, int lStride);

// The smallest row length in bytes for width (the stride a tight buffer has).
int MinimumStride(OutputFormat format, int width);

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
    SwsContext* m_pSws = nullptr;
};

}  // namespace ffmpeg
}  // namespace pomrel
