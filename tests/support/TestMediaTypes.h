// Media types as the tests' filters and the grabber's fixtures offer them:
// an uncompressed picture format in either video format block, and PCM.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>

#include "MediaType.h"

// The defaults describe a 25 pictures a second stream, as 400000 units of 100 ns are 40 ms. The
// same bitmap header goes into either format block, so both variants describe an identical
// picture.
inline CMediaType MakeVideoType(const GUID& subtype, DWORD dwCompression, WORD wBitCount, LONG nWidth,
                                LONG nHeight, REFERENCE_TIME rtAvgTimePerFrame = 400000,
                                bool bVideoInfo2 = false) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    BITMAPINFOHEADER bmi = {};
    bmi.biSize = sizeof(bmi);
    bmi.biWidth = nWidth;
    bmi.biHeight = nHeight;
    bmi.biPlanes = 1;
    bmi.biBitCount = wBitCount;
    bmi.biCompression = dwCompression;
    // Each row is rounded up to whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 8
    // gives 12, and a 9-byte row takes 12. A negative height marks a top-down picture and counts
    // by its magnitude.
    bmi.biSizeImage =
        static_cast<DWORD>(((nWidth * wBitCount + 31) / 8 & ~3) * (nHeight < 0 ? -nHeight : nHeight));
    if (bVideoInfo2) {
        VIDEOINFOHEADER2 vih = {};
        vih.AvgTimePerFrame = rtAvgTimePerFrame;
        vih.bmiHeader = bmi;
        mt.SetFormatType(&FORMAT_VideoInfo2);
        mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
    } else {
        VIDEOINFOHEADER vih = {};
        vih.AvgTimePerFrame = rtAvgTimePerFrame;
        vih.bmiHeader = bmi;
        mt.SetFormatType(&FORMAT_VideoInfo);
        mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
    }
    return mt;
}

inline CMediaType MakeAudioType(const GUID& subtype, DWORD nSamplesPerSec, WORD nChannels,
                                WORD wBitsPerSample) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx = {};
    // The tag is the same whatever subtype the caller passes.
    wfx.wFormatTag = 1;
    wfx.nChannels = nChannels;
    wfx.nSamplesPerSec = nSamplesPerSec;
    wfx.wBitsPerSample = wBitsPerSample;
    // Derived from the arguments so that the fields agree: 2 channels of 16 bits give 4 bytes a
    // frame, and at 48000 Hz 192000 bytes a second.
    wfx.nBlockAlign = static_cast<WORD>(nChannels * wBitsPerSample / 8);
    wfx.nAvgBytesPerSec = nSamplesPerSec * wfx.nBlockAlign;
    mt.SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof(wfx));
    return mt;
}
