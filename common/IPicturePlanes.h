// IPicturePlanes: a picture handed downstream by its planes instead of in the
// sample's buffer, so that a reader that copies the picture anyway (the frame
// grabber into its own block) spares the decoder a copy of its own.
//
// Offered by the Linux layer's video decoder on its output pin and reached by
// QueryInterface on the connected pin; a pin of any other origin (the Windows
// platform's decoders) has none, and its samples hold their pictures as
// always. Plain pointers and integers only, so that both the layer's filters
// and the module can include it.
#pragma once

#include <windows.h>
#include <strmif.h>

// {5C0F77A1-2B0E-4B4E-9A51-6B7E3D1C2A03}
inline const IID IID_IPicturePlanes = {
    0x5c0f77a1, 0x2b0e, 0x4b4e, {0x9a, 0x51, 0x6b, 0x7e, 0x3d, 0x1c, 0x2a, 0x03}};

// One 8-bit 4:2:0 picture: the luma plane of nWidth x nHeight bytes, the two
// chroma planes of (nWidth + 1) / 2 x (nHeight + 1) / 2, each row nStride*
// bytes after the one above it.
struct PicturePlanes {
    const BYTE* pY = nullptr;
    const BYTE* pU = nullptr;
    const BYTE* pV = nullptr;
    int nStrideY = 0;
    int nStrideU = 0;
    int nStrideV = 0;
    int nWidth = 0;
    int nHeight = 0;
};

struct IPicturePlanes : public IUnknown {
    // Downstream says, once connected, that it reads every picture through
    // PlanesOf from now on (TRUE), or from the samples' buffers again (FALSE,
    // the state of a new connection). While TRUE, a sample whose PlanesOf
    // gives planes carries no picture in its buffer. S_OK.
    virtual HRESULT STDMETHODCALLTYPE ReadPlanes(BOOL bRead) = 0;
    // The planes of the picture delivered in pSample. S_OK with *pPlanes set:
    // they stay valid while downstream holds pSample, until the next end of a
    // flush or the next Stop. S_FALSE: the picture is in the sample's buffer
    // (another output format, a conversion, or an opt-in not given).
    // E_POINTER for a NULL argument.
    virtual HRESULT STDMETHODCALLTYPE PlanesOf(IMediaSample* pSample, PicturePlanes* pPlanes) = 0;
};
