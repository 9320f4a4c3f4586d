// CAudioFileDecoder: the audio decoder behind the host's AudioDecoder table.
//
// Its core (DecoderCore.h) owns the graph; every GetFrame lets exactly one
// sample through the grabber. The decoder keeps its own clock (seconds of
// sound fetched) for streams that cannot be positioned absolutely; the others
// report the graph's position.
//
// Opening and samples: AudioFileDecoder.cpp; the audio's own graph assembly
// and blocks: AudioKind.cpp. Seeking and position: AudioSeeking.cpp.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "DecoderCore.h"
#include "pomrel.h"

class CAudioFileDecoder : public AudioDecoder {
  public:
    CAudioFileDecoder() = default;
    CAudioFileDecoder(const CAudioFileDecoder&) = delete;
    CAudioFileDecoder& operator=(const CAudioFileDecoder&) = delete;

    // AudioDecoder
    // Destroys the object; with POMREL_DELETE_FLAG_FREE also frees it.
    void* POMREL_THISCALL ScalarDeletingDestructor(unsigned int nFlags) override;
    // Stops the graph and releases every reference; the blocks and the path stay.
    void POMREL_THISCALL Close() override;
    // 1 when the file was opened and the graph runs paced, 0 otherwise.
    BOOL POMREL_THISCALL Open(LPCWSTR pszPath, int32_t nArg1, int32_t nArg2) override;
    // Seconds reached (the graph's position after the seek).
    double POMREL_THISCALL SeekTime(double dTime) override;
    // The next sample's record, or NULL at the end of the stream.
    CapturedFrame* POMREL_THISCALL GetFrame() override;
    double POMREL_THISCALL(GetCurrentTime)() override;  // parenthesised: windows.h has a macro of the name
    MediaStreamInfo* POMREL_THISCALL GetAudioInfo() override;

    // CAudioFileDecoder: the format block. Not called inside the module.
    virtual AudioMediaFormat* POMREL_THISCALL GetMediaFormat();

    // Graph assembly, one step of Open: negative on failure.
    HRESULT AddGetFrameFilter();

    // For tests: the core, which can take a hand-built graph.
    CDecoderCore& Core() { return m_Core; }

  private:
    // Destroyed only through slot 0.
    friend void* DestroyDecoderObject<CAudioFileDecoder>(CAudioFileDecoder*, unsigned int);
    ~CAudioFileDecoder() = default;

    CDecoderCore m_Core{m_AudioFormat.dwFlags};
    AudioMediaFormat m_AudioFormat = {};
    MediaStreamInfo m_Info = {};
    // Follows m_Info directly: a reader of the info block finds the path at
    // its end.
    WCHAR m_szFilePath[POMREL_PATH_UNITS] = {};
    double m_dCurrentTime = 0.0;
    // The block Open's priming captured is in the record and not yet handed
    // out: the next GetFrame gives it without asking for another.
    bool m_bPrimedBlockPending = false;
};
