// CAudioFileDecoder: the audio decoder behind the host's AudioDecoder table.
//
// It owns one filter graph from Open to Close: the graph manager renders the
// file, AddGetFrameFilter rebuilds it around the frame grabber, and every
// GetFrame lets exactly one sample through the grabber. The decoder keeps its
// own clock (seconds of sound fetched) for streams that cannot be positioned
// absolutely; the others report the graph's position.
//
// Locks: m_csDecoder (recursive) is held for a whole GetFrame and SeekTime;
// the grabber's lock is always taken inside it, never the other way round.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "CritSec.h"
#include "IGetFrame.h"
#include "pomrel.h"

class CAudioFileDecoder;

// Rebuilds the rendered playback graph of pDecoder into a capture graph: the
// audio renderer out, the grabber and the null renderer in, unusable filters
// walked past upstream, every other branch pruned. Sets the "WMA " tag when a
// Windows Media filter is in the graph. Failures are named on both channels.
HRESULT AddGetFrameFilter(CAudioFileDecoder* pDecoder);

class CAudioFileDecoder : public AudioDecoder {
  public:
    // Longest path kept for reopening, in UTF-16 units without the terminator.
    static constexpr int kMaxPath = POMREL_PATH_UNITS - 1;

    CAudioFileDecoder();
    CAudioFileDecoder(const CAudioFileDecoder&) = delete;
    CAudioFileDecoder& operator=(const CAudioFileDecoder&) = delete;

    // AudioDecoder
    void* POMREL_THISCALL ScalarDeletingDestructor(unsigned int nFlags) override;
    void POMREL_THISCALL Close() override;
    BOOL POMREL_THISCALL Open(LPCWSTR pszPath, int32_t nArg1, int32_t nArg2) override;
    double POMREL_THISCALL SeekTime(double dTime) override;
    CapturedFrame* POMREL_THISCALL GetFrame() override;
    double POMREL_THISCALL(GetCurrentTime)() override;  // parenthesised: windows.h has a macro of the name
    MediaStreamInfo* POMREL_THISCALL GetAudioInfo() override;

    // CAudioFileDecoder: the format block. Not called inside the module.
    virtual AudioMediaFormat* POMREL_THISCALL GetMediaFormat();

    // Destroys the object as the table's position 0 does with the free flag.
    static void Destroy(CAudioFileDecoder* pDecoder);

    // For tests only: closes, then takes a hand-built graph (adding a
    // reference) as if RenderFile had built it, so that AddGetFrameFilter can
    // run on it; Close releases it.
    void AdoptGraph(IGraphBuilder* pGraph);

  private:
    friend HRESULT AddGetFrameFilter(CAudioFileDecoder* pDecoder);

    ~CAudioFileDecoder();

    // After a seek that ran into the end of the stream: leaves the graph at
    // the last position (to within 0.1 s) that still delivers a sample.
    // Result: that of the last NextFrame; E_POINTER without IMediaSeeking.
    HRESULT SearchEndOfStream();
    // Names a failed step on both channels and lists the graph's filters.
    void ReportFailedStep(LPCWSTR pszStep);
    // Reads the connected format and the duration into the blocks.
    void FillFormat(REFERENCE_TIME rtDuration);

    CCritSec m_csDecoder;
    IBaseFilter* m_pGrabberFilter = NULL;
    IBaseFilter* m_pNullRenderer = NULL;
    IGraphBuilder* m_pGraphBuilder = NULL;
    IMediaControl* m_pMediaControl = NULL;
    IMediaSeeking* m_pMediaSeeking = NULL;
    IGetFrame* m_pGetFrame = NULL;
    AudioMediaFormat m_AudioFormat;
    MediaStreamInfo m_Info;
    // Follows m_Info directly: a reader of the info block finds the path at
    // its end.
    WCHAR m_szFilePath[POMREL_PATH_UNITS];
    double m_dCurrentTime = 0.0;
};
