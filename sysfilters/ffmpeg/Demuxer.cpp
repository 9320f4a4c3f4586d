#include "Demuxer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>

#include <errno.h>
#include <sys/stat.h>

namespace pomrel {
namespace ffmpeg {

CDemuxer::~CDemuxer() { Close(); }

void CDemuxer::Close() {
    DropPending();
    if (m_pFormat) avformat_close_input(&m_pFormat);
    if (m_pOwnIo) avio_closep(&m_pOwnIo);
    m_pStreamed.reset();
    m_llStartTime = 0;
    m_bDurationFromZero = false;
    m_bAvi = false;
    m_reorderShift.clear();
    ResetFollowOn();
}

void CDemuxer::ResetFollowOn() {
    m_followOn.clear();
    m_rtLastDecode = AV_NOPTS_VALUE;
    m_rtStampOffset = 0;
}

void CDemuxer::DropPending() {
    for (AVPacket*& pkt : m_pending) av_packet_free(&pkt);
    m_pending.clear();
}

void CDemuxer::Swap(CDemuxer& other) {
    std::swap(m_pFormat, other.m_pFormat);
    std::swap(m_pStreamed, other.m_pStreamed);
    std::swap(m_pOwnIo, other.m_pOwnIo);
    std::swap(m_pending, other.m_pending);
    std::swap(m_reorderShift, other.m_reorderShift);
    std::swap(m_followOn, other.m_followOn);
    std::swap(m_rtLastDecode, other.m_rtLastDecode);
    std::swap(m_rtStampOffset, other.m_rtStampOffset);
    std::swap(m_llStartTime, other.m_llStartTime);
    std::swap(m_bDurationFromZero, other.m_bDurationFromZero);
    std::swap(m_bAvi, other.m_bAvi);
    std::swap(m_path, other.m_path);
}

namespace {

// What names a file's contents: a regular file that still has these is the
// one a demuxer was opened on.
struct FileIdentity {
    bool bRegular = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t cb = 0;
    struct timespec mtime {};

