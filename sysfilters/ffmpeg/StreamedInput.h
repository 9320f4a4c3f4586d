// CStreamedInput: FFmpeg's input from something that can be read only once,
// as it comes: a FIFO or pipe (also /dev/fd/N of a shell's process
// substitution), a character device or a socket.
//
// FFmpeg's own file protocol opens such a path blocking, which waits for ever
// for a FIFO that has no writer. This one opens without blocking and bounds
// every wait: for the first data (kFirstDataWaitMs) and for the next data of
// a writer that has stopped (kStallWaitMs); a wait that runs out ends the
// input as a read error does.
//
// The first kReplayBytes that it reads are kept, so that the input can start
// again from its first byte (a graph primed, stopped and run again starts
// from 0) as long as no more than that has been read.
#pragma once

#include "FFmpeg.h"

#include <string>
#include <vector>

namespace pomrel {
namespace ffmpeg {

// TRUE when utf8Path names something other than a regular file, a directory
// or a block device.
bool IsStreamedFile(const std::string& utf8Path);

class CStreamedInput {
  public:
    static constexpr int kFirstDataWaitMs = 5000;
    static constexpr int kStallWaitMs = 30000;
    static constexpr size_t kReplayBytes = size_t{32} << 20;

    CStreamedInput() = default;
    ~CStreamedInput();
    CStreamedInput(const CStreamedInput&) = delete;
    CStreamedInput& operator=(const CStreamedInput&) = delete;

    // 0 once data has come, or an AVERROR (AVERROR(ETIMEDOUT): none came).
    int Open(const std::string& utf8Path);
    // The reading context for AVFormatContext::pb (with AVFMT_FLAG_CUSTOM_IO);
    // owned by this object, replaced by Restart.
    AVIOContext* Io() const { return m_pIo; }
    // Reads from the first byte again, through a new Io(). FALSE when more than
    // kReplayBytes have been read (or memory ran out): the input is as it was.
    bool Restart();

  private:
    static int Read(void* pOpaque, uint8_t* pBuffer, int cbBuffer);
    int ReadFile(uint8_t* pBuffer, int cbBuffer);
    bool NewIo();
    void Close();

    int m_fd = -1;
    AVIOContext* m_pIo = nullptr;
    std::vector<uint8_t> m_replay;  // the bytes read from the start, while bReplayable
    bool m_bReplayable = true;
    size_t m_cbReplayed = 0;  // of m_replay, given out again since the last Restart
};

}  // namespace ffmpeg
}  // namespace pomrel
