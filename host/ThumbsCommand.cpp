// A contact sheet: pictures taken at even steps through the file by seeking,
// scaled down, converted to RGB, laid out in a grid and each labelled with
// its time.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "BitmapFont.h"
#include "Commands.h"
#include "Console.h"
#include "ExitCodes.h"
#include "ModuleApi.h"
#include "OutputFile.h"
#include "PictureWalk.h"
#include "PngWriter.h"

namespace {

const int kGap = 4;                // pixels between pictures and around the sheet
const uint8_t kBackground = 0x20;  // dark grey
const int kMaxSheetSide = 16384;   // pixels; keeps the sheet's memory reasonable

// The colour conversion can leave the byte range: a luma of 255 with neutral chroma comes to 278
// and is cut to 255.
uint8_t Clamp(int n) { return (uint8_t)(n < 0 ? 0 : n > 255 ? 255 : n); }

// One picture into the sheet's rectangle rc, nearest-neighbour scaled,
// BT.601 limited range to RGB.
void DrawPicture(const PictureView& picture, std::vector<uint8_t>& vSheet, int nSheetWidth,
                 const PixelRect& rc) {
    for (int y = 0; y < rc.nHeight; ++y) {
        // The product is taken in 64 bits so that it cannot overflow. As y stays below rc.nHeight,
        // sy stays below the picture's height: for 1080 rows shown in 90, row 89 reads source row
        // 1068.
        int sy = (int)((int64_t)y * picture.nHeight / rc.nHeight);
        uint8_t* pRow = &vSheet[((size_t)(rc.nTop + y) * (size_t)nSheetWidth + (size_t)rc.nLeft) * 3];
        for (int x = 0; x < rc.nWidth; ++x) {
            int sx = (int)((int64_t)x * picture.nWidth / rc.nWidth);
            int c = picture.pY[(size_t)sy * (size_t)picture.nStrideY + (size_t)sx] - 16;
            // The chroma planes have half the size in both directions, so four luma samples share
            // one Cb and one Cr. For an odd size the last index still fits, since the chroma size
            // is rounded up.
            int d = picture.pU[(size_t)(sy / 2) * (size_t)picture.nStrideU + (size_t)(sx / 2)] - 128;
            int e = picture.pV[(size_t)(sy / 2) * (size_t)picture.nStrideV + (size_t)(sx / 2)] - 128;
            // The factors are scaled by 256, and 128 rounds before the shift. White (luma 235, so
            // c is 219) gives 65390 >> 8, which is 255; black (luma 16) gives 0.
            pRow[x * 3 + 0] = Clamp((298 * c + 409 * e + 128) >> 8);
            pRow[x * 3 + 1] = Clamp((298 * c - 100 * d - 208 * e + 128) >> 8);
            pRow[x * 3 + 2] = Clamp((298 * c + 516 * d + 128) >> 8);
        }
    }
}

// A picture's start time as HH:MM:SS.cc.
std::string TimeLabel(int64_t rtStart) {
    // From 100 ns units to hundredths of a second, rounded to the nearest; a start at or below
    // zero shows as 00:00:00.00. For example 36615000000 gives 366150 hundredths, printed as
    // 01:01:01.50.
    int64_t nCentis = rtStart > 0 ? (rtStart + 50000) / 100000 : 0;
    char sz[32];
    snprintf(sz, sizeof(sz), "%02d:%02d:%02d.%02d", (int)(nCentis / 360000), (int)(nCentis / 6000 % 60),
             (int)(nCentis / 100 % 60), (int)(nCentis % 100));
    return sz;
}

}  // namespace

