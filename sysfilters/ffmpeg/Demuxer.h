// CDemuxer: one media file opened with libavformat.
//
// Opens by probing the content (the file name's extension is not trusted),
// a FIFO, pipe or device through CStreamedInput, which never waits without
// bound,
// lists the streams with their codec parameters, reads packets in file order
// and seeks by media time. Times are REFERENCE_TIME (100 ns) measured from
// the container's start time, so that the first sample of a file is near 0;
// where a container's stamps start again midway (recordings joined with
// cat), the packets after are moved so that they follow on (FollowOn).
// Not thread-safe: the source filter calls it from one thread at a time.
#pragma once

#include "FFmpeg.h"
#include "StreamedInput.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace pomrel {
namespace ffmpeg {

class CDemuxer {
  public:
    CDemuxer() = default;
    ~CDemuxer();
    CDemuxer(const CDemuxer&) = delete;
    CDemuxer& operator=(const CDemuxer&) = delete;

    // 0 on success, or an AVERROR. Fails too when the file has no audio or
    // video stream whose codec libavcodec knows.
    int Open(const std::string& utf8Path);
    void Close();
    // Close, except that a streamed file that can still be read again from
    // its start is kept for the next Open of its path, as the probe's is:
    // the file is opened again to start it over (a new graph for it).
    void CloseForReopen();
    bool IsOpen() const { return m_pFormat != nullptr; }

    // Short name of the container format ("avi", "asf", "mov,mp4,...").
    const char* FormatName() const;
    bool IsAsf() const;

    unsigned StreamCount() const;
    const AVStream* Stream(unsigned i) const;

    // Next packet of any stream. 0, AVERROR_EOF at the end, or another AVERROR.
    // pkt->pts/dts stay in the stream's time base.
    int ReadPacket(AVPacket* pkt);

    // Positions the file at the last key frame from which the picture shown at
    // rtTarget can be decoded: at or before rtTarget in the default stream's
    // own time base, and, where the container stamps key frames with their
    // presentation time, one that is not shown after rtTarget (or the first
    // key frame when there is none before). An Ogg file is read again from
    // its start (see Seek). 0 or an AVERROR.
    int Seek(int64_t rtTarget);

    // Back to the state right after Open: the file is opened again, so that
    // what some containers give only at their start (the encoder delay to
    // skip, packets before the first key frame) comes again; a streamed file
    // is read again from what its input kept, and a file no longer found
    // under its name (deleted or moved) from the input already open. 0 or an
    // AVERROR (the demuxer is then closed).
    int Rewind();

    // Whole duration, from the container's start (where the packets' times
    // start), or -1 when the container does not say.
    int64_t Duration() const;

    // The streams whose decode times FollowOn watches, by index; the others,
    // and indexes beyond the list, only move with them. Empty (the default):
    // every stream of pictures or sound. The streams delivered decide, as in
    // the ffmpeg tool, where a stream left out of the output plays no part: a
    // stream watched alone follows on from its own last packet, not from
    // where another stream's join put it (behind its own last picture, where
    // that one ended a little earlier). Kept by Close and Open: the reader's
    // choice, not the file's.
    void FollowStreams(std::vector<bool> streams) { m_followed = std::move(streams); }

    // TRUE when Seek can be used: a seekable byte stream whose container
    // indexes time (or can search it) and a known duration.
    bool CanSeek() const;

    // Start time of a packet of stream i in REFERENCE_TIME from the file's
    // start, AV_NOPTS_VALUE when the packet has none. The presentation time
    // where the container gives it, else the decode time.
    int64_t PacketTime(const AVPacket* pkt) const;
    // Decode time of a packet on the same timeline, AV_NOPTS_VALUE when none.
    int64_t PacketDecodeTime(const AVPacket* pkt) const;
    // Length of a packet, from its start to its end on that timeline; 0 when none.
    int64_t PacketDuration(const AVPacket* pkt) const;
    // Start time of stream i (the time of its first sample) on the packets'
    // timeline, AV_NOPTS_VALUE when the container does not say.
    int64_t StreamStart(unsigned i) const;

