// Picture converters: every uncompressed picture the grabber accepts becomes
// planar YV12 in the grabber's own block (Y plane, then V, then U).
//
// All converters share these rules:
//  - Nothing is read past cbSrc, the sample's valid length. A short sample
//    converts only the complete rows it holds; the other rows of the planes
//    keep what they held.
//  - Nothing is written outside the planes given by the dimensions and strides.
//  - Non-positive widths or heights (other than the top-down RGB case below)
//    convert nothing.
//  - Row r of the Y plane starts at r * Y stride; chroma row k at k * chroma
//    stride; the grabber passes strides w and (w + 1) / 2.
//
// The kernels behind these functions are picked once per process for the CPU
// (see ConvertKernels.h); every kernel set gives the same bytes.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <stddef.h>

#include "pomrel.h"

// FOURCCs of biCompression.
constexpr DWORD kFourccYV12 = POMREL_FOURCC_YV12;
constexpr DWORD kFourccYUY2 = 0x32595559;
constexpr DWORD kFourccUYVY = 0x59565955;
constexpr DWORD kFourccY41P = 0x50313459;

// Packed 4:2:2, one group of two pixels in four bytes: Y0 U Y1 V (YUY2) or
// U Y0 V Y1 (UYVY). Row i of the source starts at i * nSrcStride and holds 2w
// bytes, or whole pairs for an odd width where the rows are that far apart
// (4 x ((w + 1) / 2) bytes, as files store them). Chroma comes from the even
// rows only (odd rows' chroma is dropped), so an odd height still gives
// (h + 1) / 2 chroma rows.
// Odd width: the last, unpaired pixel's luma is copied and its U is the U that
// follows its luma in the row; its V is its own pair's where the row holds the
// pair whole, else it takes the V of the pair before it (a 1-pixel-wide picture
// of 2-byte rows has none and leaves V as it was).
// A row counts as held by the sample when all its bytes are within cbSrc.
void YUY2ToYV12(const BYTE* pSrc, BYTE* pY, int nStrideY, BYTE* pU, BYTE* pV, int nStrideC, int nWidth,
                int nHeight, int nSrcStride, size_t cbSrc);
void UYVYToYV12(const BYTE* pSrc, BYTE* pY, int nStrideY, BYTE* pU, BYTE* pV, int nStrideC, int nWidth,
                int nHeight, int nSrcStride, size_t cbSrc);

// Y41P, 4:1:1, one group of eight pixels in twelve bytes:
// U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7. Source rows are 3w / 2 bytes apart.
// Chroma is kept at full vertical resolution: each source row's U samples
// (U0, U4 of every group) are written one after another, and the chroma of
// successive source rows (w + 3) / 4 bytes apart (w / 4 for widths that are a
// multiple of 4), filling the start of each chroma plane. The chroma planes
// are taken to hold ((w + 1) / 2) * ((h + 1) / 2) bytes, the YV12 size; a
// row whose chroma would not fit there whole gets luma only.
// Widths not a multiple of 8: the last, partial group is read only up to the
// row's 3w / 2 bytes; a pixel whose luma byte (or a chroma sample whose byte)
// lies past the row keeps what it held.
// A row counts as held by the sample when all its 3w / 2 bytes are within cbSrc.
void Y41PToYV12(int nHeight, BYTE* pY, int nStrideY, BYTE* pU, BYTE* pV, const BYTE* pSrc, int nWidth,
                size_t cbSrc);

// YV12 straight copy: min(cbSampleBuffer, cbSizeImage) bytes, compared as
// signed 32-bit values (a non-positive result copies nothing), and never more
// than cbPlanes, the size of the three planes at pDst. cbSampleBuffer is the
// sample's allocated size, so the read stays inside the sample's buffer.
// Returns the number of bytes copied.
size_t CopyYV12(BYTE* pDst, size_t cbPlanes, const BYTE* pSrc, LONG cbSampleBuffer, LONG cbSizeImage);

