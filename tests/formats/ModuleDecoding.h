// The decoders as a host drives them, through pomrel.so's tables, and the
// checks of what they give against ffmpeg's decode of the same file.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "FfmpegReference.h"
#include "pomrel.h"

namespace pomrel_formats {

const VideoDecoderTable* VideoTable(void* p);
const AudioDecoderVtbl* AudioTable(void* p);

// A captured picture in yuv420p order: Y, then U, then V, each at its width.
std::string PictureOf(const CapturedFrame* pFrame);

struct DeliveredPicture {
    std::string picture;
    int64_t rtStart = 0;
    int nWidth = 0;
    int nHeight = 0;
};

// Every picture from the open decoder: the one that Open primed, then one
// per SkipFrames(1) until it advances no more (at most nLimit).
std::vector<DeliveredPicture> WalkPictures(VideoDecoder* pDecoder, size_t nLimit = 5000);

// The picture a decoder delivers matches ffmpeg's picture for the position
// that its record states (within half a frame): SUCCESS, or what differs.
::testing::AssertionResult PictureMatchesItsPosition(const VideoReference& ref,
                                                     const DeliveredPicture& picture);

// The whole walk against ffmpeg's decode: the sizes agree; every picture is one
// of ffmpeg's, at the position its record states; they come in order (the
// first step may show the primed picture again), and none is left out.
void ExpectWalkMatches(const VideoReference& ref, const std::vector<DeliveredPicture>& walk);

// All PCM from the open decoder until GetFrame gives NULL (at most cbLimit).
std::string ReadAllPcm(AudioDecoder* pDecoder, size_t cbLimit = 64u << 20);

// The PCM and its format against ffmpeg's decode, sample by sample.
void ExpectPcmMatches(AudioDecoder* pDecoder, const std::string& path);

}  // namespace pomrel_formats
