// The picture converters and field processing over random formats, shapes
// (tiny, odd, very wide, tall, top-down, empty) and short samples. The
// sample and the planes are heap blocks of exactly their size, so a read or
// write outside them is caught by AddressSanitizer; every kernel set this CPU
// runs must give the reference kernels' bytes; the converted picture then
// goes through a field mode.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "ConvertKernels.h"
#include "FieldProcess.h"
#include "PictureConvert.h"

namespace {

// A heap block of exactly n bytes, never a null address (new of 0 bytes
// gives one that may not be read), as the grabber's blocks never are.
struct Block {
    explicit Block(size_t n, BYTE fill = 0) : cb(n), p(new BYTE[n]) { std::fill(p.get(), p.get() + n, fill); }
    bool operator!=(const Block& other) const { return !std::equal(p.get(), p.get() + cb, other.p.get()); }
    size_t cb;
    std::unique_ptr<BYTE[]> p;
};

// Reads the input from the front; zeros once it is used up.
class InputReader {
  public:
    InputReader(const uint8_t* data, size_t size) : m_pData(data), m_cbLeft(size) {}
    uint32_t Next(int nBytes) {
        uint32_t n = 0;
        for (int i = 0; i < nBytes; ++i) {
            n = (n << 8) | (m_cbLeft ? *m_pData : 0);
            if (m_cbLeft) ++m_pData, --m_cbLeft;
        }
        return n;
    }
    int32_t Between(int32_t nLow, int32_t nHigh) {
        return nLow + (int32_t)(Next(4) % (uint32_t)((int64_t)nHigh - nLow + 1));
    }
    const uint8_t* Rest() const { return m_pData; }
    size_t RestSize() const { return m_cbLeft; }

