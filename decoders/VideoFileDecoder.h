// CVideoFileDecoder: the host's video decoder for one file. Its core
// (DecoderCore.h) owns the graph; the decoder hands out one YV12 picture per
// request through the grabber and keeps its own frame count for streams that
// cannot be positioned absolutely. Positions 0 to 8 of its table are the
// host's VideoDecoder; 9 to 11 are its own.
//
// Opening and pictures: VideoFileDecoder.cpp; the video's own graph assembly
// and blocks: VideoKind.cpp. Seeking and stepping: VideoSeeking.cpp.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "DecoderCore.h"
#include "pomrel.h"

class CVideoFileDecoder : public VideoDecoder {
  public:
    // A skip of at least max(rate, this) frames is made by seeking.
    static constexpr double kMinJumpFrames = 10.0;
    // When the first picture after a seek starts after the position, the
    // seek is made again this much earlier (1 s), then twice as far, at most
    // kMaxEarlierSeeks times.
    static constexpr REFERENCE_TIME kEarlierSeekStep = 10000000;
    static constexpr int kMaxEarlierSeeks = 3;
    // The longest start of the first picture taken as its stream's delay (1 s).
    static constexpr REFERENCE_TIME kMaxFirstPictureDelay = 10000000;

    CVideoFileDecoder() = default;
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
    double POMREL_THISCALL(GetCurrentTime)() override;  // parenthesised: windows.h has a macro of the name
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
    // For tests: the core, which can take a hand-built graph.
    CDecoderCore& Core() { return m_Core; }

  private:
    // Destroyed only through slot 0.
    friend void* DestroyDecoderObject<CVideoFileDecoder>(CVideoFileDecoder*, unsigned int);
    ~CVideoFileDecoder() = default;

    // Seeks the graph and sets the grabber's start offset; returns the
    // position that the pictures are stamped from.
    REFERENCE_TIME SeekVideoTo(REFERENCE_TIME rtTarget);
    // The rate that frames are counted at: the one whose frame time the
    // format block holds rounded to 100 ns, where that is a whole number of
    // frames a second or an NTSC rate (30 for 333333 units, 30000 / 1001 for
    // 333667), otherwise dFrameRate itself. At dFrameRate, 10^7 / 333333 =
    // 30.00003 a second, frame numbers would drift from the pictures by a
    // frame every nine hours (at 60 a second, every two).
    double FrameRate() const;
    // One frame time in 100 ns units (1 without a rate).
    REFERENCE_TIME FramePeriod() const;
    // Frame index of a position, counted from the first picture's start f:
    // (p - f) * FrameRate() / 10^7 + 0.5, truncated.
    int32_t FrameOfPosition(REFERENCE_TIME rtPosition) const;
    // Where frame n starts: f + n / FrameRate(), to the nearest unit.
    REFERENCE_TIME PositionOfFrame(int32_t nFrame) const;
    CDecoderCore m_Core{m_VideoFormat.dwFlags};
    VideoMediaFormat m_VideoFormat = {};
    MediaStreamInfo m_Info = {};
    // Follows m_Info directly: a reader of the info block finds the path at
    // its end.
    WCHAR m_szFilePath[POMREL_PATH_UNITS] = {};
    LONGLONG m_llCurrentFrame = 0;
    REFERENCE_TIME m_rtFirstPicture = 0;  // start of the stream's first picture, seekable streams only
};