    static FileIdentity Of(const std::string& utf8Path) {
        FileIdentity id;
        struct stat st {};
        if (stat(utf8Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return id;
        id.bRegular = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.cb = st.st_size;
        id.mtime = st.st_mtim;
        return id;
    }
    bool operator==(const FileIdentity& o) const {
        return bRegular == o.bRegular && dev == o.dev && ino == o.ino && cb == o.cb &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// The demuxer that the probe opened, for the Open that follows. A streamed
// file can be read only once; a regular one is not opened and searched twice
// (for an MP4 the header of a long file takes milliseconds to read), unless
// it has changed in between.
struct ProbedStream {
    std::mutex mutex;
    std::string path;
    FileIdentity identity;
    std::unique_ptr<CDemuxer> pDemuxer;
    std::chrono::steady_clock::time_point kept;
    // TRUE when a demuxer for utf8Path was kept less than kKeepForReopen ago
    // (call with mutex held). An open after that reads the file afresh: what
    // comes then is a new writer's.
    bool Holds(const std::string& utf8Path) const {
        return pDemuxer && path == utf8Path && std::chrono::steady_clock::now() - kept < kKeepForReopen &&
               (!identity.bRegular || FileIdentity::Of(utf8Path) == identity);
    }
    static constexpr std::chrono::seconds kKeepForReopen{10};
};

ProbedStream& Probed() {
    static ProbedStream* p = new ProbedStream;  // never destroyed: used until the process ends
    return *p;
}

void KeepProbed(const std::string& utf8Path, std::unique_ptr<CDemuxer> pDemuxer) {
    ProbedStream& probed = Probed();
    std::lock_guard<std::mutex> lock(probed.mutex);
    probed.path = utf8Path;
    probed.identity = FileIdentity::Of(utf8Path);
    probed.pDemuxer = std::move(pDemuxer);  // frees one kept before
    probed.kept = std::chrono::steady_clock::now();
}

std::unique_ptr<CDemuxer> TakeProbed(const std::string& utf8Path) {
    ProbedStream& probed = Probed();
    std::lock_guard<std::mutex> lock(probed.mutex);
    if (!probed.Holds(utf8Path)) {
        // One for this path that is out of date is of no further use.
        if (probed.path == utf8Path) probed.pDemuxer.reset();
        return nullptr;
    }
    probed.path.clear();
    return std::move(probed.pDemuxer);
}

// Raw PCM packets last about this long (1/10 s)...
constexpr int kRawPacketsPerSecond = 10;
// ...within the bounds of the demuxers' packet-size option.
constexpr int64_t kMinRawPacket = 1024;
constexpr int64_t kMaxRawPacket = 1 << 22;

// Containers of raw PCM cut their data into packets of 4096 bytes by default,
// a few milliseconds of sound, each of which is a sample downstream with its
// costs. The size is raised only after the stream search: that search probes
// the first packets of PCM for other codecs in disguise, and probing larger
// packets costs as much more as they are larger, for the same answer.
void SetRawPacketSize(AVFormatContext* pFormat) {
    // The private data starts with an AVClass pointer only where the input
    // format has a private class; otherwise it is the demuxer's own struct.
    if (pFormat->nb_streams != 1 || !pFormat->priv_data || !pFormat->iformat->priv_class ||
        !av_opt_find(pFormat->priv_data, "max_size", nullptr, 0, 0))
        return;
    const AVCodecParameters* par = pFormat->streams[0]->codecpar;
    const int nBits = av_get_exact_bits_per_sample(par->codec_id);
    if (par->codec_type != AVMEDIA_TYPE_AUDIO || nBits <= 0 || par->block_align <= 0 || par->sample_rate <= 0)
        return;
    const int64_t cbFrame = par->block_align;
    int64_t cb = static_cast<int64_t>(par->sample_rate) * cbFrame / kRawPacketsPerSecond / cbFrame * cbFrame;
    cb = std::min(std::max(cb, std::max(cbFrame, kMinRawPacket)), kMaxRawPacket);
    av_opt_set_int(pFormat->priv_data, "max_size", cb, 0);  // a refusal leaves the default size
}

// The raw PCM demuxers cut their packets at multiples of the header's block
// size. A header whose block size holds no whole number of sample frames (a
// damaged or hand-made file) would have them cut frames apart, mid-stream:
// such a block size is taken as the frame size.
void WholeFrameBlocks(AVFormatContext* pFormat) {
    for (unsigned i = 0; i < pFormat->nb_streams; ++i) {
        AVCodecParameters* par = pFormat->streams[i]->codecpar;
        const int nBits = av_get_exact_bits_per_sample(par->codec_id);
        const int nChannels = par->ch_layout.nb_channels;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO || nBits <= 0 || nBits % 8 != 0 || nChannels <= 0) continue;
        const int cbFrame = nChannels * (nBits / 8);
        if (par->block_align <= 0 || par->block_align % cbFrame != 0) par->block_align = cbFrame;
    }
}

// Seeks that go back one key frame further, at most, when the key frame found
// is shown after the target. Where no index tells, the steps back double from
// kFirstStepBack: ten seeks reach a key frame two minutes before the target
// (long GOPs of recordings in MPEG-TS and -PS).
constexpr int kMaxEarlierSeeks = 10;
// How far the first step back goes where no index tells (then twice as far).
constexpr int64_t kFirstStepBack = kUnitsPerSecond / 2;
// Packets read at most, after a seek, to find the seek stream's key frame.
constexpr int kMaxPacketsToKey = 4096;

// A bare MPEG-1/2 video stream: libavformat stamps it from the decode order.
bool IsBareMpegVideo(const AVFormatContext* pFormat) {
    return std::strcmp(pFormat->iformat->name, "mpegvideo") == 0;
}

// AVI stamps each chunk with its slot in decode order, and libavformat gives
// the pictures of a stream with B-frames those slots shifted by the codec's
// reorder delay: picture n comes out stamped n + delay. A bare MPEG-1/2 video
// stream has no stamps at all, and libavformat counts the same slots for it.
// The shift, in REFERENCE_TIME, that puts the pictures back at their place;
// 0 elsewhere.
int64_t DecodeSlotShift(const AVFormatContext* pFormat, const AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO || par->video_delay <= 0) return 0;
    int64_t rt = AV_NOPTS_VALUE;
    if (std::strcmp(pFormat->iformat->name, "avi") == 0) {
        rt = ToRefTime(par->video_delay, st->time_base);  // a tick is a slot
    } else if (IsBareMpegVideo(pFormat) && st->r_frame_rate.num > 0 && st->r_frame_rate.den > 0) {
        rt = ToRefTime(par->video_delay, av_inv_q(st->r_frame_rate));
    }
    return rt == AV_NOPTS_VALUE ? 0 : rt;
}

// An H.264 key frame that is not an IDR picture (an open GOP's I picture with
// a recovery point): the pictures after it may refer to its leading pictures,
// which cannot be decoded from it, and libavcodec drops them.
bool IsOpenGopH264Key(const AVPacket* pkt, const AVCodecParameters* par) {
    if (par->codec_id != AV_CODEC_ID_H264 || pkt->size < 5) return false;
    const uint8_t* p = pkt->data;
    const uint8_t* const pEnd = p + pkt->size;
    if (par->extradata_size > 4 && par->extradata[0] == 1) {  // NAL units with a length before each
        const int cbLength = (par->extradata[4] & 3) + 1;
        while (pEnd - p > cbLength) {
            uint32_t cb = 0;
            for (int i = 0; i < cbLength; ++i) cb = (cb << 8) | *p++;
            if (cb == 0 || cb > static_cast<uint32_t>(pEnd - p)) break;
            if ((*p & 0x1F) == 5) return false;
            p += cb;
        }
        return true;
    }
    for (; pEnd - p > 3; ++p) {  // start codes
        if (p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] & 0x1F) == 5) return false;
    }
    return true;
}

// Stamps that start again midway: a decode time further than this from where
// its stream's next packet was due, either way (the ffmpeg tool's
// -dts_delta_threshold, 10 s by default; a gap in a recording is shorter)...
constexpr int64_t kMaxStampJump = 10 * kUnitsPerSecond;
// ...or that goes back behind its stream's last one by more than this.
constexpr int64_t kMaxStampStepBack = kUnitsPerSecond / 10;

// a + b, or a where that would overflow (a damaged file's stamps).
int64_t AddOrKeep(int64_t a, int64_t b) {
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) || sum == AV_NOPTS_VALUE ? a : sum;
}

// A video or audio stream that libavcodec can decode.
bool HasDecodableStream(const AVFormatContext* pFormat) {
    for (unsigned i = 0; i < pFormat->nb_streams; ++i) {
        const AVCodecParameters* par = pFormat->streams[i]->codecpar;
        bool bAv = par->codec_type == AVMEDIA_TYPE_VIDEO || par->codec_type == AVMEDIA_TYPE_AUDIO;
        if (bAv && par->codec_id != AV_CODEC_ID_NONE && avcodec_find_decoder(par->codec_id)) return true;
    }
    return false;
}

// A stream that begins later than the stream search looks (a recording whose
// sound or pictures start after its first seconds) has no parameters after
// it: the search is made again over this much more of the file.
constexpr int64_t kLongProbeSize = int64_t{256} << 20;
constexpr int64_t kLongAnalyzeDuration = int64_t{120} * AV_TIME_BASE;

// Pictures or sound that libavcodec decodes, none of whose streams has the
// picture size or the sample rate and channels after the search. A file
// that has one such stream with them plays without the others, so it is not
// searched again: a broadcast recording whose map lists a track that carries
// nothing would otherwise read up to kLongProbeSize on every open.
bool LacksParameters(const AVFormatContext* pFormat) {
    bool abListed[2] = {false, false}, abFound[2] = {false, false};  // video, audio
    for (unsigned i = 0; i < pFormat->nb_streams; ++i) {
        const AVStream* pStream = pFormat->streams[i];
        const AVCodecParameters* par = pStream->codecpar;
        if (par->codec_id == AV_CODEC_ID_NONE || !avcodec_find_decoder(par->codec_id) ||
            (pStream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            abListed[0] = true;
            abFound[0] = abFound[0] || (par->width > 0 && par->height > 0);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            abListed[1] = true;
            abFound[1] = abFound[1] || (par->sample_rate > 0 && par->ch_layout.nb_channels > 0);
        }
    }
    return (abListed[0] && !abFound[0]) || (abListed[1] && !abFound[1]);
}

}  // namespace

int CDemuxer::Open(const std::string& utf8Path) {
    Close();
    if (std::unique_ptr<CDemuxer> pProbed = TakeProbed(utf8Path)) {
        Swap(*pProbed);
        return 0;
    }
    std::unique_ptr<CStreamedInput> pStreamed;
    if (IsStreamedFile(utf8Path)) {
        pStreamed = std::make_unique<CStreamedInput>();
        int err = pStreamed->Open(utf8Path);
        if (err < 0) return err;
    }
    return OpenFormat(utf8Path, std::move(pStreamed));
}

int CDemuxer::OpenFormat(const std::string& utf8Path, std::unique_ptr<CStreamedInput> pStreamed,
                         AVIOContext* pKeptIo, const AVInputFormat* pKeptFormat) {
    // pKeptIo is this demuxer's from here on, closed with it or on failure.
    struct IoCloser {
        void operator()(AVIOContext* p) const { avio_close(p); }
    };
    std::unique_ptr<AVIOContext, IoCloser> pOwnIo(pKeptIo);
    AVFormatContext* pFormat = nullptr;
    if (pStreamed || pKeptIo) {
        pFormat = avformat_alloc_context();
        if (!pFormat) return AVERROR(ENOMEM);
        pFormat->pb = pStreamed ? pStreamed->Io() : pKeptIo;
        pFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // A file of that very name is that file: libavformat would take a
    // relative name such as "Re: take 2.wav" or "file:clip.mp4" for a URL and
    // refuse it or read another file. Its file protocol takes the rest after
    // "file:" as it is. Any other name is a URL ("file:///path/clip.mp4").
    struct stat st {};
    const bool bNamesAFile = stat(utf8Path.c_str(), &st) == 0;
    const std::string url = pStreamed || !bNamesAFile ? utf8Path : "file:" + utf8Path;
    // Every program map of an MPEG-TS is read, as the ffmpeg tool reads them.
    auto openInput = [&](AVFormatContext** ppFormat) {
        AVDictionary* pOptions = nullptr;
        av_dict_set(&pOptions, "scan_all_pmts", "1", 0);
        const int e = avformat_open_input(ppFormat, url.c_str(), pKeptFormat, &pOptions);
        av_dict_free(&pOptions);
        return e;
    };
    int err = openInput(&pFormat);
    if (err < 0) return err;
    // MP4's and Matroska's headers give the duration of the timeline from 0,
    // not from the first sample; the stream search would keep it.
    const bool bDurationFromZero =
        pFormat->duration != AV_NOPTS_VALUE && (std::strncmp(pFormat->iformat->name, "mov,", 4) == 0 ||
                                                std::strncmp(pFormat->iformat->name, "matroska", 8) == 0);
    WholeFrameBlocks(pFormat);  // before the stream search reads the first packets
    err = avformat_find_stream_info(pFormat, nullptr);
    if (err >= 0 && !pStreamed && !pKeptIo && LacksParameters(pFormat)) {
        // A file that can be opened again is searched again, further.
        avformat_close_input(&pFormat);
        pFormat = avformat_alloc_context();
        if (!pFormat) return AVERROR(ENOMEM);
        pFormat->probesize = kLongProbeSize;
        pFormat->max_analyze_duration = kLongAnalyzeDuration;
        if ((err = openInput(&pFormat)) < 0) return err;
        WholeFrameBlocks(pFormat);
        err = avformat_find_stream_info(pFormat, nullptr);
    }
    if (err < 0) {
        avformat_close_input(&pFormat);
        return err;
    }
    WholeFrameBlocks(pFormat);  // streams that the search found
    SetRawPacketSize(pFormat);
    if (!HasDecodableStream(pFormat)) {
        avformat_close_input(&pFormat);
        return AVERROR_INVALIDDATA;
    }
    m_pFormat = pFormat;
    m_pStreamed = std::move(pStreamed);
    m_pOwnIo = pOwnIo.release();
    m_path = utf8Path;
    // A start that lies beyond any real timeline (a damaged file) is taken as 0.
    const int64_t llStart = pFormat->start_time;
    m_llStartTime =
        llStart == AV_NOPTS_VALUE || llStart < -kMaxRefTime / 10 || llStart > kMaxRefTime / 10 ? 0 : llStart;
    m_bDurationFromZero = bDurationFromZero;
    m_bAvi = std::strcmp(pFormat->iformat->name, "avi") == 0;
    for (unsigned i = 0; i < pFormat->nb_streams; ++i)
        m_reorderShift.push_back(DecodeSlotShift(pFormat, pFormat->streams[i]));
    return 0;
}

const char* CDemuxer::FormatName() const { return m_pFormat ? m_pFormat->iformat->name : ""; }

bool CDemuxer::IsAsf() const { return m_pFormat && std::strcmp(m_pFormat->iformat->name, "asf") == 0; }

unsigned CDemuxer::StreamCount() const { return m_pFormat ? m_pFormat->nb_streams : 0; }

const AVStream* CDemuxer::Stream(unsigned i) const {
    return i < StreamCount() ? m_pFormat->streams[i] : nullptr;
}

int CDemuxer::ReadPacket(AVPacket* pkt) {
    if (!m_pFormat) return AVERROR(EINVAL);
    if (!m_pending.empty()) {
        AVPacket* pNext = m_pending.front();
        m_pending.pop_front();
        av_packet_move_ref(pkt, pNext);
        av_packet_free(&pNext);
        return 0;
    }
    return ReadFrame(pkt);
}

namespace {

// Failed reads in a row that end the file: more than the packets of one
// damaged chunk of an MP4 (a few seconds of sound).
constexpr int kMaxReadRetries = 256;

// Bytes before a chunk's data in AVI: its tag and its size.
constexpr int64_t kAviChunkHeader = 8;

// A picture of an AVI file read in file order is stamped with the count of
// its stream's chunks read before it. A stretch that libavformat cannot read
// (a damaged or zeroed part of a copy) loses chunks from that count, and
// every picture after it would come stamped early by the chunks lost (a seek
// puts the count right again, from the index). The index entry of the chunk
// that the picture was read from gives its slot, and whether it is a key
// frame, as a play through the index gives them.
void AviTimeFromIndex(AVStream* st, AVPacket* pkt) {
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || pkt->dts == AV_NOPTS_VALUE ||
        pkt->pos < kAviChunkHeader)
        return;
    // The entries are in time order, and a stream's chunks lie in that order in the file.
    const int64_t pos = pkt->pos - kAviChunkHeader;
    int lo = 0, hi = avformat_index_get_entries_count(st) - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const AVIndexEntry* e = avformat_index_get_entry(st, mid);
        if (!e) return;
        if (e->pos < pos) {
            lo = mid + 1;
        } else if (e->pos > pos) {
            hi = mid - 1;
        } else {
            const int64_t delta = e->timestamp - pkt->dts;
            if (delta == 0) return;
            pkt->dts = e->timestamp;
            if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += delta;
            pkt->flags =
                (pkt->flags & ~AV_PKT_FLAG_KEY) | ((e->flags & AVINDEX_KEYFRAME) ? AV_PKT_FLAG_KEY : 0);
            return;
        }
    }
}

}  // namespace

int CDemuxer::ReadFrame(AVPacket* pkt) {
    int err = av_read_frame(m_pFormat, pkt);
    // A packet that cannot be read is lost, not what follows it: in a damaged
    // copy an MP4 sample table can send one chunk past the end of the file,
    // and libavformat reads the packets after it on the next call. Only a run
    // of failures ends the file (at its end, every read fails). What a FIFO
    // or pipe stopped giving does not come on another try, nor is a read
    // that the disk failed tried again.
    for (int nRetry = 0;
         (err == AVERROR_EOF || err == AVERROR_INVALIDDATA) && !m_pStreamed && nRetry < kMaxReadRetries;
         ++nRetry)
        err = av_read_frame(m_pFormat, pkt);
    if (err >= 0 && m_bAvi && pkt->stream_index >= 0 &&
        static_cast<unsigned>(pkt->stream_index) < m_pFormat->nb_streams)
        AviTimeFromIndex(m_pFormat->streams[pkt->stream_index], pkt);
    if (err >= 0) FollowOn(pkt);
    // A bare MPEG video stream's presentation times are libavformat's guesses
    // from the decode order (its first key picture at its decode slot, which
    // no reordered picture is shown at): only the order is kept, as in AVI.
    if (err >= 0 && pkt->stream_index >= 0 &&
        static_cast<unsigned>(pkt->stream_index) < m_reorderShift.size() &&
        m_reorderShift[pkt->stream_index] > 0 && IsBareMpegVideo(m_pFormat))
        pkt->pts = AV_NOPTS_VALUE;
    return err;
}

void CDemuxer::FollowOn(AVPacket* pkt) {
    if (!(m_pFormat->iformat->flags & AVFMT_TS_DISCONT) || pkt->stream_index < 0 ||
        static_cast<unsigned>(pkt->stream_index) >= m_pFormat->nb_streams)
        return;
    const unsigned iStream = static_cast<unsigned>(pkt->stream_index);
    const AVStream* st = m_pFormat->streams[iStream];
    const AVMediaType type = st->codecpar->codec_type;
    int64_t rtDecode = ToRefTime(pkt->dts, st->time_base);
    // Only the decode times of the streams followed tell where the stamps
    // start again; the offset moves every packet.
    const bool bFollowed = m_followed.empty() ? type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO
                                              : iStream < m_followed.size() && m_followed[iStream];
    if (bFollowed && rtDecode != AV_NOPTS_VALUE) {
        if (m_followOn.size() < m_pFormat->nb_streams) m_followOn.resize(m_pFormat->nb_streams);
        StreamFollowOn& stream = m_followOn[iStream];
        rtDecode += m_rtStampOffset;
        int64_t rtJump = 0;
        if (stream.rtNextDecode != AV_NOPTS_VALUE) {
            const int64_t rtDelta = rtDecode - stream.rtNextDecode;
            if (std::llabs(rtDelta) > kMaxStampJump || rtDecode + kMaxStampStepBack < stream.rtLastDecode)
                rtJump = rtDelta;
        } else if (m_rtLastDecode != AV_NOPTS_VALUE) {
            // A stream's first packet, far from the others' last one.
            const int64_t rtDelta = rtDecode - m_rtLastDecode;
            if (std::llabs(rtDelta) > kMaxStampJump) rtJump = rtDelta;
        }
        // The packet then starts where its stream's next one was due.
        m_rtStampOffset -= rtJump;
        rtDecode -= rtJump;
        int64_t rtLength = PacketDuration(pkt);
        if (rtLength <= 0 && type == AVMEDIA_TYPE_VIDEO) {
            const AVRational rate = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0
                                        ? st->avg_frame_rate
                                        : st->r_frame_rate;
            if (rate.num > 0 && rate.den > 0) rtLength = ToRefTime(1, av_inv_q(rate));
        }
        stream.rtLastDecode = rtDecode;
        stream.rtNextDecode = rtDecode + std::max<int64_t>(rtLength, 0);
        m_rtLastDecode = rtDecode;
    }
    if (m_rtStampOffset == 0) return;
    const int64_t tsOffset = FromRefTime(m_rtStampOffset, st->time_base);
    if (tsOffset == AV_NOPTS_VALUE) return;  // beyond the time base's range: a damaged file's
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = AddOrKeep(pkt->pts, tsOffset);
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = AddOrKeep(pkt->dts, tsOffset);
}

const AVPacket* CDemuxer::ReadAheadToKey(int iStream, bool* pbDropped) {
    *pbDropped = false;
    for (int i = 0; i < kMaxPacketsToKey; ++i) {
        AVPacket* pkt = av_packet_alloc();
        if (!pkt) return nullptr;
        if (ReadFrame(pkt) < 0) {
            av_packet_free(&pkt);
            return nullptr;
        }
        if (pkt->stream_index == iStream && !(pkt->flags & AV_PKT_FLAG_KEY)) {
            av_packet_free(&pkt);  // nothing before the key frame can be decoded
            *pbDropped = true;
            continue;
        }
        m_pending.push_back(pkt);
        if (pkt->stream_index == iStream) return pkt;
    }
    return nullptr;
}

int CDemuxer::Seek(int64_t rtTarget) {
    if (!m_pFormat) return AVERROR(EINVAL);
    // Every packet of an Ogg page carries the page's position, and a seek
    // through the index that libavformat builds while reading lands on the
    // page but labels its first packet with the time of a later one. Read
    // from the start instead: the source drops what lies before the target.
    if (std::strcmp(m_pFormat->iformat->name, "ogg") == 0) return Rewind();
    DropPending();
    // One stream's own time base, rounded down: libavformat's conversion from
    // its common base rounds to the nearest tick, which puts a time inside a
    // picture on the next one.
    const int iStream = av_find_default_stream_index(m_pFormat);
    const AVStream* st = m_pFormat->streams[iStream];
    const int64_t rtFile = rtTarget + ToRefTime(m_llStartTime, AV_TIME_BASE_Q);
    const int64_t tsTarget = av_rescale_q_rnd(rtFile, kRefTimeBase, st->time_base, AV_ROUND_DOWN);
    int64_t tsStep = std::max<int64_t>(1, FromRefTime(kFirstStepBack, st->time_base));
    int64_t ts = tsTarget;
    int64_t tsKeyBefore = AV_NOPTS_VALUE;
    bool bSteppedOverOpenGop = false;
    int err = 0;
    for (int nSeek = 1;; ++nSeek) {
        // The packets after a seek are taken as stamped: where the stamps
        // started again before, the seek cannot tell.
        ResetFollowOn();
        err = av_seek_frame(m_pFormat, iStream, ts, AVSEEK_FLAG_BACKWARD);
        if (err < 0)  // target before the first key frame: take the first one after it
            err = av_seek_frame(m_pFormat, iStream, ts, 0);
        // A container that libavformat cannot seek in (RealAudio without an
        // index, some games' sound) is read from the start, as Ogg is.
        if (err < 0) return Rewind();
        // A key frame shown after the target cannot give it: the pictures
        // before it in display order (an open GOP's leading pictures, the end
        // of the GOP before) need an earlier key frame. Containers without an
        // index (MPEG-PS and -TS) land on any packet near the time, often
        // after the key frame before it. The packets read to see this are
        // given out again by ReadPacket.
        bool bDropped = false;
        const AVPacket* pKey = ReadAheadToKey(iStream, &bDropped);
        const int64_t tsKey = !pKey ? AV_NOPTS_VALUE : pKey->pts != AV_NOPTS_VALUE ? pKey->pts : pKey->dts;
        const bool bAtStart = st->start_time != AV_NOPTS_VALUE && ts < st->start_time;
        const bool bUsable = pKey && (tsKey == AV_NOPTS_VALUE || tsKey <= tsTarget);
        // A time before the stream's first picture can still land after its
        // first key frame: the binary search of MPEG-TS and -PS goes by decode
        // times, and a stream with B-frames decodes its first picture a frame
        // or two before it shows it. Landing on later packets with no key
        // frame usable from there, the start is reached by reading the file
        // from its beginning.
        if (bAtStart && !bUsable && (!pKey || bDropped)) return Rewind();
        // An open GOP's key frame gives the pictures after it only from the
        // key frame before: one more step back.
        const bool bOpenGop = bUsable && !bSteppedOverOpenGop && IsOpenGopH264Key(pKey, st->codecpar);
        if ((bUsable && !bOpenGop) || bAtStart) break;
        // No try found a key frame (a stream whose packets carry no key mark,
        // as DFPWM's): what the tries read of it is lost, the start is not.
        if (nSeek == kMaxEarlierSeeks) {
            if (!pKey) return Rewind();
            break;
        }
        bSteppedOverOpenGop = bSteppedOverOpenGop || bOpenGop;
        int64_t tsEarlier = 0;
        if (pKey && tsKey != tsKeyBefore) {  // an index lands on the key frame before this one
            tsEarlier = std::min(ts, pKey->dts != AV_NOPTS_VALUE ? std::min(pKey->dts, tsKey) : tsKey) - 1;
        } else {  // no key frame up to the end, or the same one again: go back further
            tsEarlier = ts - tsStep;
            tsStep *= 2;
        }
        tsKeyBefore = tsKey;
        DropPending();
        ts = tsEarlier;
    }
    return err;
}

int CDemuxer::Rewind() {
    std::string path = m_path;
    // A file deleted or moved away since it was opened is still open here:
    // it is read again from its start, through the same input, rather than
    // lost. One that another file has replaced under its name is opened anew.
    struct stat st {};
    if (!m_pStreamed && m_pFormat && m_pFormat->pb && stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        AVIOContext* pIo = m_pFormat->pb;
        const AVInputFormat* pInput = m_pFormat->iformat;
        m_pFormat->flags |= AVFMT_FLAG_CUSTOM_IO;  // Close leaves pIo open
        m_pOwnIo = nullptr;                        // the input goes on to the next open
        Close();
        if (avio_seek(pIo, 0, SEEK_SET) < 0) {
            avio_close(pIo);
            return AVERROR(EIO);
        }
        return OpenFormat(path, nullptr, pIo, pInput);
    }
    if (!m_pStreamed) return Open(path);
    // What was read of a streamed file cannot be read again from the file:
    // the input gives it again from what it kept, when it kept it all.
    std::unique_ptr<CStreamedInput> pStreamed = std::move(m_pStreamed);
    Close();
    if (!pStreamed->Restart()) return AVERROR(ESPIPE);
    return OpenFormat(path, std::move(pStreamed));
}

void CDemuxer::CloseForReopen() {
    if (!m_pStreamed || Rewind() < 0) {
        Close();
        return;
    }
    const std::string path = m_path;
    auto pKept = std::make_unique<CDemuxer>();
    pKept->Swap(*this);
    KeepProbed(path, std::move(pKept));
}

int64_t CDemuxer::Duration() const {
    if (!m_pFormat || m_pFormat->duration == AV_NOPTS_VALUE || m_pFormat->duration <= 0) return -1;
    int64_t llDuration = m_pFormat->duration;
    // The timeline starts at the container's start (times are given from
    // there): a duration counted from 0 ends that much earlier on it.
    if (m_bDurationFromZero && m_llStartTime > 0 && llDuration > m_llStartTime) llDuration -= m_llStartTime;
    return av_rescale_q(llDuration, AV_TIME_BASE_Q, kRefTimeBase);
}

bool CDemuxer::CanSeek() const {
    if (!m_pFormat || !m_pFormat->pb || !(m_pFormat->pb->seekable & AVIO_SEEKABLE_NORMAL)) return false;
    if (m_pFormat->iformat->flags & AVFMT_NOTIMESTAMPS) return false;
    return Duration() > 0;
}

int64_t CDemuxer::StreamStart(unsigned i) const {
    const AVStream* st = Stream(i);
    if (!st || st->start_time == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    return FileTime(st->start_time, i);
}

int64_t CDemuxer::FileTime(int64_t ts, unsigned iStream) const {
    const AVStream* st = Stream(iStream);
    const int64_t rt = st ? ToRefTime(ts, st->time_base) : AV_NOPTS_VALUE;
    if (rt == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    // Streams that the demuxer found after the open (MPEG-PS, MPEG-TS) have no shift.
    const int64_t rtShift = iStream < m_reorderShift.size() ? m_reorderShift[iStream] : 0;
    return rt - ToRefTime(m_llStartTime, AV_TIME_BASE_Q) - rtShift;
}

int64_t CDemuxer::PacketTime(const AVPacket* pkt) const {
    const AVStream* st = Stream(static_cast<unsigned>(pkt->stream_index));
    if (!st) return AV_NOPTS_VALUE;
    int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    return FileTime(ts, static_cast<unsigned>(pkt->stream_index));
}

int64_t CDemuxer::PacketDecodeTime(const AVPacket* pkt) const {
    const AVStream* st = Stream(static_cast<unsigned>(pkt->stream_index));
    if (!st || pkt->dts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
    return FileTime(pkt->dts, static_cast<unsigned>(pkt->stream_index));
}

int64_t CDemuxer::PacketDuration(const AVPacket* pkt) const {
    const AVStream* st = Stream(static_cast<unsigned>(pkt->stream_index));
    if (!st || pkt->duration <= 0) return 0;
    // From the start, rounded, to the end, rounded: a packet then ends where
    // the next one starts, also where the length is no whole number of
    // 100 ns units (30000/1001 fps), rather than one unit after it.
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts != AV_NOPTS_VALUE && ts <= INT64_MAX - pkt->duration) {
        const int64_t rtStart = ToRefTime(ts, st->time_base);
        const int64_t rtEnd = ToRefTime(ts + pkt->duration, st->time_base);
        if (rtStart != AV_NOPTS_VALUE && rtEnd != AV_NOPTS_VALUE && rtEnd > rtStart) return rtEnd - rtStart;
    }
    const int64_t rt = ToRefTime(pkt->duration, st->time_base);
    return rt == AV_NOPTS_VALUE ? 0 : rt;
}

bool ProbeFile(const std::string& utf8Path, bool* pbAsf) {
    ProbedStream& probed = Probed();
    {
        std::lock_guard<std::mutex> lock(probed.mutex);
        if (probed.Holds(utf8Path)) {
            if (pbAsf) *pbAsf = probed.pDemuxer->IsAsf();
            return true;
        }
    }
    // Opened whole, stream search included, as the Open that follows would.
    auto pDemuxer = std::make_unique<CDemuxer>();
    if (pDemuxer->Open(utf8Path) < 0) return false;
    if (pbAsf) *pbAsf = pDemuxer->IsAsf();
    KeepProbed(utf8Path, std::move(pDemuxer));
    return true;
}

}  // namespace ffmpeg
}  // namespace pomrel
