// The one reader of the video format blocks (VIDEOINFOHEADER and
// VIDEOINFOHEADER2) that the grabber and the video decoder take from a media
// type. The block is read by copies, not by a cast: a type's format block
// carries no alignment promise.
#pragma once

#include <windows.h>
#include <dshow.h>

// A stream with no frame rate counts as 30 frames per second.
constexpr REFERENCE_TIME kDefaultAvgTimePerFrame = 333333;

// The fields that the module reads from either block.
struct VideoFormatBlock {
    REFERENCE_TIME rtAvgTimePerFrame = 0;  // as the block holds it; see FrameTime
    BITMAPINFOHEADER bmiHeader = {};
};

// Reads the block of a FORMAT_VideoInfo or FORMAT_VideoInfo2 type. False for
// any other format type, a missing block, or one too short to hold its
// BITMAPINFOHEADER; *pBlock is then left as it was.
bool ReadVideoFormatBlock(const AM_MEDIA_TYPE& mt, VideoFormatBlock* pBlock);

// Rewrites AvgTimePerFrame in the type's own block; does nothing when
// ReadVideoFormatBlock would fail.
void WriteAvgTimePerFrame(AM_MEDIA_TYPE* pmt, REFERENCE_TIME rtAvgTimePerFrame);

// The time of one frame: AvgTimePerFrame, or the default when the block holds
// none that is usable (zero or negative).
inline REFERENCE_TIME FrameTime(const VideoFormatBlock& block) {
    return block.rtAvgTimePerFrame > 0 ? block.rtAvgTimePerFrame : kDefaultAvgTimePerFrame;
}