  private:
    // Open's work after the file is open for reading (pStreamed and pKeptIo
    // NULL: FFmpeg opens it). pKeptIo: the input of a file opened before,
    // read again from its start as pKeptFormat; the demuxer owns it.
    int OpenFormat(const std::string& utf8Path, std::unique_ptr<CStreamedInput> pStreamed,
                   AVIOContext* pKeptIo = nullptr, const AVInputFormat* pKeptFormat = nullptr);
    void Swap(CDemuxer& other);
    // ts of stream iStream on the file's timeline (as PacketTime), AV_NOPTS_VALUE when none.
    int64_t FileTime(int64_t ts, unsigned iStream) const;
    void DropPending();
    // Reads packets into m_pending up to the first key packet of stream
    // iStream, which it returns (NULL: none within a bound, or the end); that
    // stream's packets before it are dropped, and *pbDropped tells whether
    // there were any.
    const AVPacket* ReadAheadToKey(int iStream, bool* pbDropped);
    // av_read_frame, with the times of a stream that has only its decode order,
    // of AVI pictures from the index and, where the stamps start again midway,
    // times that follow on (FollowOn); a packet that cannot be read is passed
    // over, and a run of kMaxReadRetries failures ends the file.
    int ReadFrame(AVPacket* pkt);
    // In a container whose stamps may start again midway (AVFMT_TS_DISCONT:
    // MPEG-TS and -PS recordings joined with cat, a chained Ogg), moves pkt's
    // times by the offset that makes them follow on from the packets before,
    // as the ffmpeg tool does: a decode time that lies more than
    // kMaxStampJump either way from where its stream's next packet was due,
    // or more than kMaxStampStepBack before its stream's last one, starts a
    // new offset for every packet from there on.
    void FollowOn(AVPacket* pkt);
    // Forgets what FollowOn learnt: the packets that follow a seek or an open
    // are taken as they are stamped.
    void ResetFollowOn();

    AVFormatContext* m_pFormat = nullptr;
    std::unique_ptr<CStreamedInput> m_pStreamed;  // what m_pFormat reads, for a streamed file
    AVIOContext* m_pOwnIo = nullptr;              // what m_pFormat reads, for a file read again (Rewind)
    std::deque<AVPacket*> m_pending;              // read by a seek, given out first
    std::vector<int64_t> m_reorderShift;          // per stream, REFERENCE_TIME
    int64_t m_llStartTime = 0;                    // container start, AV_TIME_BASE units
    bool m_bDurationFromZero = false;             // the container's duration counts from 0, not its start
    bool m_bAvi = false;                          // the container is AVI
    std::string m_path;

    std::vector<bool> m_followed;  // FollowStreams
    // FollowOn's state, in REFERENCE_TIME on the container's stamps moved by the offset.
    struct StreamFollowOn {
        int64_t rtLastDecode = AV_NOPTS_VALUE;  // the stream's last decode time
        int64_t rtNextDecode = AV_NOPTS_VALUE;  // where its next packet is due
    };
    std::vector<StreamFollowOn> m_followOn;   // per stream
    int64_t m_rtLastDecode = AV_NOPTS_VALUE;  // the last decode time of any stream
    int64_t m_rtStampOffset = 0;              // added to every packet's times
};

// TRUE when Open would succeed on this file; used by the registry's probe.
// *pbAsf tells whether the container is ASF. The demuxer that the probe
// opened is kept, and the next Open of that path within 10 s takes it over
// (one is kept at a time): a streamed file (a FIFO, a pipe) can be read only
// once, and a regular one is not read and searched twice, unless its size,
// modification time or inode has changed in between.
bool ProbeFile(const std::string& utf8Path, bool* pbAsf);

}  // namespace ffmpeg
}  // namespace pomrel
