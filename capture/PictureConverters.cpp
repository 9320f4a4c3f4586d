// The grabber's table of picture converters, by FOURCC or RGB bit count, with
// the arguments the grabber passes to each.
#include "PictureConvert.h"

#include <limits.h>
#include <stdint.h>

namespace {

// Valid bytes of the sample, never more than its buffer.
size_t ValidLength(const PictureSample& s) {
    // The smaller of the two lengths wins, and a negative one becomes 0 here, because the cast to
    // size_t would turn it into a huge length.
    const LONG cb = s.cbValid < s.cbBuffer ? s.cbValid : s.cbBuffer;
    return cb > 0 ? static_cast<size_t>(cb) : 0;
}

void ConvertYV12(const BITMAPINFOHEADER& bmi, const PictureSample& s, const YV12Planes& planes) {
    // The sample's buffer size, not its valid length, bounds the copy: the
    // allocation is what may be read.
    CopyYV12(planes.pY, planes.cbPlanes, s.pData, s.cbBuffer, static_cast<LONG>(bmi.biSizeImage));
}

void ConvertYUY2(const BITMAPINFOHEADER& bmi, const PictureSample& s, const YV12Planes& planes) {
    const int w = bmi.biWidth;
    // The source stride passed below is 2 * w, two bytes a pixel, and must fit an int. A width
    // that fails the test leaves the planes unwritten, and the caller is not told.
    if (w <= 0 || w > INT_MAX / 2) return;
    YUY2ToYV12(s.pData, planes.pY, planes.nStrideY, planes.pU, planes.pV, planes.nStrideC, w, bmi.biHeight,
               2 * w, ValidLength(s));
}

void ConvertUYVY(const BITMAPINFOHEADER& bmi, const PictureSample& s, const YV12Planes& planes) {
    const int w = bmi.biWidth;
    if (w <= 0 || w > INT_MAX / 2) return;
    UYVYToYV12(s.pData, planes.pY, planes.nStrideY, planes.pU, planes.pV, planes.nStrideC, w, bmi.biHeight,
               2 * w, ValidLength(s));
}

// Unlike the 4:2:2 wrappers, this one passes no source stride and does not test the width; both
// are left to Y41PToYV12.
void ConvertY41P(const BITMAPINFOHEADER& bmi, const PictureSample& s, const YV12Planes& planes) {
    Y41PToYV12(bmi.biHeight, planes.pY, planes.nStrideY, planes.pU, planes.pV, s.pData, bmi.biWidth,
               ValidLength(s));
}

// The chroma stride goes in twice because RGB24ToYV12 takes separate strides for U and V, which
// are equal in these planes.
void ConvertRGB24(const BITMAPINFOHEADER& bmi, const PictureSample& s, const YV12Planes& planes) {
    RGB24ToYV12(&bmi, planes.pY, planes.pU, planes.pV, planes.nStrideY, planes.nStrideC, planes.nStrideC,
                s.pData, ValidLength(s));
}

void ConvertRGB32(const BITMAPINFOHEADER& bmi, const PictureSample& s, const YV12Planes& planes) {
    RGB32ToYV12(&bmi, planes.pY, planes.pU, planes.pV, planes.nStrideY, planes.nStrideC, planes.nStrideC,
                s.pData, ValidLength(s));
}

// The second field counts only in BI_RGB rows, where the compression value alone cannot tell 24
// from 32 bits; the 0 in the FOURCC rows is never compared.
const PictureConverter kConverters[] = {
    {kFourccYV12, 0, "YV12", ConvertYV12}, {kFourccYUY2, 0, "YUY2", ConvertYUY2},
    {kFourccUYVY, 0, "UYVY", ConvertUYVY}, {kFourccY41P, 0, "Y41P", ConvertY41P},
    {BI_RGB, 24, "RGB24", ConvertRGB24},   {BI_RGB, 32, "RGB32", ConvertRGB32},
};

// Widened before the negation, since the most negative LONG has no positive counterpart in 32
// bits.
int64_t Magnitude(LONG n) { return n < 0 ? -static_cast<int64_t>(n) : n; }

}  // namespace

// The result points into the static table, so it stays valid and is not to be freed. BI_RGB with
// 16 bits matches no row and gives nullptr.
const PictureConverter* FindPictureConverter(DWORD biCompression, WORD biBitCount) {
    for (const PictureConverter& c : kConverters) {
        if (c.dwCompression != biCompression) continue;
        if (biCompression == BI_RGB && c.wBitCount != biBitCount) continue;
        return &c;
    }
    return nullptr;
}

size_t YV12PlanesSize(LONG biWidth, LONG biHeight) {
    // The magnitude 2^31 would not fit the int fields of YV12Planes, so both functions turn this
    // value down.
    if (biWidth == INT32_MIN || biHeight == INT32_MIN) return 0;
    const int64_t w = Magnitude(biWidth), h = Magnitude(biHeight);
    // Chroma sides round up, so an odd last column or row keeps its sample: 5 x 3 takes 15 + 2 * 3
    // * 2 = 27 bytes.
    return static_cast<size_t>(w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2));
}

// Lays the planes over the caller's buffer, which must hold YV12PlanesSize bytes and outlive the
// result. Signs are dropped here; the converters get the signed height from the header.
YV12Planes MakeYV12Planes(BYTE* pPlanes, LONG biWidth, LONG biHeight) {
    YV12Planes planes;
    if (biWidth == INT32_MIN || biHeight == INT32_MIN) return planes;
    const int64_t w = Magnitude(biWidth), h = Magnitude(biHeight);
    planes.nWidth = static_cast<int>(w);
    planes.nHeight = static_cast<int>(h);
    planes.nStrideY = static_cast<int>(w);
    planes.nStrideC = static_cast<int>((w + 1) / 2);
    planes.pY = pPlanes;
    // V comes before U: for 5 x 3, V starts at byte 15 and U at 21.
    planes.pV = pPlanes + w * h;
    planes.pU = planes.pV + ((w + 1) / 2) * ((h + 1) / 2);
    planes.cbPlanes = YV12PlanesSize(biWidth, biHeight);
    return planes;
}
