// CDecoderKind: what one kind of decoder adds to the life cycle that
// CDecoderCore runs for both (DecoderCore.h): its texts, the major type that
// its graph assembly follows, and the hooks below. The video decoder's kind is
// CVideoKind, the audio decoder's CAudioKind, each on CDecoderKindOf.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "IGetFrame.h"
#include "pomrel.h"

// Open's own lines and the renderer search's step name, all the decoder's.
struct DecoderTexts {
    LPCWSTR pszOpening;       // trace only, with the path
    LPCWSTR pszSuccess;       // both channels, with the path
    LPCWSTR pszFailure;       // both channels, with the path
    LPCWSTR pszRendererStep;  // the failed step when no renderer is found
};

class CDecoderKind {
  public:
    // majorType: the major type of the connection that the walk upstream
    // follows from the renderer towards the source.
    CDecoderKind(const DecoderTexts& texts, const GUID& majorType) : m_texts(texts), m_majorType(majorType) {}

    const DecoderTexts& Texts() const { return m_texts; }
    const GUID& MajorType() const { return m_majorType; }

    // Required. Closes the decoder through its table, so that Open starts
    // again from nothing.
    virtual void CloseDecoder() = 0;

    // Required. The renderer that the grabber replaces, with one reference.
    // A failure is reported under Texts().pszRendererStep.
    virtual HRESULT FindRenderer(IGraphBuilder* pGraph, IBaseFilter** ppRenderer) = 0;

    // Optional. Connects pUpPin to the grabber's input pin; Connect may place
    // converters between them. Default: one plain Connect, so that the grabber
    // takes its default list.
    virtual HRESULT ConnectGrabber(IGraphBuilder* pGraph, IPin* pUpPin, IPin* pGrabberIn,
                                   IBaseFilter* pGrabber) {
        (void)pGrabber;
        return pGraph->Connect(pUpPin, pGrabberIn);
    }

    // Required. After priming: fills the decoder's format and info blocks from
    // the grabber's connected type (NULL without one) and the graph's duration
    // (0 when unknown). The stream's flags are in the format block already.
    virtual void FillBlocks(const AM_MEDIA_TYPE* pmt, REFERENCE_TIME rtDuration) = 0;

  protected:
    ~CDecoderKind() = default;

  private:
    const DecoderTexts& m_texts;
    const GUID& m_majorType;
};

// A kind over one decoder's table (TDecoder: VideoDecoder or AudioDecoder)
// and its two blocks, which the kind fills.
template <class TDecoder, class TFormat>
class CDecoderKindOf : public CDecoderKind {
  public:
    CDecoderKindOf(const DecoderTexts& texts, const GUID& majorType, TDecoder& decoder, TFormat& format,
                   MediaStreamInfo& info)
        : CDecoderKind(texts, majorType), m_decoder(decoder), m_format(format), m_info(info) {}

    void CloseDecoder() override { m_decoder.Close(); }

  protected:
    ~CDecoderKindOf() = default;

    TDecoder& m_decoder;
    TFormat& m_format;
    MediaStreamInfo& m_info;
};
