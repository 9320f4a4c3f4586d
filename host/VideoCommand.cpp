// Pictures as YUV4MPEG2: a text header, then per picture "FRAME" and the
// three planes Y, Cb, Cr, rows packed, as the YV12 record holds them.
#include <math.h>
#include <stdio.h>

#include "Commands.h"
#include "Console.h"
#include "ExitCodes.h"
#include "HostPlatform.h"
#include "ModuleApi.h"

namespace {

// The frame rate as the ratio y4m wants: NTSC rates exactly, others to 1/1000.
void RateRatio(double dRate, long* pnNum, long* pnDen) {
    if (!(dRate > 0.0) || !isfinite(dRate)) {
        *pnNum = 25;  // unknown: a common default, players only need something
        *pnDen = 1;
        return;
    }
    double dNtsc = dRate * 1001.0;
    if (fabs(dNtsc - floor(dNtsc / 1000.0 + 0.5) * 1000.0) < 1.0 &&
        fabs(dRate - floor(dRate + 0.5)) > 0.001) {
        *pnNum = (long)floor(dNtsc / 1000.0 + 0.5) * 1000;
        *pnDen = 1001;
        return;
    }
    *pnNum = (long)floor(dRate * 1000.0 + 0.5);
    *pnDen = 1000;
}

bool WritePlane(FILE* pFile, const uint8_t* pPlane, int nStride, int nWidth, int nHeight) {
    for (int y = 0; y < nHeight; ++y)
        if (fwrite(pPlane + (size_t)y * (size_t)nStride, 1, (size_t)nWidth, pFile) != (size_t)nWidth)
            return false;
    return true;
}

}  // namespace

int RunVideoCommand(LPCWSTR pszModule, LPCWSTR pszFile, LPCWSTR pszOut, const VideoOptions& options) {
    CHostSession session;
    if (int nExit = session.Start(pszModule)) return nExit;
    const CPomrelModule& module = session.Module();
    VideoDecoder* pDecoder = session.OpenVideo(pszFile);
    if (pDecoder == NULL) return kExitNoFile;
    const VideoDecoderTable* pTable = TableOf(pDecoder);
    if (options.nFieldMode >= 0)
        pTable->SetParam(pDecoder, POMREL_VIDEO_PARAM_FIELD_MODE, options.nFieldMode, 0);
    // Always seek first: whether the picture held after Open comes again on
    // the first step depends on the platform; after a seek it does not.
    if (options.bFrame)
        pTable->SeekFrame(pDecoder, options.nFrame, 0);
    else
        pTable->SeekTime(pDecoder, options.bStart ? options.dStart : 0.0, 0);

    const MediaStreamInfo* pInfo = pTable->GetVideoInfo(pDecoder);
    double dRate = pInfo ? pInfo->VideoFormat.dFrameRate : 0.0;
    double dDuration = pInfo ? pInfo->VideoFormat.dDuration : -1.0;
    long nTotal = options.nFrames >= 0         ? options.nFrames
                  : dDuration > 0 && dRate > 0 ? (long)(dDuration * dRate + 0.5)
                                               : -1;

    FILE* pOut = OpenOutputFile(pszOut);
    if (pOut == NULL) {
        fprintf(stderr, "pomrel: cannot write %s\n", ToUtf8(pszOut).c_str());
        module.pfnDestroyVideoFileDecoder(pDecoder);
        return kExitNoFile;
    }

    bool bOk = true;
    long nWritten = 0;
    int nWidth = 0, nHeight = 0;
    {
        CProgress progress("video");
        while (options.nFrames < 0 || nWritten < options.nFrames) {
            const CapturedFrame* pFrame = pTable->GetFrame(pDecoder);
            if (pFrame == NULL || pFrame->nKind != POMREL_FRAME_PICTURE || pFrame->pY == NULL) break;
            if (nWritten == 0) {
                nWidth = pFrame->nWidth;
                nHeight = pFrame->nHeight;
                long nNum, nDen;
                RateRatio(dRate, &nNum, &nDen);
                fprintf(pOut, "YUV4MPEG2 W%d H%d F%ld:%ld Ip A1:1 C420jpeg\n", nWidth, nHeight, nNum, nDen);
            } else if (pFrame->nWidth != nWidth || pFrame->nHeight != nHeight) {
                break;  // a stream cannot change size; stop at the last whole picture
            }
            int nChromaWidth = (nWidth + 1) / 2, nChromaHeight = (nHeight + 1) / 2;
            bOk = fputs("FRAME\n", pOut) >= 0 &&
                  WritePlane(pOut, pFrame->pY, pFrame->nStrideY, nWidth, nHeight) &&
                  WritePlane(pOut, pFrame->pU, pFrame->nStrideU, nChromaWidth, nChromaHeight) &&
                  WritePlane(pOut, pFrame->pV, pFrame->nStrideV, nChromaWidth, nChromaHeight);
            if (!bOk) break;
            ++nWritten;
            progress.Update(nTotal > 0 ? (double)nWritten / (double)nTotal : -1.0, nWritten);
            if (options.nFrames >= 0 && nWritten >= options.nFrames) break;
            if (pTable->SkipFrames(pDecoder, 1) <= 0) break;  // end of the stream
        }
    }
    module.pfnDestroyVideoFileDecoder(pDecoder);
    if (fclose(pOut) != 0) bOk = false;
    if (!bOk) {
        fprintf(stderr, "pomrel: cannot write %s\n", ToUtf8(pszOut).c_str());
        return kExitNoFile;
    }
    if (nWritten == 0) {
        fprintf(stderr, "pomrel: %s delivered no picture\n", ToUtf8(pszFile).c_str());
        return kExitNoFile;
    }
    return kExitOk;
}
