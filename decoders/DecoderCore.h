// CDecoderCore: the life cycle that the video and the audio decoder share.
//
// It owns one filter graph from Open to Close: the graph manager renders the
// file, AddGetFrameFilter takes the renderer out and puts the frame grabber and
// the null renderer in its place, walking upstream past filters whose output
// the grabber cannot take, and Open primes the graph with one sample. What the
// two decoders do differently (the renderer they look for, how they connect
// the grabber, their blocks) comes from a CDecoderKind (DecoderKind.h).
//
// Each decoder holds one core as its first member; the core's members are the
// decoder's lock and its COM references, in the decoder's order.
//
// Locks: m_csDecoder (recursive) is the decoder's; the grabber's lock is
// always taken inside it, never the other way round. The core takes no lock
// itself: the decoder's operations say which of them hold it.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "ComPtr.h"
#include "CritSec.h"
#include "DecoderKind.h"
#include "IGetFrame.h"
#include "pomrel.h"

// Slot 0 of both decoders' tables: destroys the decoder (its core closes on
// the way) and, with POMREL_DELETE_FLAG_FREE, frees its memory. Returns the
// decoder's address.
template <class TDecoder>
void* DestroyDecoderObject(TDecoder* pDecoder, unsigned int nFlags) {
    pDecoder->TDecoder::~TDecoder();  // the object's own class: slot 0 is its destructor
    if (nFlags & POMREL_DELETE_FLAG_FREE) ::operator delete(pDecoder);
    return pDecoder;
}

class CDecoderCore {
  public:
    // Longest path Open accepts, in UTF-16 units without the terminator: the
    // path buffer after the info block holds no more, and a rewind reopens
    // from it.
    static constexpr size_t kMaxPath = POMREL_PATH_UNITS - 1;
    // Times below this count as the start of the stream.
    static constexpr double kStartTime = 0.0001;

    // dwFlags: the flags word of the decoder's format block. Open adds the
    // stream's POMREL_MEDIA_FLAG_* bits to it; nothing clears them.
    explicit CDecoderCore(uint32_t& dwFlags) : m_dwFlags(dwFlags) {}
    ~CDecoderCore() { Close(); }
    CDecoderCore(const CDecoderCore&) = delete;
    CDecoderCore& operator=(const CDecoderCore&) = delete;

    // The whole of Open. A NULL path, one that fails the file test and one
    // longer than kMaxPath give 0 with no message. Otherwise the decoder is
    // closed, the graph built, assembled and primed, the blocks filled and the
    // graph run; on success the path goes to szFilePath. Failed steps are
    // named on both channels. 1 opened, 0 failed; what was built before a
    // failure stays until Close.
    BOOL Open(LPCWSTR pszPath, CDecoderKind& kind, WCHAR (&szFilePath)[POMREL_PATH_UNITS]);

    // Stops the graph and releases every reference, in the decoder's order.
    void Close();

    // Rebuilds the rendered playback graph into the capture graph: the
    // renderer out, the grabber and the null renderer in, unusable filters
    // walked past upstream, every branch that does not end in the grabber cut.
    // E_POINTER without a graph (no message); a failed step is named on both
    // channels with its HRESULT returned; E_FAIL when the renderer had no peer
    // of the kind's major type; otherwise the last Connect's result.
    HRESULT AddGetFrameFilter(CDecoderKind& kind);

    // Connects the grabber's output to pRenderer's input and cuts every branch
    // that does not end in the grabber. E_FAIL when either pin is missing:
    // a chain without its end is not a capture graph.
    static HRESULT ConnectRenderer(IGraphBuilder* pGraph, IBaseFilter* pGrabber, IBaseFilter* pRenderer);

    // --- Operations of an open decoder. Each checks what it needs.

    CCritSec* Lock() { return &m_csDecoder; }
    IGetFrame* Grabber() const { return m_pGetFrame.Get(); }
    bool CanSeek() const { return m_pMediaSeeking && m_pGetFrame; }
    // The stream cannot be positioned absolutely: it is only played on.
    bool IsPlayOnly() const { return (m_dwFlags & POMREL_MEDIA_FLAG_PLAY_ONLY) != 0; }

