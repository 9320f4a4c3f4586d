/*
 * Turns a decoded AVFrame into a picture laid out for a DirectShow buffer. Write checks the sizes,
 * then either takes the frame's planes as they are or has Convert bring them to the wanted format
 * and size, with PadOddRow first where libswscale would read past a row. Whichever picture
 * results, one final step copies its rows into the caller's buffer, swapping the chroma planes or
 * the row order as the format needs. The writer keeps its scaler context and its two helper frames
 * between calls, so an object must not run two Write calls at once.
 */
#include "PictureWriter.h"

#include "PlaneCopy.h"

#include <cstring>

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

// A format without a row in the table falls back to the first entry, YV12, so a new OutputFormat
// needs its own row here.
const FormatInfo& Info(OutputFormat format) {
    for (const FormatInfo& f : kFormats) {
        if (f.format == format) return f;
    }
    return kFormats[0];
}

// Full-range (JPEG) YUV as libavcodec gives it: YV12 keeps the range.
const AVPixelFormat kFullRange[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                                    AV_PIX_FMT_YUVJ440P, AV_PIX_FMT_YUVJ411P};

bool IsFullRange(const AVFrame* pFrame) {
    for (AVPixelFormat f : kFullRange) {
        if (pFrame->format == f) return true;
    }
    return false;
}

// libswscale takes the chroma of packed RGB into subsampled YUV from pixel
// pairs, and for an odd width reads the last pixel's partner past the row:
// whatever the decoder's picture holds there.
bool ReadsPastOddRow(const AVFrame* pFrame, OutputFormat format) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pFrame->format));
    // Bitstream formats are left out because their pixels are not whole bytes, and PadOddRow
    // repeats the last pixel by bytes.
    return (pFrame->width & 1) && desc && (format == OutputFormat::YV12 || format == OutputFormat::YUY2) &&
           (desc->flags & AV_PIX_FMT_FLAG_RGB) &&
           !(desc->flags & (AV_PIX_FMT_FLAG_PLANAR | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL));
}

}  // namespace

int MinimumStride(OutputFormat format, int width) {
    // YUY2 pixels come in pairs: libswscale writes the pair of an odd last pixel whole.
    if (format == OutputFormat::YUY2) width = (width + 1) & ~1;
    // A YUY2 width of 5 becomes 6 and takes 12 bytes. RGB24 of width 5 gives 15: padding of rows
    // to 4 bytes is not added here and has to come in through the caller's stride.
    return width * Info(format).bytesPerPixel;
}

bool IsPlaneCopy(const AVFrame* pFrame, OutputFormat format, int width, int height) {
    const AVPixelFormat src = static_cast<AVPixelFormat>(pFrame->format);
    return format == OutputFormat::YV12 && (src == AV_PIX_FMT_YUV420P || src == AV_PIX_FMT_YUVJ420P) &&
           pFrame->width == width && pFrame->height == height;
}

size_t PictureSize(OutputFormat format, int width, int height, int lStride) {
    (void)width;
    // Widened before multiplying, so a large picture does not overflow int. For YV12 with stride 8
    // and height 3 this is 24, and the chroma adds 2 * (4 * 2), 40 in all.
    size_t luma = static_cast<size_t>(lStride) * height;
    if (format == OutputFormat::YV12)
        return luma + 2 * (static_cast<size_t>(ChromaStride(lStride)) * ((height + 1) / 2));
    return luma;
}

// The free functions accept null, so a writer that never converted or padded anything is destroyed
// the same way.
CPictureWriter::~CPictureWriter() {
    sws_freeContext(m_pSws);
    av_frame_free(&m_pConverted);
    av_frame_free(&m_pPadded);
}

int CPictureWriter::PadOddRow(const AVFrame* pFrame) {
    const AVPixelFormat pixfmt = static_cast<AVPixelFormat>(pFrame->format);
    // The frame is reused while size and pixel format stay the same; its pixels are written anew
    // on each call.
    if (!m_pPadded || m_pPadded->width != pFrame->width || m_pPadded->height != pFrame->height ||
        m_pPadded->format != pixfmt) {
        av_frame_free(&m_pPadded);
        m_pPadded = av_frame_alloc();
        if (!m_pPadded) return AVERROR(ENOMEM);
        m_pPadded->format = pixfmt;
        m_pPadded->width = pFrame->width + 1;  // room for the repeated pixel
        m_pPadded->height = pFrame->height;
        int err = av_frame_get_buffer(m_pPadded, 0);
        // Back to the real width, which the reuse test above compares; the wider allocation stays
        // behind it.
        m_pPadded->width = pFrame->width;
        if (err < 0) {
            // Leaves the pointer null, so the next call allocates again and does not take a frame
            // without buffers for a usable one.
            av_frame_free(&m_pPadded);
            return err;
        }
    }
    av_image_copy(m_pPadded->data, m_pPadded->linesize, const_cast<const uint8_t**>(pFrame->data),
                  pFrame->linesize, pixfmt, pFrame->width, pFrame->height);
    const size_t cbPixel = static_cast<size_t>(av_get_padded_bits_per_pixel(av_pix_fmt_desc_get(pixfmt)) / 8);
    const size_t at = cbPixel * static_cast<size_t>(pFrame->width);
    for (int y = 0; y < pFrame->height; ++y) {
        uint8_t* pRow = m_pPadded->data[0] + static_cast<ptrdiff_t>(y) * m_pPadded->linesize[0];
        // With 3-byte pixels and a width of 5, at is 15: bytes 12 to 14 are repeated at 15 to 17.
        std::memcpy(pRow + at, pRow + at - cbPixel, cbPixel);
    }
    return 0;
}

