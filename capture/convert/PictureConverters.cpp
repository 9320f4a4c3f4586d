// The grabber's table of picture formats: the subtypes it accepts, and the
// converter for each connected format by FOURCC or RGB bit count, with the
// arguments the grabber passes to each.
#include "PictureConvert.h"

#include <limits.h>
#include <stdint.h>

namespace {

// Valid bytes of the sample, never more than its buffer.
size_t ValidLength(const PictureSample& s) {
    const LONG cb = s.cbValid < s.cbBuffer ? s.cbValid : s.cbBuffer;
    return cb > 0 ? static_cast<size_t>(cb) : 0;
}

void ConvertYV12(const PictureFormat&, const BITMAPINFOHEADER& bmi, const PictureSample& s,
                 const YV12Planes& planes) {
    // The sample's buffer size, not its valid length, bounds the copy: the
    // allocation is what may be read.
    CopyYV12(planes.pY, planes.cbPlanes, s.pData, s.cbBuffer, static_cast<LONG>(bmi.biSizeImage));
}

// Bytes in one packed source row of w pixels; 0 when w is not positive or the
// row would not fit an int.
// A row holds whole groups: an odd-width YUY2 row ends with a complete pair,
// as every writer of the format stores it (ffmpeg's AVI files included).
int PackedRowBytes(const PictureFormat& f, int w) {
    if (w <= 0) return 0;
    const int64_t cb = (static_cast<int64_t>(w) + f.nBlockPixels - 1) / f.nBlockPixels * f.nBlockBytes;
    return cb <= INT_MAX ? static_cast<int>(cb) : 0;
}

// YUY2 and UYVY differ only in their picture-level function.
template <void (*pfnPacked)(const BYTE*, BYTE*, int, BYTE*, BYTE*, int, int, int, int, size_t)>
void ConvertPacked422(const PictureFormat& f, const BITMAPINFOHEADER& bmi, const PictureSample& s,
                      const YV12Planes& planes) {
    const int nSrcStride = PackedRowBytes(f, bmi.biWidth);
    if (nSrcStride == 0) return;
    pfnPacked(s.pData, planes.pY, planes.nStrideY, planes.pU, planes.pV, planes.nStrideC, bmi.biWidth,
              bmi.biHeight, nSrcStride, ValidLength(s));
}

void ConvertY41P(const PictureFormat&, const BITMAPINFOHEADER& bmi, const PictureSample& s,
                 const YV12Planes& planes) {
    Y41PToYV12(bmi.biHeight, planes.pY, planes.nStrideY, planes.pU, planes.pV, s.pData, bmi.biWidth,
               ValidLength(s));
}

void ConvertRGB24(const PictureFormat&, const BITMAPINFOHEADER& bmi, const PictureSample& s,
                  const YV12Planes& planes) {
    RGB24ToYV12(&bmi, planes.pY, planes.pU, planes.pV, planes.nStrideY, planes.nStrideC, planes.nStrideC,
                s.pData, ValidLength(s));
}

void ConvertRGB32(const PictureFormat&, const BITMAPINFOHEADER& bmi, const PictureSample& s,
                  const YV12Planes& planes) {
    RGB32ToYV12(&bmi, planes.pY, planes.pU, planes.pV, planes.nStrideY, planes.nStrideC, planes.nStrideC,
                s.pData, ValidLength(s));
}

// clang-format off
const PictureFormat kPictureFormats[] = {
    // name     subtype               default  biCompression  bits  block px, bytes  converter
    {"YV12",   &MEDIASUBTYPE_YV12,   true,    kFourccYV12,   0,    1, 1,   ConvertYV12},
    {"YUY2",   &MEDIASUBTYPE_YUY2,   true,    kFourccYUY2,   0,    2, 4,   ConvertPacked422<YUY2ToYV12>},
    {"UYVY",   &MEDIASUBTYPE_UYVY,   true,    kFourccUYVY,   0,    2, 4,   ConvertPacked422<UYVYToYV12>},
    {"Y41P",   &MEDIASUBTYPE_Y41P,   false,   kFourccY41P,   0,    8, 12,  ConvertY41P},
    {"RGB24",  &MEDIASUBTYPE_RGB24,  true,    BI_RGB,        24,   1, 3,   ConvertRGB24},
    {"RGB32",  &MEDIASUBTYPE_RGB32,  true,    BI_RGB,        32,   1, 4,   ConvertRGB32},
    // The alpha byte is ignored: the same pixels as RGB32.
    {"ARGB32", &MEDIASUBTYPE_ARGB32, true,    BI_RGB,        32,   1, 4,   ConvertRGB32},
};
// clang-format on

int64_t Magnitude(LONG n) { return n < 0 ? -static_cast<int64_t>(n) : n; }

}  // namespace

const PictureFormat* FindPictureFormat(DWORD biCompression, WORD biBitCount) {
    for (const PictureFormat& f : kPictureFormats) {
        if (f.dwCompression != biCompression) continue;
        if (biCompression == BI_RGB && f.wBitCount != biBitCount) continue;
        return &f;  // RGB32 comes before ARGB32, which shares its converter
    }
    return nullptr;
}

const PictureFormat* FindPictureFormatBySubtype(const GUID& subtype) {
    for (const PictureFormat& f : kPictureFormats)
        if (IsEqualGUID(*f.pSubtype, subtype)) return &f;
    return nullptr;
}

size_t YV12PlanesSize(LONG biWidth, LONG biHeight) {
    if (biWidth == INT32_MIN || biHeight == INT32_MIN) return 0;
    const int64_t w = Magnitude(biWidth), h = Magnitude(biHeight);
    return static_cast<size_t>(w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2));
}

YV12Planes MakeYV12Planes(BYTE* pPlanes, LONG biWidth, LONG biHeight) {
    YV12Planes planes;
    if (biWidth == INT32_MIN || biHeight == INT32_MIN) return planes;
    const int64_t w = Magnitude(biWidth), h = Magnitude(biHeight);
    planes.nWidth = static_cast<int>(w);
    planes.nHeight = static_cast<int>(h);
    planes.nStrideY = static_cast<int>(w);
    planes.nStrideC = static_cast<int>((w + 1) / 2);
    planes.pY = pPlanes;
    planes.pV = pPlanes + w * h;
    planes.pU = planes.pV + ((w + 1) / 2) * ((h + 1) / 2);
    planes.cbPlanes = YV12PlanesSize(biWidth, biHeight);
    return planes;
}
