// CVideoFileDecoder: the host's video decoder for one file. It lets the graph
// manager render the file, rebuilds the graph around the frame grabber and the
// null renderer (AddGetFrameFilter), and hands out one YV12 picture per request
// through IGetFrame. Positions 0 to 8 of its table are the host's VideoDecoder;
// 9 to 11 are its own.
//
// Opening and pictures: VideoFileDecoder.cpp. Graph assembly:
// VideoGraphAssembly.cpp. Seeking and stepping: VideoSeeking.cpp.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "CritSec.h"
#include "IGetFrame.h"
#include "pomrel.h"

// Below a filter of this class the grabber is not asked for YV12 first.
// {D12E285B-3B29-4416-BA8E-79BD81D193CC}
extern const CLSID CLSID_NoYV12Filter;

class CVideoFileDecoder final : public VideoDecoder {
  public:
    // Longest path Open accepts, in UTF-16 units without the terminator: the
    // path buffer that the host reads after the info block holds no more.
    static constexpr int kMaxPathUnits = POMREL_PATH_UNITS - 1;
    // A skip of at least max(rate, this) frames is made by seeking.
    static constexpr double kMinJumpFrames = 10.0;
    // When the first picture after a seek starts after the position, the
    // seek is made again this much earlier (1 s), then twice as far, at most
    // kMaxEarlierSeeks times.
    static constexpr REFERENCE_TIME kEarlierSeekStep = 10000000;
    static constexpr int kMaxEarlierSeeks = 3;

    CVideoFileDecoder();
    CVideoFileDecoder(const CVideoFileDecoder&) = delete;
    CVideoFileDecoder& operator=(const CVideoFileDecoder&) = delete;

    // VideoDecoder
    // Destroys the object; with POMREL_DELETE_FLAG_FREE also frees it.
    void* POMREL_THISCALL ScalarDeletingDestructor(unsigned int nFlags) override;
    // Stops the graph and releases every reference; the blocks and the path stay.
    void POMREL_THISCALL Close() override;
    // 1 when the file was opened and the graph runs paced, 0 otherwise.
    int32_t POMREL_THISCALL Open(const PomrelWChar* pszPath, int32_t nUnused1, int32_t nUnused2) override;
    // Code 1000: field processing mode. Always 0.
    int32_t POMREL_THISCALL SetParam(int32_t nCode, int32_t nValue, int32_t nUnused) override;
    MediaStreamInfo* POMREL_THISCALL GetVideoInfo() override;
    // Seconds reached (the graph's position after the seek).
    double POMREL_THISCALL SeekTime(double dTime, int32_t nUnused) override;
    double POMREL_THISCALL(GetCurrentTime)() override;
    // The current picture's record, or NULL without a graph. Never advances.
    CapturedFrame* POMREL_THISCALL GetFrame() override;
    // Frames advanced.
    int32_t POMREL_THISCALL SkipFrames(int32_t nCount) override;

    // CVideoFileDecoder's own positions 9 to 11.
    virtual VideoMediaFormat* POMREL_THISCALL GetMediaFormat();
    virtual int32_t POMREL_THISCALL SeekFrame(int32_t nFrame, int32_t nUnused);
    virtual int32_t POMREL_THISCALL GetCurrentFrame();

    // Graph assembly, one step of Open: negative on failure.
    HRESULT AddGetFrameFilter();

    // For tests: the path buffer, which lies directly after the info block.
    const WCHAR* FilePath() const { return m_szFilePath; }
    // For tests: closes, then takes a hand-built graph (adding a reference)
    // as if RenderFile had built it, so that AddGetFrameFilter can run on it.
    void AdoptGraph(IGraphBuilder* pGraph);
    IGraphBuilder* Graph() const { return m_pGraphBuilder; }

  private:
    // Destroyed only through slot 0.
    ~CVideoFileDecoder();

    // Names a failed step on both channels and lists the graph.
    void ReportStep(LPCWSTR pszStep);
    // The end-of-stream search after a seek that ran into the end; leaves the
    // grabber holding the last picture.
    HRESULT SearchEndOfStream();
    // Seeks the graph and sets the grabber's start offset to the position
    // reached, which it returns.
    REFERENCE_TIME SeekTo(REFERENCE_TIME llTarget);
    // Takes pictures until the one on screen at llPosition, or the first
    // after it; *pllFirst gets the start of the first one taken. FALSE when
    // no further picture came.
    bool CatchUp(REFERENCE_TIME llPosition, REFERENCE_TIME* pllFirst);
    // One frame time in 100 ns units (1 without a rate).
    REFERENCE_TIME FramePeriod() const;
    // Frame index of a position: p * rate / 10^7 + 0.5, truncated.
    int32_t FrameOfPosition(REFERENCE_TIME rtPosition) const;
    bool IsPlayOnly() const { return (m_VideoFormat.dwFlags & POMREL_MEDIA_FLAG_PLAY_ONLY) != 0; }

    CCritSec m_csDecoder;
    IBaseFilter* m_pGrabberFilter = NULL;
    IBaseFilter* m_pNullRenderer = NULL;
    IGraphBuilder* m_pGraphBuilder = NULL;
    IMediaControl* m_pMediaControl = NULL;
    IMediaSeeking* m_pMediaSeeking = NULL;
    IGetFrame* m_pGetFrame = NULL;
    VideoMediaFormat m_VideoFormat;
    MediaStreamInfo m_Info;
    WCHAR m_szFilePath[POMREL_PATH_UNITS];
    LONGLONG m_llCurrentFrame = 0;
};