int CPictureWriter::Convert(const AVFrame* pFrame, AVPixelFormat pixfmt, int w, int h) {
    if (!m_pConverted || m_pConverted->width != w || m_pConverted->height != h ||
        m_pConverted->format != pixfmt) {
        av_frame_free(&m_pConverted);
        m_pConverted = av_frame_alloc();
        if (!m_pConverted) return AVERROR(ENOMEM);
        m_pConverted->format = pixfmt;
        m_pConverted->width = w;
        m_pConverted->height = h;
        int err = av_frame_get_buffer(m_pConverted, 0);
        if (err < 0) {
            av_frame_free(&m_pConverted);
            return err;
        }
    }
    // Returns the same context while the parameters match, else frees it and makes another, so the
    // result must replace m_pSws even when it is null.
    m_pSws = sws_getCachedContext(m_pSws, pFrame->width, pFrame->height,
                                  static_cast<AVPixelFormat>(pFrame->format), w, h, pixfmt, SWS_BICUBIC,
                                  nullptr, nullptr, nullptr);
    if (!m_pSws) return AVERROR(EINVAL);
    int rows = sws_scale(m_pSws, pFrame->data, pFrame->linesize, 0, pFrame->height, m_pConverted->data,
                         m_pConverted->linesize);
    return rows == h ? 0 : AVERROR(EINVAL);
}

int CPictureWriter::Write(const AVFrame* pFrame, OutputFormat format, int w, int h, uint8_t* pDst,
                          size_t cbDst, int lStride) {
    // The order matters: sizes are known to be positive before PictureSize casts them to size_t,
    // and the stride test also turns away zero and negative strides.
    if (w <= 0 || h <= 0 || pFrame->width <= 0 || pFrame->height <= 0 || lStride < MinimumStride(format, w) ||
        cbDst < PictureSize(format, w, h, lStride))
        return AVERROR(EINVAL);
    const FormatInfo& info = Info(format);
    const AVFrame* pPicture = pFrame;
    if (!IsPlaneCopy(pFrame, format, w, h)) {
        const bool bKeepRange = format == OutputFormat::YV12 && IsFullRange(pFrame);
        // The last pixel repeated past the row: the last chroma column is its own.
        const AVFrame* pSource = pFrame;
        if (ReadsPastOddRow(pFrame, format)) {
            int err = PadOddRow(pFrame);
            if (err < 0) return err;
            pSource = m_pPadded;
        }
        // The full-range target format keeps libswscale from squeezing the samples into limited
        // range.
        int err = Convert(pSource, bKeepRange ? AV_PIX_FMT_YUVJ420P : info.pixfmt, w, h);
        if (err < 0) return err;
        pPicture = m_pConverted;
    }
    // Chosen by the size of the whole picture, so small chroma planes of a large picture are
    // streamed too.
    const PlaneCopyFn copy =
        PictureSize(format, w, h, lStride) >= kStreamingCopyMinBytes ? CopyPlaneStreaming : CopyPlane;
    if (format == OutputFormat::YV12) {
        // yuv420p holds Y, U, V; YV12 lays out Y, V, U.
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        const int lChroma = ChromaStride(lStride);
        // With stride 8 and height 3, V starts at byte 24 and U at 32, each with 2 rows of 4
        // bytes.
        uint8_t* pV = pDst + static_cast<size_t>(lStride) * h;
        uint8_t* pU = pV + static_cast<size_t>(lChroma) * ch;
        copy(pDst, lStride, pPicture->data[0], pPicture->linesize[0], w, h);
        copy(pU, lChroma, pPicture->data[1], pPicture->linesize[1], cw, ch);
        copy(pV, lChroma, pPicture->data[2], pPicture->linesize[2], cw, ch);
    } else if (info.bBottomUp) {
        // Starts at the buffer's last row and steps backwards: with stride 16 and 3 rows, source
        // rows 0, 1 and 2 land at bytes 32, 16 and 0.
        copy(pDst + static_cast<size_t>(lStride) * (h - 1), -static_cast<ptrdiff_t>(lStride),
             pPicture->data[0], pPicture->linesize[0], MinimumStride(format, w), h);
    } else {
        copy(pDst, lStride, pPicture->data[0], pPicture->linesize[0], MinimumStride(format, w), h);
    }
    return 0;
}

}  // namespace ffmpeg
}  // namespace pomrel
