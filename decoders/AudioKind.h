// CAudioKind: the audio decoder's part of the shared life cycle. The renderer
// search notes a Windows Media filter in the info block ("WMA ") and repairs a
// Windows Media file whose sound nothing decodes; the grabber takes its
// default list (PCM); the audio format block is read from the connected type.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "DecoderKind.h"
#include "pomrel.h"

class CAudioKind final : public CDecoderKindOf<AudioDecoder, AudioMediaFormat> {
  public:
    // The decoder's table (for Close) and its two blocks.
    CAudioKind(AudioDecoder& decoder, AudioMediaFormat& format, MediaStreamInfo& info);

    // CDecoderKind
    // The first filter that answers IID_IBasicAudio. In a graph with the
    // Windows Media reader but no such filter, the system's Windows Media
    // audio decoder is registered and the reader's sound rendered again first.
    // Sets the "WMA " tag when a Windows Media filter is in the graph.
    HRESULT FindRenderer(IGraphBuilder* pGraph, IBaseFilter** ppRenderer) override;
    // The format fields from FORMAT_WaveFormatEx; whole seconds, 359999.0 for
    // an unknown duration.
    void FillBlocks(const AM_MEDIA_TYPE* pmt, REFERENCE_TIME rtDuration) override;
};
