// Private interfaces between the system filters (and their tests). They are
// plain C++ interfaces reached through QueryInterface with these IIDs; none
// crosses a process or an apartment.
//
// ISourcePacket is the one interface that carries an FFmpeg type (AVPacket):
// the source and the decoders behind it are all FFmpeg's, and the packet's
// side data (the encoder delay to skip, the padding to discard) has no place
// in an IMediaSample. Only this layer's decoders ask for it; a filter of any
// other origin sees the samples alone.
//
// IPicturePlanes, which the video decoder offers to the module's frame
// grabber, lives in common/IPicturePlanes.h: the module includes it too.
#pragma once

#include <windows.h>
#include <dshow.h>

struct AVPacket;

// {5C0F77A1-2B0E-4B4E-9A51-6B7E3D1C2A01}
DEFINE_GUID(IID_ISourcePacket, 0x5c0f77a1, 0x2b0e, 0x4b4e, 0x9a, 0x51, 0x6b, 0x7e, 0x3d, 0x1c, 0x2a, 0x01);
// {5C0F77A1-2B0E-4B4E-9A51-6B7E3D1C2A02}
DEFINE_GUID(IID_IRenderedData, 0x5c0f77a1, 0x2b0e, 0x4b4e, 0x9a, 0x51, 0x6b, 0x7e, 0x3d, 0x1c, 0x2a, 0x02);

// On the source's output pins: the demuxer's packet behind the sample being
// delivered, so that a decoder of this layer gets what a media sample cannot
// carry (side data: samples to skip after the start, to discard at the end),
// and where the stream starts.
struct ISourcePacket : public IUnknown {
    // The packet of pSample while the source's Deliver of pSample runs (call it
    // on the streaming thread, from Receive); NULL for any other sample.
    virtual const AVPacket* STDMETHODCALLTYPE PacketOf(IMediaSample* pSample) = 0;
    // Where the stream's first sample lies, on the samples' timeline from the
    // file's start (the container's start time for the stream); a value of
    // AV_NOPTS_VALUE's bits (INT64_MIN) when the container does not say.
    virtual REFERENCE_TIME STDMETHODCALLTYPE StreamStart() = 0;
    // The step of the stream's stamps (its time base) in 100 ns units,
    // rounded up: 1 for any base finer than 100 ns.
    virtual REFERENCE_TIME STDMETHODCALLTYPE StampStep() = 0;
    // TRUE when the stamps name every sample of nRate samples per second
    // exactly: a sample lasts a whole number of the time base's steps (at
    // 44.1 kHz 1/44100 or 1/88200 s, not the 1/90000 s of MPEG-TS).
    virtual BOOL STDMETHODCALLTYPE StampsNameEverySample(int nRate) = 0;
    // The decode time of pSample's packet on the sample's own timeline, and
    // whether the sample's start is the packet's presentation time (FALSE:
    // the container gave only the decode time, and the start is that). FALSE
    // from the call itself for a sample without a decode time or for any other
    // sample than the one being delivered.
    virtual BOOL STDMETHODCALLTYPE DecodeTimeOf(IMediaSample* pSample, REFERENCE_TIME* prtDecode,
                                                BOOL* pbStartIsPresentation) = 0;
};

// Called by a renderer for each sample it renders (not for preroll samples),
// on the streaming thread, after the clock wait.
typedef void (*RenderedDataCallback)(void* pContext, const BYTE* pData, LONG cbData, REFERENCE_TIME rtStart,
                                     REFERENCE_TIME rtStop);

// On the renderers: what they threw away, for tests.
struct IRenderedData : public IUnknown {
    // Samples and bytes rendered since the filter was created.
    virtual LONGLONG STDMETHODCALLTYPE RenderedSamples() = 0;
    virtual LONGLONG STDMETHODCALLTYPE RenderedBytes() = 0;
    // One callback (NULL: none). Set it while the graph is stopped.
    virtual void STDMETHODCALLTYPE SetCallback(RenderedDataCallback pfn, void* pContext) = 0;
};
