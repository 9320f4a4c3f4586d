// Pictures as YUV4MPEG2: a text header, then per picture "FRAME" and the
// three planes Y, Cb, Cr, rows packed.
#include <stdio.h>

#include "Commands.h"
#include "ExitCodes.h"
#include "FrameRate.h"
#include "OutputFile.h"
#include "PictureWalk.h"

namespace {

bool WritePlane(FILE* pFile, const uint8_t* pPlane, int nStride, int nWidth, int nHeight) {
    // Rows that lie back to back go out in one write (row by row, a 1080p
    // picture took some 750 writes of the stream's buffer size).
    if (nStride == nWidth) {
        const size_t cb = (size_t)nWidth * (size_t)nHeight;
        return fwrite(pPlane, 1, cb, pFile) == cb;
    }
    for (int y = 0; y < nHeight; ++y)
        if (fwrite(pPlane + (size_t)y * (size_t)nStride, 1, (size_t)nWidth, pFile) != (size_t)nWidth)
            return false;
    return true;
}

// The y4m interlacing flag: a field mode that rebuilds one field from the
// other leaves a progressive picture; otherwise the decoder does not say.
char InterlacingFlag(int32_t nFieldMode) { return nFieldMode >= 1 && nFieldMode <= 4 ? 'p' : '?'; }

}  // namespace

int RunVideoCommand(LPCWSTR pszModule, LPCWSTR pszFile, LPCWSTR pszOut, const VideoOptions& options) {
    COutputFile out;
    bool bWritesOk = true;
    int nWidth = 0, nHeight = 0;
    int nExit = WalkPictures(
        pszModule, pszFile, options, "video",
        [&](const PictureView& picture, const VideoMediaFormat& format) {
            if (out.Stream() == NULL) {
                // Opened with the first picture, so that a file without one leaves no output behind.
                if (!out.Open(pszOut)) return WalkStep::kFail;
                nWidth = picture.nWidth;
                nHeight = picture.nHeight;
                FrameRateRatio rate = RatioOfFrameRate(format.dFrameRate);
                fprintf(out.Stream(), "YUV4MPEG2 W%d H%d F%ld:%ld I%c A1:1 C420jpeg\n", nWidth, nHeight,
                        rate.nNum, rate.nDen, InterlacingFlag(options.nFieldMode));
            } else if (picture.nWidth != nWidth || picture.nHeight != nHeight) {
                return WalkStep::kStop;  // a stream cannot change size; stop at the last whole picture
            }
            FILE* pFile = out.Stream();
            bWritesOk = fputs("FRAME\n", pFile) >= 0 &&
                        WritePlane(pFile, picture.pY, picture.nStrideY, nWidth, nHeight) &&
                        WritePlane(pFile, picture.pU, picture.nStrideU, picture.ChromaWidth(),
                                   picture.ChromaHeight()) &&
                        WritePlane(pFile, picture.pV, picture.nStrideV, picture.ChromaWidth(),
                                   picture.ChromaHeight());
            if (!bWritesOk) return WalkStep::kFail;
            return WalkStep::kNext;
        });
    if (!out.Close(bWritesOk)) return kExitNoFile;
    return nExit;
}
