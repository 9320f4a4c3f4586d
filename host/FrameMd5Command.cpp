// One line per picture in the layout of FFmpeg's framemd5 muxer on a yuv420p
// decode: stream index, dts, pts, duration (in the time base of one frame),
// size and the MD5 of the Y, Cb and Cr planes in that order, rows packed, so
// that the two tools' lists can be compared with diff.
#include <math.h>
#include <stdio.h>

#include <string>

#include "Commands.h"
#include "ExitCodes.h"
#include "FrameRate.h"
#include "Md5.h"
#include "OutputFile.h"
#include "PictureWalk.h"

namespace {

void HashPlane(CMd5& md5, const uint8_t* pPlane, int nStride, int nWidth, int nHeight) {
    for (int y = 0; y < nHeight; ++y) md5.Update(pPlane + (size_t)y * (size_t)nStride, (size_t)nWidth);
}

// A time in 100 ns units in the time base nDen / nNum seconds (one frame).
int64_t InTimeBase(int64_t rt, const FrameRateRatio& rate) {
    return (int64_t)llround((double)rt * (double)rate.nNum / ((double)rate.nDen * 1e7));
}

// n right-aligned in cch characters, as printf's %*d; the 64-bit formats of
// the two targets' C libraries differ.
std::string Padded(int64_t n, size_t cch) {
    std::string str = std::to_string(n);
    return str.size() < cch ? std::string(cch - str.size(), ' ') + str : str;
}

}  // namespace

int RunFrameMd5Command(LPCWSTR pszModule, LPCWSTR pszFile, LPCWSTR pszOut, const VideoOptions& options) {
    COutputFile out;
    bool bWritesOk = true;
    FrameRateRatio rate = {25, 1};
    int nExit = WalkPictures(
        pszModule, pszFile, options, "framemd5",
        [&](const PictureView& picture, const VideoMediaFormat& format) {
            if (out.Stream() == NULL) {
                if (!out.Open(pszOut)) return WalkStep::kFail;
                rate = RatioOfFrameRate(format.dFrameRate);
                fprintf(out.Stream(),
                        "#format: frame checksums\n#version: 2\n#hash: MD5\n#tb 0: %ld/%ld\n"
                        "#media_type 0: video\n#codec_id 0: rawvideo\n#dimensions 0: %dx%d\n"
                        "#stream#, dts,        pts, duration,     size, hash\n",
                        rate.nDen, rate.nNum, picture.nWidth, picture.nHeight);
            }
            CMd5 md5;
            HashPlane(md5, picture.pY, picture.nStrideY, picture.nWidth, picture.nHeight);
            HashPlane(md5, picture.pU, picture.nStrideU, picture.ChromaWidth(), picture.ChromaHeight());
            HashPlane(md5, picture.pV, picture.nStrideV, picture.ChromaWidth(), picture.ChromaHeight());
            int64_t nPts = InTimeBase(picture.rtStart, rate);
            int cbPicture =
                picture.nWidth * picture.nHeight + 2 * picture.ChromaWidth() * picture.ChromaHeight();
            std::string strLine = "0, " + Padded(nPts, 10) + ", " + Padded(nPts, 10) + ", " +
                                  Padded(InTimeBase(picture.rtDuration, rate), 8) + ", " +
                                  Padded(cbPicture, 8) + ", " + md5.FinishHex() + "\n";
            bWritesOk = fputs(strLine.c_str(), out.Stream()) >= 0;
            return bWritesOk ? WalkStep::kNext : WalkStep::kFail;
        });
    if (!out.Close(bWritesOk)) return kExitNoFile;
    return nExit;
}