    // Lets one sample through and waits for it. A negative result: no further
    // sample comes; a stream that is only played on is then stopped.
    HRESULT NextFrame();
    // The first step of both decoders' SeekTime. A stream that is only
    // played on goes on from where it is (Run; its result does not matter)
    // for a time from the start on: kPlayedOn; before the start the decoder
    // rewinds by reopening: kRewind. A stream without what a seek needs:
    // kCannotSeek. Otherwise the trace line is written: kSeek.
    enum SeekStart { kPlayedOn, kRewind, kCannotSeek, kSeek };
    SeekStart StartSeek(double dTime);

    // The seeking below needs CanSeek().

    // Seeks the graph to rtTarget with the grabber running free, then has the
    // grabber stamp the samples from the position reached, which it returns.
    REFERENCE_TIME SeekGraphTo(REFERENCE_TIME rtTarget);

    // When the catch-up after a seek takes a sample as the one at the
    // position: it starts at or after the position, or less than its length
    // before it. The length is the sample's own duration where bOwnLength is
    // set and the sample has one, rtWindow otherwise.
    struct CatchUpRule {
        REFERENCE_TIME rtWindow;
        bool bOwnLength;
    };
    // Takes samples until the one at rtPosition; *prtFirst gets the start of
    // the first one taken. False when no further sample came.
    bool CatchUp(REFERENCE_TIME rtPosition, const CatchUpRule& rule, REFERENCE_TIME* prtFirst);

    // After a seek that ran into the end of the stream: narrows down, by
    // halving, the last position from which the graph still delivers a sample,
    // to within dTolerance units, and leaves the graph at the last position
    // tried. With bOnToLastSample, a last probe that found nothing goes back
    // to the last one that did, and the grabber steps on to the stream's last
    // sample. Result: that of the last NextFrame; E_POINTER without seeking.
    HRESULT SearchEndOfStream(double dTolerance, bool bOnToLastSample);

    // The position of the data: the start of the sample that the grabber
    // holds (its rtStart carries the start offset), or the graph's answer
    // while nothing has been captured. The graph's own answer may follow its
    // clock, which runs on while the grabber holds the stream. Needs the
    // graph's IMediaSeeking; 0 without it.
    REFERENCE_TIME DataPosition() const;

    // --- For tests only.

    // Closes, then takes a hand-built graph (adding a reference) as if
    // RenderFile had built it, so that AddGetFrameFilter can run on it.
    void AdoptGraph(IGraphBuilder* pGraph);
    IGraphBuilder* Graph() const { return m_pGraphBuilder.Get(); }

  private:
    // Open's steps from creating the graph manager to priming. The first
    // failure ends them; a named one is reported with FailStep.
    HRESULT BuildGraph(LPCWSTR pszPath, CDecoderKind& kind, REFERENCE_TIME* prtDuration);
    // The start offset taken, one sample through, and the duration returned.
    // The graph keeps running with that sample in the record.
    REFERENCE_TIME Prime();
    // SetStartTime of the grabber with the graph's current position.
    void TakeStartOffset();
    // The POMREL_MEDIA_FLAG_* bits of the stream just primed.
    DWORD StreamFlags(REFERENCE_TIME rtDuration) const;
    // Names a failed step on both channels, lists the graph, returns hr.
    HRESULT FailStep(LPCWSTR pszStep, HRESULT hr) const;

    // Sets the graph's position with the grabber running free (see .cpp).
    void SeekGraph(REFERENCE_TIME rtTarget);

    uint32_t& m_dwFlags;
    CCritSec m_csDecoder;
    pomrel::ComPtr<IBaseFilter> m_pGrabberFilter;
    pomrel::ComPtr<IBaseFilter> m_pNullRenderer;
    pomrel::ComPtr<IGraphBuilder> m_pGraphBuilder;
    pomrel::ComPtr<IMediaControl> m_pMediaControl;
    pomrel::ComPtr<IMediaSeeking> m_pMediaSeeking;  // may stay empty: every use checks it
    pomrel::ComPtr<IGetFrame> m_pGetFrame;
};
