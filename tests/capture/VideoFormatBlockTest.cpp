// The reader of the two video format blocks, over types built the way the
// kit builds them.
#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>

#include <gtest/gtest.h>

#include "MediaType.h"
#include "VideoFormatBlock.h"

namespace {

// Fields not set here stay zero, bit count and image size included. The height keeps its sign, so
// a caller can pass a negative one.
BITMAPINFOHEADER MakeHeader(LONG nWidth, LONG nHeight) {
    BITMAPINFOHEADER bmi = {};
    bmi.biSize = sizeof(bmi);
    bmi.biWidth = nWidth;
    bmi.biHeight = nHeight;
    bmi.biCompression = 0x32595559;
    return bmi;
}

// cbCut drops bytes from the end of the block. bmiHeader is the last member of both structures, so
// a cut of 1 truncates only that header and leaves the frame time whole.
CMediaType MakeType(const GUID& formattype, REFERENCE_TIME rtAvg, const BITMAPINFOHEADER& bmi,
                    ULONG cbCut = 0) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetFormatType(&formattype);
    // Every GUID other than FORMAT_VideoInfo2 gets the VIDEOINFOHEADER layout.
    if (IsEqualGUID(formattype, FORMAT_VideoInfo2)) {
        VIDEOINFOHEADER2 vih = {};
        vih.AvgTimePerFrame = rtAvg;
        vih.bmiHeader = bmi;
        mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih) - cbCut);
    } else {
        VIDEOINFOHEADER vih = {};
        vih.AvgTimePerFrame = rtAvg;
        vih.bmiHeader = bmi;
        mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih) - cbCut);
    }
    return mt;
}

TEST(VideoFormatBlock, ReadsBothBlocksByTheirFields) {
    for (const GUID* pFormat : {&FORMAT_VideoInfo, &FORMAT_VideoInfo2}) {
        // 400000 units of 100 ns are 40 ms, or 25 frames a second; the negative height must come
        // back with its sign.
        const CMediaType mt = MakeType(*pFormat, 400000, MakeHeader(320, -240));
        VideoFormatBlock block;
        ASSERT_TRUE(ReadVideoFormatBlock(mt, &block));
        EXPECT_EQ(block.rtAvgTimePerFrame, 400000);
        EXPECT_EQ(block.bmiHeader.biWidth, 320);
        EXPECT_EQ(block.bmiHeader.biHeight, -240);
        EXPECT_EQ(block.bmiHeader.biCompression, 0x32595559u);
    }
}

TEST(VideoFormatBlock, RefusesOtherFormatsMissingAndShortBlocks) {
    VideoFormatBlock block;
    // Differs from the 1 carried by the accepted blocks below, so the last check shows that a
    // successful read replaced it.
    block.rtAvgTimePerFrame = 7;
    CMediaType wave;
    wave.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx = {};
    wave.SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof(wfx));
    EXPECT_FALSE(ReadVideoFormatBlock(wave, &block));

    // The format type is an accepted one but no block is attached, so the type alone must not be
    // enough.
    CMediaType none;
    none.SetFormatType(&FORMAT_VideoInfo);
    EXPECT_FALSE(ReadVideoFormatBlock(none, &block));

    // One byte short of the header is no block; a whole header without the
    // colour table is.
    for (const GUID* pFormat : {&FORMAT_VideoInfo, &FORMAT_VideoInfo2}) {
        // With one byte cut, the blocks are 87 of 88 bytes and 111 of 112.
        EXPECT_FALSE(ReadVideoFormatBlock(MakeType(*pFormat, 1, MakeHeader(8, 8), 1), &block));
        EXPECT_TRUE(ReadVideoFormatBlock(MakeType(*pFormat, 1, MakeHeader(8, 8)), &block));
    }
    EXPECT_EQ(block.rtAvgTimePerFrame, 1);
}

TEST(VideoFormatBlock, WritesTheFrameTimeInPlaceAndDefaultsAnUnusableOne) {
    for (const GUID* pFormat : {&FORMAT_VideoInfo, &FORMAT_VideoInfo2}) {
        // A frame time of zero is read successfully; the default comes from FrameTime, not from
        // the reader.
        CMediaType mt = MakeType(*pFormat, 0, MakeHeader(16, 16));
        VideoFormatBlock block;
        ASSERT_TRUE(ReadVideoFormatBlock(mt, &block));
        EXPECT_EQ(FrameTime(block), kDefaultAvgTimePerFrame);
        WriteAvgTimePerFrame(&mt, 417083);
        // Read again, because block still holds the values from before the write.
        ASSERT_TRUE(ReadVideoFormatBlock(mt, &block));
        EXPECT_EQ(block.rtAvgTimePerFrame, 417083);
        EXPECT_EQ(FrameTime(block), 417083);
        EXPECT_EQ(block.bmiHeader.biWidth, 16) << "the header is left alone";
    }
    VideoFormatBlock negative;
    negative.rtAvgTimePerFrame = -5;
    // The literal also pins the default's value: 33.3333 ms, about 30 frames a second.
    EXPECT_EQ(FrameTime(negative), 333333);
}

}  // namespace