// Uncompressed RGB (bytes B, G, R per pixel; RGB32 has a fourth byte that is
// ignored) to YV12 with BT.601 studio-range coefficients in 1/16384 units,
// chroma averaged over each 2x2 block. Only biWidth and biHeight are read from
// the header. Source rows are ((w * bits + 31) / 8) & ~3 bytes apart.
// A positive biHeight is a bottom-up bitmap: picture row r (0 the top) lies at
// source offset (h - 1 - r) * stride. A negative biHeight is a top-down bitmap
// of |biHeight| rows: picture row r lies at r * stride, so the picture comes
// out upright in both cases; the planes must hold |biHeight| rows.
// A short sample: each pair of picture rows is converted only when the sample
// holds both rows (and the last row of an odd height when it holds it); for a
// bottom-up bitmap the rows it holds are the lowest ones of the picture.
// A source row counts as held when its w * bytes-per-pixel bytes are within cbSrc.
void RGB24ToYV12(const BITMAPINFOHEADER* pbmi, BYTE* pY, BYTE* pU, BYTE* pV, int nStrideY, int nStrideU,
                 int nStrideV, const BYTE* pSrc, size_t cbSrc);
void RGB32ToYV12(const BITMAPINFOHEADER* pbmi, BYTE* pY, BYTE* pU, BYTE* pV, int nStrideY, int nStrideU,
                 int nStrideV, const BYTE* pSrc, size_t cbSrc);

// The grabber's planes for a picture of |biWidth| x |biHeight|: Y, then V,
// then U, each chroma plane (h + 1) / 2 rows of (w + 1) / 2 bytes.
struct YV12Planes {
    BYTE* pY = nullptr;
    BYTE* pU = nullptr;
    BYTE* pV = nullptr;
    int nWidth = 0;    // |biWidth|
    int nHeight = 0;   // |biHeight|
    int nStrideY = 0;  // nWidth
    int nStrideC = 0;  // (nWidth + 1) / 2
    size_t cbPlanes = 0;
};

// Lays the planes out from pPlanes (the byte after the block's header). A
// width or height of INT_MIN (no magnitude) gives empty planes.
YV12Planes MakeYV12Planes(BYTE* pPlanes, LONG biWidth, LONG biHeight);

// w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2) for |biWidth|, |biHeight|; 0 for INT_MIN.
size_t YV12PlanesSize(LONG biWidth, LONG biHeight);

// 8-bit 4:2:0 planes of nWidth x nHeight (chroma (w + 1) / 2 x (h + 1) / 2),
// each row nStride* bytes after the one above it (a stride may be negative),
// into the planes: the rows and columns that both pictures have. For a
// picture of the planes' size this gives what CopyYV12 gives from a tight YV12
// buffer of the same picture.
void CopyPlanesToYV12(const BYTE* pY, int nStrideY, const BYTE* pU, int nStrideU, const BYTE* pV,
                      int nStrideV, int nWidth, int nHeight, const YV12Planes& planes);

// One sample as the grabber sees it.
struct PictureSample {
    const BYTE* pData = nullptr;
    LONG cbValid = 0;   // IMediaSample::GetActualDataLength
    LONG cbBuffer = 0;  // IMediaSample::GetSize
};

// Converts one sample described by the connected format into the planes.
struct PictureFormat;
typedef void (*PFN_ConvertPicture)(const PictureFormat& format, const BITMAPINFOHEADER& bmi,
                                   const PictureSample& sample, const YV12Planes& planes);

// One uncompressed picture format that the grabber takes: the subtype that
// carries it, how the connected BITMAPINFOHEADER names it, and its converter.
// One table of these answers both which types the grabber accepts and which
// converter a connected format gets.
struct PictureFormat {
    const char* pszName;
    const GUID* pSubtype;
    bool bDefaultAccepted;  // in the list accepted while no subtype is required
    DWORD dwCompression;    // biCompression: a FOURCC, or BI_RGB
    WORD wBitCount;         // for BI_RGB: the bit count; 0 for FOURCCs (any)
    // The smallest whole unit of a source row: nBlockBytes bytes carry
    // nBlockPixels pixels (a packed group, or one RGB pixel; for the planar
    // YV12 the luma of one pixel).
    int nBlockPixels;
    int nBlockBytes;
    PFN_ConvertPicture pfnConvert;
};

// The format for a connected format, or NULL when the format has none (any
// other FOURCC, RGB of another bit count): the planes are then left as they are.
const PictureFormat* FindPictureFormat(DWORD biCompression, WORD biBitCount);

// The format that a media subtype carries, or NULL.
const PictureFormat* FindPictureFormatBySubtype(const GUID& subtype);