  private:
    const uint8_t* m_pData;
    size_t m_cbLeft;
};

// The connected formats tried: every one the grabber converts, and one it
// has no converter for (the planes must stay as they are).
struct SourceFormat {
    DWORD dwCompression;
    WORD wBitCount;
    int nBitsPerPixel;  // for the sample's full size
};
const SourceFormat kSourceFormats[] = {
    {kFourccYV12, 12, 12}, {kFourccYUY2, 16, 16}, {kFourccUYVY, 16, 16}, {kFourccY41P, 12, 12},
    {BI_RGB, 24, 24},      {BI_RGB, 32, 32},      {BI_RGB, 16, 16},
};

// One picture shape: its class picks the sizes' ranges.
void PickShape(InputReader& in, LONG* pWidth, LONG* pHeight) {
    switch (in.Next(1) % 5) {
        case 0:  // tiny
            *pWidth = in.Between(0, 9), *pHeight = in.Between(0, 9);
            break;
        case 1:  // odd and small
            *pWidth = in.Between(1, 400) | 1, *pHeight = in.Between(1, 64) | 1;
            break;
        case 2:  // very wide
            *pWidth = in.Between(1000, 8200), *pHeight = in.Between(1, 4);
            break;
        case 3:  // tall and narrow
            *pWidth = in.Between(1, 5), *pHeight = in.Between(100, 1500);
            break;
        default:
            *pWidth = in.Between(1, 200), *pHeight = in.Between(1, 200);
            break;
    }
    const uint32_t nSigns = in.Next(1);
    if (nSigns & 1) *pHeight = -*pHeight;  // a top-down bitmap, or a height that converts nothing
    if ((nSigns & 0x1E) == 0x1E) *pWidth = -*pWidth;
}

// The kernel-level converter of each format over a given kernel set, as the
// public converter calls it.
void ConvertWithKernels(const ConvertKernels& k, const SourceFormat& f, const BITMAPINFOHEADER& bmi,
                        const BYTE* pSrc, size_t cbValid, const YV12Planes& p) {
    const int w = bmi.biWidth;
    if (f.dwCompression == kFourccYUY2 || f.dwCompression == kFourccUYVY) {
        if (w > 0)
            ConvertPacked422(k, f.dwCompression == kFourccUYVY, pSrc, p.pY, p.nStrideY, p.pU, p.pV,
                             p.nStrideC, w, bmi.biHeight, 2 * w, cbValid);
    } else if (f.dwCompression == kFourccY41P) {
        ConvertY41P(k, bmi.biHeight, p.pY, p.nStrideY, p.pU, p.pV, pSrc, w, cbValid);
    } else if (f.dwCompression == BI_RGB && (f.wBitCount == 24 || f.wBitCount == 32)) {
        ConvertRgb(k, f.wBitCount / 8, &bmi, p.pY, p.pU, p.pV, p.nStrideY, p.nStrideC, p.nStrideC, pSrc,
                   cbValid);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    const SourceFormat& f = kSourceFormats[in.Next(1) % (sizeof(kSourceFormats) / sizeof(kSourceFormats[0]))];
    BITMAPINFOHEADER bmi{};
    bmi.biSize = sizeof(bmi);
    PickShape(in, &bmi.biWidth, &bmi.biHeight);
    bmi.biCompression = f.dwCompression;
    bmi.biBitCount = f.wBitCount;
    bmi.biPlanes = 1;

    // The sample: its full size give or take, or a short one; its valid
    // length at most its buffer.
    const int64_t w = bmi.biWidth < 0 ? -(int64_t)bmi.biWidth : bmi.biWidth;
    const int64_t h = bmi.biHeight < 0 ? -(int64_t)bmi.biHeight : bmi.biHeight;
    const int64_t cbFull = ((w * f.nBitsPerPixel + 31) / 32) * 4 * h;
    const uint32_t nSampleShape = in.Next(1);
    int64_t cbBuffer = cbFull;
    if (nSampleShape & 1) cbBuffer = in.Between(0, (int32_t)cbFull + 64);
    int64_t cbValid = (nSampleShape & 2) ? in.Between(0, (int32_t)cbBuffer) : cbBuffer;
    bmi.biSizeImage = (nSampleShape & 4) ? (DWORD)in.Next(3) : (DWORD)cbFull;
    const int nFieldMode = in.Between(-1, 5);

    Block source((size_t)cbBuffer);
    for (size_t i = 0; i < source.cb; ++i)
        source.p[i] = in.RestSize() ? in.Rest()[i % in.RestSize()] : (BYTE)(i * 7);

    // The planes as the grabber lays them out, sentinel-filled.
    const size_t cbPlanes = YV12PlanesSize(bmi.biWidth, bmi.biHeight);
    Block planesBlock(cbPlanes, 0xA5);
    const YV12Planes planes = MakeYV12Planes(planesBlock.p.get(), bmi.biWidth, bmi.biHeight);
    const PictureSample sample{source.p.get(), (LONG)cbValid, (LONG)cbBuffer};
    const PictureFormat* pFormat = FindPictureFormat(bmi.biCompression, bmi.biBitCount);
    if (pFormat) {
        pFormat->pfnConvert(*pFormat, bmi, sample, planes);
    }

    // Every kernel set against the reference, on the same sentinel planes.
    Block reference(cbPlanes, 0xA5);
    ConvertWithKernels(ReferenceKernels(), f, bmi, source.p.get(), (size_t)cbValid,
                       MakeYV12Planes(reference.p.get(), bmi.biWidth, bmi.biHeight));
    for (const ConvertKernels* const* ppKernels = AvailableKernels(); *ppKernels; ++ppKernels) {
        Block other(cbPlanes, 0xA5);
        ConvertWithKernels(**ppKernels, f, bmi, source.p.get(), (size_t)cbValid,
                           MakeYV12Planes(other.p.get(), bmi.biWidth, bmi.biHeight));
        if (other != reference) {
            fprintf(stderr, "fuzz: the %s kernels differ from the reference for %ldx%ld\n",
                    (*ppKernels)->pszName, (long)bmi.biWidth, (long)bmi.biHeight);
            abort();
        }
    }

    // Field processing over the converted picture, as the grabber's record
    // describes it.
    CapturedFrame frame{};
    frame.nKind = POMREL_FRAME_PICTURE;
    frame.pY = planes.pY;
    frame.pU = planes.pU;
    frame.pV = planes.pV;
    frame.nWidth = planes.nWidth;
    frame.nHeight = planes.nHeight;
    frame.nStrideY = planes.nStrideY;
    frame.nStrideU = planes.nStrideC;
    frame.nStrideV = planes.nStrideC;
    ProcessFields(&frame, nFieldMode);
    return 0;
}
