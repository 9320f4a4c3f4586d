// Video format blocks: VIDEOINFOHEADER (FORMAT_VideoInfo) and VIDEOINFO, with
// the DIB size helpers.
#pragma once

#include <strmif.h>

#include <stddef.h>

#define iPALETTE_COLORS 256
#define iEGA_COLORS 16
#define iMASK_COLORS 3
#define iTRUECOLOR 16
#define iRED 0
#define iGREEN 1
#define iBLUE 2
#define iPALETTE 8
#define iMAXBITS 8

// The fields match the start of VIDEOINFO, which is why HEADER can cast a pointer to either.
typedef struct tagVIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;

typedef struct tagTRUECOLORINFO {
    DWORD dwBitMasks[iMASK_COLORS];
    RGBQUAD bmiColors[iPALETTE_COLORS];
} TRUECOLORINFO;

typedef struct tagVIDEOINFO {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
    // Palette and colour masks share the space right after the header; TrueColorInfo is for
    // formats with masks followed by a palette.
    union {
        RGBQUAD bmiColors[iPALETTE_COLORS];
        DWORD dwBitMasks[iMASK_COLORS];
        TRUECOLORINFO TrueColorInfo;
    };
} VIDEOINFO;

// Rounds a row up to whole 32-bit words: 101 pixels of 24 bits are 2424 bits, rounded to 2432, so
// 304 bytes.
#define WIDTHBYTES(bits) ((DWORD)(((bits) + 31) & (~31)) / 8)
#define DIBWIDTHBYTES(bi) (DWORD) WIDTHBYTES((DWORD)(bi).biWidth*(DWORD)(bi).biBitCount)
#define _DIBSIZE(bi) (DIBWIDTHBYTES(bi) * (DWORD)(bi).biHeight)
// A top-down image has a negative height, which wraps as a DWORD; the factor -1 wraps it back.
// Height -2 with 304-byte rows gives 608.
#define DIBSIZE(bi) ((bi).biHeight < 0 ? (-1) * (_DIBSIZE(bi)) : _DIBSIZE(bi))

#define HEADER(pVideoInfo) (&(((VIDEOINFOHEADER*)(pVideoInfo))->bmiHeader))
// Steps by biSize, not by the structure's size, so it follows a longer header.
#define BITMASKS(pVideoInfo) ((DWORD*)((BYTE*)HEADER(pVideoInfo) + HEADER(pVideoInfo)->biSize))
#define COLORS(pVideoInfo) ((RGBQUAD*)(((VIDEOINFO*)(pVideoInfo))->bmiColors))
#define TRUECOLOR(pVideoInfo) \
    ((TRUECOLORINFO*)(((BYTE*)&((pVideoInfo)->bmiHeader)) + (pVideoInfo)->bmiHeader.biSize))
#define PALETTISED(pVideoInfo) (HEADER(pVideoInfo)->biBitCount <= iPALETTE)
// 8 bits give 256 entries and 4 bits give 16; use it only where PALETTISED holds.
#define PALETTE_ENTRIES(pVideoInfo) ((DWORD)1 << HEADER(pVideoInfo)->biBitCount)
