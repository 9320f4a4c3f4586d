#include "PictureWalk.h"

#include <stdio.h>
#include <stdlib.h>

#include "Console.h"
#include "ExitCodes.h"
#include "ModuleApi.h"

bool ViewPicture(const CapturedFrame* pFrame, PictureView* pView) {
    if (pFrame == NULL || pFrame->nKind != POMREL_FRAME_PICTURE || pFrame->pY == NULL || pFrame->pU == NULL ||
        pFrame->pV == NULL || pFrame->nWidth <= 0 || pFrame->nHeight == 0)
        return false;
    pView->nWidth = pFrame->nWidth;
    pView->nHeight = abs(pFrame->nHeight);
    pView->pY = pFrame->pY;
    pView->pU = pFrame->pU;
    pView->pV = pFrame->pV;
    pView->nStrideY = pFrame->nStrideY;
    pView->nStrideU = pFrame->nStrideU;
    pView->nStrideV = pFrame->nStrideV;
    pView->rtStart = pFrame->rtStart;
    pView->rtDuration = pFrame->nDuration;
    return true;
}

int WalkPictures(LPCWSTR pszModule, LPCWSTR pszFile, const VideoOptions& options, const char* pszLabel,
                 const PictureCallback& fnPicture) {
    CHostDecoder<VideoDecoder> video;
    if (int nExit = video.Open(pszModule, pszFile)) return nExit;
    VideoDecoder* pDecoder = video.Get();
    const VideoDecoderTable* pTable = TableOf(pDecoder);
    if (options.nFieldMode >= 0)
        pTable->SetParam(pDecoder, POMREL_VIDEO_PARAM_FIELD_MODE, options.nFieldMode, 0);
    // Always seek first: whether the picture held after Open comes again on
    // the first step depends on the platform; after a seek it does not.
    if (options.bFrame)
        pTable->SeekFrame(pDecoder, options.nFrame, 0);
    else
        pTable->SeekTime(pDecoder, options.bStart ? options.dStart : 0.0, 0);

    VideoMediaFormat format = {};
    if (const MediaStreamInfo* pInfo = pTable->GetVideoInfo(pDecoder)) format = pInfo->VideoFormat;
    // A stream that cannot be positioned (a pipe, a bare elementary stream)
    // stays at its start: step on to the picture asked for.
    if ((format.dwFlags & POMREL_MEDIA_FLAG_PLAY_ONLY) != 0) {
        if (options.bFrame) {
            const int32_t nCurrent = pTable->GetCurrentFrame(pDecoder);
            if (nCurrent < options.nFrame) pTable->SkipFrames(pDecoder, options.nFrame - nCurrent);
        } else if (options.bStart) {
            // On to the picture on screen at --start: the first one whose own length reaches past it.
            const int64_t rtStart = (int64_t)(options.dStart * 1e7 + 0.5);
            PictureView picture;
            while (ViewPicture(pTable->GetFrame(pDecoder), &picture) &&
                   picture.rtStart + (picture.rtDuration > 0 ? picture.rtDuration : 1) <= rtStart &&
                   pTable->SkipFrames(pDecoder, 1) == 1) {
            }
        }
    }
    long nTotal = options.nFrames >= 0 ? options.nFrames
                  : format.dDuration > 0 && format.dFrameRate > 0
                      ? (long)(format.dDuration * format.dFrameRate + 0.5)
                      : -1;

    long nDelivered = 0;
    WalkStep step = WalkStep::kNext;
    {
        CProgress progress(pszLabel);
        PictureView picture;
        while (options.nFrames < 0 || nDelivered < options.nFrames) {
            if (!ViewPicture(pTable->GetFrame(pDecoder), &picture)) break;
            step = fnPicture(picture, format);
            if (step != WalkStep::kNext) break;
            ++nDelivered;
            progress.Update(nTotal > 0 ? (double)nDelivered / (double)nTotal : -1.0, nDelivered);
            if (options.nFrames >= 0 && nDelivered >= options.nFrames) break;
            if (pTable->SkipFrames(pDecoder, 1) <= 0) break;  // end of the stream
        }
    }
    video.Close();
    if (step == WalkStep::kFail) return kExitNoFile;
    if (nDelivered == 0) {
        fprintf(stderr, "pomrel: %s delivered no picture\n", ToUtf8(pszFile).c_str());
        return kExitNoFile;
    }
    return kExitOk;
}