int RunThumbsCommand(LPCWSTR pszModule, LPCWSTR pszFile, LPCWSTR pszOut, const ThumbsOptions& options) {
    CHostDecoder<VideoDecoder> video;
    if (int nExit = video.Open(pszModule, pszFile)) return nExit;
    VideoDecoder* pDecoder = video.Get();
    const VideoDecoderTable* pTable = TableOf(pDecoder);
    const MediaStreamInfo* pInfo = pTable->GetVideoInfo(pDecoder);
    VideoMediaFormat format = {};
    if (pInfo != NULL) format = pInfo->VideoFormat;
    int nWidth = abs(format.nWidth), nHeight = abs(format.nHeight);
    PictureView first;
    // The size of a delivered picture takes precedence over the stream's format record, which
    // serves only when no picture can be viewed yet.
    if (ViewPicture(pTable->GetFrame(pDecoder), &first)) nWidth = first.nWidth, nHeight = first.nHeight;
    if (nWidth <= 0 || nHeight <= 0) {
        fprintf(stderr, "pomrel: %s delivered no picture\n", ToUtf8(pszFile).c_str());
        return kExitNoFile;
    }

    int nThumbWidth = options.nThumbWidth;
    // Keeps the picture's shape: 1920x1080 at width 160 gives 90. A very wide picture would round
    // down to 0, hence the minimum of 1.
    int nThumbHeight = std::max(1, (int)((int64_t)nThumbWidth * nHeight / nWidth));
    int nCount = options.nColumns * options.nRows;
    // Each tile brings one gap, and a last one closes the edge: 4 columns of 160 give 4 * 164 + 4
    // = 660.
    int64_t nSheetWidth = (int64_t)options.nColumns * (nThumbWidth + kGap) + kGap;
    int64_t nSheetHeight = (int64_t)options.nRows * (nThumbHeight + kGap) + kGap;
    // Checked in 64 bits and before the sheet is allocated, because the largest grid and width
    // accepted on the command line would give a side of 131204.
    if (nSheetWidth > kMaxSheetSide || nSheetHeight > kMaxSheetSide) {
        fprintf(stderr, "pomrel: the sheet would be more than %d pixels on a side\n", kMaxSheetSide);
        return kExitUsage;
    }
    std::vector<uint8_t> vSheet((size_t)nSheetWidth * (size_t)nSheetHeight * 3, kBackground);
    // Whole steps only: a width of 160 gives 1, 240 gives 2 and 480 gives 3.
    int nScale = 1 + nThumbWidth / 240;  // the labels grow with the tiles

    // Positioned streams by time, the others by stepping on.
    bool bSeek = format.dDuration > 0 && (format.dwFlags & POMREL_MEDIA_FLAG_PLAY_ONLY) == 0;
    // The step spreads the tiles over the whole file: 100 seconds at 25 pictures a second with 16
    // tiles gives 156. Without a known length or rate it is 10 pictures.
    int nStep = format.dFrameRate > 0 && format.dDuration > 0
                    ? std::max(1, (int)(format.dDuration * format.dFrameRate / nCount))
                    : 10;
    int nDrawn = 0;
    {
        CProgress progress("thumbs");
        for (int i = 0; i < nCount; ++i) {
            // The first tile takes the picture the decoder already holds. Later ones are sought at
            // i / nCount of the duration, so the last of 16 lies at 15/16 and not at the very end,
            // where there may be no picture.
            if (i > 0) {
                if (bSeek)
                    pTable->SeekTime(pDecoder, format.dDuration * i / nCount, 0);
                else if (pTable->SkipFrames(pDecoder, nStep) <= 0)
                    break;
            }
            PictureView picture;
            // Ends the sheet early; the tiles not reached keep the background colour.
            if (!ViewPicture(pTable->GetFrame(pDecoder), &picture)) break;
            // Tiles fill a row from the left, then the next row. With 4 columns of 160x90 tiles,
            // number 5 is in column 1 of row 1, at left 168 and top 98.
            PixelRect rcTile = {kGap + (i % options.nColumns) * (nThumbWidth + kGap),
                                kGap + (i / options.nColumns) * (nThumbHeight + kGap), nThumbWidth,
                                nThumbHeight};
            // The tile size was fixed before the loop, so a picture of another size is stretched
            // into the same rectangle.
            DrawPicture(picture, vSheet, (int)nSheetWidth, rcTile);
            DrawLabel(vSheet, (int)nSheetWidth, rcTile, TimeLabel(picture.rtStart), nScale);
            ++nDrawn;
            progress.Update((double)(i + 1) / nCount, i + 1);
        }
    }
    video.Close();
    if (nDrawn == 0) {
        fprintf(stderr, "pomrel: %s delivered no picture\n", ToUtf8(pszFile).c_str());
        return kExitNoFile;
    }
    // Opened only once there is something to write, so a file without pictures does not touch the
    // output.
    COutputFile out;
    if (!out.Open(pszOut)) return kExitNoFile;
    // WritePng's result goes into Close, so the stream is closed even after a failed write and
    // either failure gives the same exit code.
    return out.Close(WritePng(out.Stream(), (int)nSheetWidth, (int)nSheetHeight, vSheet)) ? kExitOk
                                                                                          : kExitNoFile;
}
