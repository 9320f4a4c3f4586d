// Row kernels behind the picture converters, one table per instruction set.
// The picture-level code (PackedYuvConvert.cpp, RgbConvert.cpp) handles the
// shapes: short samples, odd widths and heights, partial groups; a kernel only
// ever sees complete units of a row, all of whose bytes it may read.
// The plain C++ table is the reference; SIMD tables must give the same bytes.
// Each SIMD table starts from the one below it (AVX2 from SSSE3 from SSE2) and
// replaces the kernels that its instruction set does better.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

struct ConvertKernels {
    const char* pszName;
    // nPairs two-pixel groups of packed 4:2:2: luma to pY; when pU is not NULL
    // also one U and one V per group to pU, pV.
    void (*pfnYuy2Row)(const BYTE* pSrc, BYTE* pY, BYTE* pU, BYTE* pV, int nPairs);
    void (*pfnUyvyRow)(const BYTE* pSrc, BYTE* pY, BYTE* pU, BYTE* pV, int nPairs);
    // nGroups complete 12-byte Y41P groups: 8 luma each to pY; when pU is not
    // NULL also two U and two V each to pU, pV.
    void (*pfnY41pRow)(const BYTE* pSrc, BYTE* pY, BYTE* pU, BYTE* pV, int nGroups);
    // nPairs column pairs of two picture rows (pTop above pBottom): four Y,
    // and one U and one V (the 2x2 averages).
    void (*pfnRgb24RowPair)(const BYTE* pTop, const BYTE* pBottom, BYTE* pYTop, BYTE* pYBottom, BYTE* pU,
                            BYTE* pV, int nPairs);
    void (*pfnRgb32RowPair)(const BYTE* pTop, const BYTE* pBottom, BYTE* pYTop, BYTE* pYBottom, BYTE* pU,
                            BYTE* pV, int nPairs);
};

// The reference kernels, always present.
const ConvertKernels& ReferenceKernels();
// Kernel sets that this build has and this CPU runs, best first, ending with
// the reference; nullptr-terminated. Tests walk it.
const ConvertKernels* const* AvailableKernels();
// The set the public converters use: the first of AvailableKernels(), chosen
// once.
const ConvertKernels& ActiveKernels();

// Picture-level converters over a given kernel set; the public functions in
// PictureConvert.h call these with ActiveKernels().
void ConvertPacked422(const ConvertKernels& k, bool bUyvy, const BYTE* pSrc, BYTE* pY, int nStrideY, BYTE* pU,
                      BYTE* pV, int nStrideC, int nWidth, int nHeight, int nSrcStride, size_t cbSrc);
void ConvertY41P(const ConvertKernels& k, int nHeight, BYTE* pY, int nStrideY, BYTE* pU, BYTE* pV,
                 const BYTE* pSrc, int nWidth, size_t cbSrc);
void ConvertRgb(const ConvertKernels& k, int nBytesPerPixel, const BITMAPINFOHEADER* pbmi, BYTE* pY, BYTE* pU,
                BYTE* pV, int nStrideY, int nStrideU, int nStrideV, const BYTE* pSrc, size_t cbSrc);

// Kernel sets of the SIMD files; nullptr when not built for this target.
const ConvertKernels* Sse2Kernels();
const ConvertKernels* Ssse3Kernels();
const ConvertKernels* Avx2Kernels();
