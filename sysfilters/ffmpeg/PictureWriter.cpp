#include "PictureWriter.h"

#include "PlaneCopy.h"

namespace pomrel {
namespace ffmpeg {
namespace {

struct FormatInfo {
    OutputFormat format;
    AVPixelFormat pixfmt;
    int bytesPerPixel;  // of the first plane
    bool bBottomUp;
};

const FormatInfo kFormats[] = {
    {OutputFormat::YV12, AV_PIX_FMT_YUV420P, 1, false},
    {OutputFormat::YUY2, AV_PIX_FMT_YUYV422, 2, false},
    {OutputFormat::RGB32, AV_PIX_FMT_BGRA, 4, true},
    {OutputFormat::RGB24, AV_PIX_FMT_BGR24, 3, true},
};

const FormatInfo& Info(OutputFormat format) {
    for (const FormatInfo& f : kFormats) {
        if (f.format == format) return f;
    }
    return kFormats[0];
}

}  // namespace

int MinimumStride(OutputFormat format, int width) {
    if (format == OutputFormat::YV12) return (width + 1) & ~1;  // chroma rows are stride / 2
    return width * Info(format).bytesPerPixel;
}

size_t PictureSize(OutputFormat format, int width, int height, int lStride) {
    (void)width;
    size_t luma = static_cast<size_t>(lStride) * height;
    if (format == OutputFormat::YV12)
        return luma + 2 * (static_cast<size_t>(lStride / 2) * ((height + 1) / 2));
    return luma;
}

CPictureWriter::~CPictureWriter() { sws_freeContext(m_pSws); }

int CPictureWriter::Write(const AVFrame* pFrame, OutputFormat format, uint8_t* pDst, size_t cbDst,
                          int lStride) {
    const int w = pFrame->width, h = pFrame->height;
    if (lStride < MinimumStride(format, w) || cbDst < PictureSize(format, w, h, lStride))
        return AVERROR(EINVAL);
    const FormatInfo& info = Info(format);
    uint8_t* planes[4] = {};
    int strides[4] = {};
    if (format == OutputFormat::YV12) {
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        uint8_t* pV = pDst + static_cast<size_t>(lStride) * h;
        uint8_t* pU = pV + static_cast<size_t>(lStride / 2) * ch;
        AVPixelFormat src = static_cast<AVPixelFormat>(pFrame->format);
        if (src == AV_PIX_FMT_YUV420P || src == AV_PIX_FMT_YUVJ420P) {
            const PlaneCopyFn copy =
                PictureSize(format, w, h, lStride) >= kStreamingCopyMinBytes ? CopyPlaneStreaming : CopyPlane;
            copy(pDst, lStride, pFrame->data[0], pFrame->linesize[0], w, h);
            copy(pU, lStride / 2, pFrame->data[1], pFrame->linesize[1], cw, ch);
            copy(pV, lStride / 2, pFrame->data[2], pFrame->linesize[2], cw, ch);
            return 0;
        }
        // libswscale writes yuv420p: hand it the planes in Y, U, V order.
        planes[0] = pDst;
        planes[1] = pU;
        planes[2] = pV;
        strides[0] = lStride;
        strides[1] = strides[2] = lStride / 2;
    } else if (info.bBottomUp) {
        planes[0] = pDst + static_cast<size_t>(lStride) * (h - 1);
        strides[0] = -lStride;
    } else {
        planes[0] = pDst;
        strides[0] = lStride;
    }
    m_pSws = sws_getCachedContext(m_pSws, w, h, static_cast<AVPixelFormat>(pFrame->format), w, h, info.pixfmt,
                                  SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m_pSws) return AVERROR(EINVAL);
    int rows = sws_scale(m_pSws, pFrame->data, pFrame->linesize, 0, h, planes, strides);
    return rows == h ? 0 : AVERROR(EINVAL);
}

}  // namespace ffmpeg
}  // namespace pomrel
