// A contact sheet: pictures taken at even steps through the file by seeking,
// scaled down, converted to RGB and laid out in a grid.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "Commands.h"
#include "Console.h"
#include "ExitCodes.h"
#include "ModuleApi.h"
#include "PngWriter.h"

namespace {

const int kGap = 4;                // pixels between pictures and around the sheet
const uint8_t kBackground = 0x20;  // dark grey

uint8_t Clamp(int n) { return (uint8_t)(n < 0 ? 0 : n > 255 ? 255 : n); }

// One picture into the sheet at (nLeft, nTop), nearest-neighbour scaled to
// nThumbWidth x nThumbHeight, BT.601 limited range to RGB.
void DrawPicture(const CapturedFrame& frame, std::vector<uint8_t>& vSheet, int nSheetWidth, int nLeft,
                 int nTop, int nThumbWidth, int nThumbHeight) {
    for (int y = 0; y < nThumbHeight; ++y) {
        int sy = (int)((int64_t)y * frame.nHeight / nThumbHeight);
        uint8_t* pRow = &vSheet[((size_t)(nTop + y) * (size_t)nSheetWidth + (size_t)nLeft) * 3];
        for (int x = 0; x < nThumbWidth; ++x) {
            int sx = (int)((int64_t)x * frame.nWidth / nThumbWidth);
            int c = frame.pY[(size_t)sy * (size_t)frame.nStrideY + (size_t)sx] - 16;
            int d = frame.pU[(size_t)(sy / 2) * (size_t)frame.nStrideU + (size_t)(sx / 2)] - 128;
            int e = frame.pV[(size_t)(sy / 2) * (size_t)frame.nStrideV + (size_t)(sx / 2)] - 128;
            pRow[x * 3 + 0] = Clamp((298 * c + 409 * e + 128) >> 8);
            pRow[x * 3 + 1] = Clamp((298 * c - 100 * d - 208 * e + 128) >> 8);
            pRow[x * 3 + 2] = Clamp((298 * c + 516 * d + 128) >> 8);
        }
    }
}

}  // namespace

int RunThumbsCommand(LPCWSTR pszModule, LPCWSTR pszFile, LPCWSTR pszOut, const ThumbsOptions& options) {
    CHostSession session;
    if (int nExit = session.Start(pszModule)) return nExit;
    const CPomrelModule& module = session.Module();
    VideoDecoder* pDecoder = session.OpenVideo(pszFile);
    if (pDecoder == NULL) return kExitNoFile;
    const VideoDecoderTable* pTable = TableOf(pDecoder);
    const MediaStreamInfo* pInfo = pTable->GetVideoInfo(pDecoder);
    VideoMediaFormat format = {};
    if (pInfo != NULL) format = pInfo->VideoFormat;
    int nWidth = abs(format.nWidth), nHeight = abs(format.nHeight);
    const CapturedFrame* pFirst = pTable->GetFrame(pDecoder);
    if (pFirst != NULL && pFirst->nKind == POMREL_FRAME_PICTURE)
        nWidth = pFirst->nWidth, nHeight = pFirst->nHeight;
    if (nWidth <= 0 || nHeight <= 0) {
        fprintf(stderr, "pomrel: %s delivered no picture\n", ToUtf8(pszFile).c_str());
        module.pfnDestroyVideoFileDecoder(pDecoder);
        return kExitNoFile;
    }

    int nThumbWidth = options.nThumbWidth;
    int nThumbHeight = std::max(1, (int)((int64_t)nThumbWidth * nHeight / nWidth));
    int nCount = options.nColumns * options.nRows;
    int nSheetWidth = options.nColumns * (nThumbWidth + kGap) + kGap;
    int nSheetHeight = options.nRows * (nThumbHeight + kGap) + kGap;
    std::vector<uint8_t> vSheet((size_t)nSheetWidth * (size_t)nSheetHeight * 3, kBackground);

    // Positioned streams by time, the others by stepping on.
    bool bSeek = format.dDuration > 0 && (format.dwFlags & POMREL_MEDIA_FLAG_PLAY_ONLY) == 0;
    int nStep = format.dFrameRate > 0 && format.dDuration > 0
                    ? std::max(1, (int)(format.dDuration * format.dFrameRate / nCount))
                    : 10;
    int nDrawn = 0;
    {
        CProgress progress("thumbs");
        for (int i = 0; i < nCount; ++i) {
            if (i > 0) {
                if (bSeek)
                    pTable->SeekTime(pDecoder, format.dDuration * i / nCount, 0);
                else if (pTable->SkipFrames(pDecoder, nStep) <= 0)
                    break;
            }
            const CapturedFrame* pFrame = pTable->GetFrame(pDecoder);
            if (pFrame == NULL || pFrame->nKind != POMREL_FRAME_PICTURE || pFrame->pY == NULL ||
                pFrame->nWidth <= 0 || pFrame->nHeight <= 0)
                break;
            int nLeft = kGap + (i % options.nColumns) * (nThumbWidth + kGap);
            int nTop = kGap + (i / options.nColumns) * (nThumbHeight + kGap);
            DrawPicture(*pFrame, vSheet, nSheetWidth, nLeft, nTop, nThumbWidth, nThumbHeight);
            ++nDrawn;
            progress.Update((double)(i + 1) / nCount, i + 1);
        }
    }
    module.pfnDestroyVideoFileDecoder(pDecoder);
    if (nDrawn == 0) {
        fprintf(stderr, "pomrel: %s delivered no picture\n", ToUtf8(pszFile).c_str());
        return kExitNoFile;
    }
    if (!WritePng(pszOut, nSheetWidth, nSheetHeight, vSheet)) {
        fprintf(stderr, "pomrel: cannot write %s\n", ToUtf8(pszOut).c_str());
        return kExitNoFile;
    }
    return kExitOk;
}
