// The pictures of a file in the order the video decoder delivers them, as the
// commands that write pictures out (video, framemd5) walk them.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <functional>

#include "Commands.h"
#include "pomrel.h"

// A captured picture as the host writes it: upright, both sizes positive.
// The record keeps the connected format's signed height, negative for a
// top-down RGB source, whose planes the grabber has already turned upright.
struct PictureView {
    int nWidth = 0;
    int nHeight = 0;
    const uint8_t* pY = NULL;
    const uint8_t* pU = NULL;  // Cb
    const uint8_t* pV = NULL;  // Cr
    int nStrideY = 0;
    int nStrideU = 0;
    int nStrideV = 0;
    int64_t rtStart = 0;  // 100 ns units
    int64_t rtDuration = 0;

    int ChromaWidth() const { return (nWidth + 1) / 2; }
    int ChromaHeight() const { return (nHeight + 1) / 2; }
};

// The picture that pFrame holds; false when it holds none.
bool ViewPicture(const CapturedFrame* pFrame, PictureView* pView);

// What the walk's callback answers for each picture.
enum class WalkStep {
    kNext,  // go on with the next picture
    kStop,  // not taken, and the output is complete: end without error
    kFail,  // the output failed (the callback has said why on stderr)
};

typedef std::function<WalkStep(const PictureView& picture, const VideoMediaFormat& format)> PictureCallback;

// Loads the module, opens pszFile's video, sets --field-mode, seeks to
// --start or --frame (or to 0) and hands each picture to fnPicture until
// --frames are done, the stream ends or the callback stops. Shows a progress
// bar labelled pszLabel. Returns kExitOk, or the failure's exit code after one
// line on stderr (no picture at all: "FILE delivered no picture").
int WalkPictures(LPCWSTR pszModule, LPCWSTR pszFile, const VideoOptions& options, const char* pszLabel,
                 const PictureCallback& fnPicture);
