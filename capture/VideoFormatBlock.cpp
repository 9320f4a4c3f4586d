/*
 * Reads and rewrites fields of a media type's video format block through a small table of offsets,
 * one entry per block layout. Both public functions first go through the same lookup, which checks
 * format type, pointer and length, so neither touches a block that it has not accepted.
 */
#include "VideoFormatBlock.h"

#include <dvdmedia.h>
#include <stddef.h>
#include <string.h>

namespace {

struct BlockLayout {
    size_t cbAvgTimePerFrame;  // offset of AvgTimePerFrame
    size_t cbBmiHeader;        // offset of bmiHeader
};

constexpr BlockLayout kVideoInfo = {offsetof(VIDEOINFOHEADER, AvgTimePerFrame),
                                    offsetof(VIDEOINFOHEADER, bmiHeader)};
constexpr BlockLayout kVideoInfo2 = {offsetof(VIDEOINFOHEADER2, AvgTimePerFrame),
                                     offsetof(VIDEOINFOHEADER2, bmiHeader)};

// The layout of the type's block, or NULL when it holds no readable one.
const BlockLayout* LayoutOf(const AM_MEDIA_TYPE& mt) {
    const BlockLayout* pLayout = NULL;
    if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo))
        pLayout = &kVideoInfo;
    else if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo2))
        pLayout = &kVideoInfo2;
    // One length test covers both fields, since AvgTimePerFrame lies ahead of bmiHeader in either
    // layout: VIDEOINFOHEADER needs 48 + 40 = 88 bytes, VIDEOINFOHEADER2 72 + 40 = 112.
    if (pLayout == NULL || mt.pbFormat == NULL ||
        mt.cbFormat < pLayout->cbBmiHeader + sizeof(BITMAPINFOHEADER))
        return NULL;
    return pLayout;
}

}  // namespace

bool ReadVideoFormatBlock(const AM_MEDIA_TYPE& mt, VideoFormatBlock* pBlock) {
    const BlockLayout* pLayout = LayoutOf(mt);
    if (pLayout == NULL) return false;
    memcpy(&pBlock->rtAvgTimePerFrame, mt.pbFormat + pLayout->cbAvgTimePerFrame,
           sizeof(pBlock->rtAvgTimePerFrame));
    memcpy(&pBlock->bmiHeader, mt.pbFormat + pLayout->cbBmiHeader, sizeof(pBlock->bmiHeader));
    return true;
}

void WriteAvgTimePerFrame(AM_MEDIA_TYPE* pmt, REFERENCE_TIME rtAvgTimePerFrame) {
    const BlockLayout* pLayout = LayoutOf(*pmt);
    if (pLayout == NULL) return;
    // Overwrites eight bytes in place, so the block's size and address stay as they were.
    memcpy(pmt->pbFormat + pLayout->cbAvgTimePerFrame, &rtAvgTimePerFrame, sizeof(rtAvgTimePerFrame));
}
