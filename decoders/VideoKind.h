// CVideoKind: the video decoder's part of the shared life cycle. The grabber
// is asked for YV12 pictures first, except below a filter that must not be
// asked (CLSID_NoYV12Filter); the video format block is read from the
// connected type.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "DecoderKind.h"
#include "pomrel.h"

// Below a filter of this class the grabber is not asked for YV12 first.
// {D12E285B-3B29-4416-BA8E-79BD81D193CC}
extern const CLSID CLSID_NoYV12Filter;

class CVideoKind final : public CDecoderKindOf<VideoDecoder, VideoMediaFormat> {
  public:
    // The decoder's table (for Close) and its two blocks.
    CVideoKind(VideoDecoder& decoder, VideoMediaFormat& format, MediaStreamInfo& info);

    // CDecoderKind
    // The first filter that answers IID_IBasicVideo.
    HRESULT FindRenderer(IGraphBuilder* pGraph, IBaseFilter** ppRenderer) override;
    // YV12 first unless pUpPin lies below a CLSID_NoYV12Filter, then the
    // grabber's default list.
    HRESULT ConnectGrabber(IGraphBuilder* pGraph, IPin* pUpPin, IPin* pGrabberIn,
                           IBaseFilter* pGrabber) override;
    // Size and rate from FORMAT_VideoInfo or FORMAT_VideoInfo2; -1.0 seconds
    // for an unknown duration.
    void FillBlocks(const AM_MEDIA_TYPE* pmt, REFERENCE_TIME rtDuration) override;
};
