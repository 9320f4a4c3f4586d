// The FFmpeg engine classes against the ffmpeg tool's decode of the same files.
#include "TestMedia.h"

#include <ffmpeg/AudioDecoder.h>
#include <ffmpeg/Demuxer.h>
#include <ffmpeg/PictureWriter.h>
#include <ffmpeg/StreamTypes.h>
#include <ffmpeg/VideoDecoder.h>

#include <uuids.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

using namespace pomrel::ffmpeg;
using filters_test::MediaPath;

namespace {

int FirstStream(const CDemuxer& dmx, AVMediaType type) {
    for (unsigned i = 0; i < dmx.StreamCount(); ++i) {
        if (dmx.Stream(i)->codecpar->codec_type == type) return static_cast<int>(i);
    }
    return -1;
}

// Every picture of the first video stream, written as YV12.
std::vector<std::vector<uint8_t>> DecodePictures(const std::string& path) {
    std::vector<std::vector<uint8_t>> pictures;
    CDemuxer dmx;
    EXPECT_EQ(0, dmx.Open(path));
    int s = FirstStream(dmx, AVMEDIA_TYPE_VIDEO);
    EXPECT_GE(s, 0);
    if (s < 0) return pictures;
    CVideoDecoder dec;
    EXPECT_EQ(0, dec.Open(dmx.Stream(s)->codecpar));
    CPictureWriter writer;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto take = [&] {
        while (dec.Receive(frame) == 0) {
            int stride = MinimumStride(OutputFormat::YV12, frame->width);
            std::vector<uint8_t> pic(PictureSize(OutputFormat::YV12, frame->width, frame->height, stride));
            EXPECT_EQ(0, writer.Write(frame, OutputFormat::YV12, frame->width, frame->height, pic.data(),
                                      pic.size(), stride));
            pictures.push_back(std::move(pic));
            av_frame_unref(frame);
        }
    };
    while (dmx.ReadPacket(pkt) == 0) {
        if (pkt->stream_index == s) {
            while (dec.Send(pkt->data, pkt->size, dmx.PacketTime(pkt), pkt->flags & AV_PKT_FLAG_KEY) ==
                   AVERROR(EAGAIN))
                take();
            take();
        }
        av_packet_unref(pkt);
    }
    dec.Drain();
    take();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    return pictures;
}

std::vector<uint8_t> DecodeSound(const std::string& path, int* pnAvgBytesPerSec, int* pnRate,
                                 bool bSeekToStart = false) {
    pomrel::ffmpeg::PcmBuffer pcm;
    CDemuxer dmx;
    EXPECT_EQ(0, dmx.Open(path));
    if (bSeekToStart) {
        // Read a little, then go back to the start, as the source does for a seek to 0.
        AVPacket* p = av_packet_alloc();
        for (int i = 0; i < 5; ++i) {
            dmx.ReadPacket(p);
            av_packet_unref(p);
        }
        av_packet_free(&p);
        EXPECT_EQ(0, dmx.Rewind());
    }
    int s = FirstStream(dmx, AVMEDIA_TYPE_AUDIO);
    EXPECT_GE(s, 0);
    if (s < 0) return {};
    CAudioDecoder dec;
    EXPECT_EQ(0, dec.Open(dmx.Stream(s)->codecpar));
    *pnAvgBytesPerSec = dec.AvgBytesPerSec();
    *pnRate = dec.SampleRate();
    AVPacket* pkt = av_packet_alloc();
    int64_t rt = 0;
    while (dmx.ReadPacket(pkt) == 0) {
        if (pkt->stream_index == s) {
            while (dec.Send(pkt->data, pkt->size, dmx.PacketTime(pkt), pkt) == AVERROR(EAGAIN))
                while (dec.Receive(&pcm, &rt) == 0) {
                }
            while (dec.Receive(&pcm, &rt) == 0) {
            }
        }
        av_packet_unref(pkt);
    }
    dec.Drain();
    while (dec.Receive(&pcm, &rt) == 0) {
    }
    av_packet_free(&pkt);
    return std::vector<uint8_t>(pcm.begin(), pcm.end());
}

struct VideoCase {
    const char* file;
    const char* reference;
};

class EngineVideo : public ::testing::TestWithParam<VideoCase> {};

TEST_P(EngineVideo, PicturesEqualTheToolsDecode) {
    std::vector<uint8_t> ref = filters_test::ReadFileBytes(MediaPath(GetParam().reference));
    ASSERT_EQ(0u, ref.size() % filters_test::kPictureBytes);
    std::vector<std::vector<uint8_t>> pictures = DecodePictures(MediaPath(GetParam().file));
    ASSERT_EQ(ref.size() / filters_test::kPictureBytes, pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        std::vector<uint8_t> want = filters_test::I420ToYV12(ref.data() + i * filters_test::kPictureBytes,
                                                             filters_test::kWidth, filters_test::kHeight);
        ASSERT_EQ(want, pictures[i]) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, EngineVideo,
    ::testing::Values(VideoCase{"h264_aac.mp4", "h264_aac.yuv"}, VideoCase{"mpeg4_mp3.avi", "mpeg4_mp3.yuv"},
                      VideoCase{"vp9_opus.webm", "vp9_opus.yuv"}, VideoCase{"wmv_wma.asf", "wmv_wma.yuv"},
                      VideoCase{"mjpeg.avi", "mjpeg.yuv"}, VideoCase{"raw_y41p.avi", "raw_y41p.yuv"}));

// Packed outputs against the tool's conversion of the first picture: RGB rows
// bottom-up, as a positive-height BITMAPINFOHEADER describes them.
struct PackedCase {
    OutputFormat format;
    const char* reference;
    int cbPixel;
    bool bBottomUp;
};

class EnginePacked : public ::testing::TestWithParam<PackedCase> {};

TEST_P(EnginePacked, WriterMatchesTheToolsConversion) {
    const PackedCase& c = GetParam();
    std::vector<uint8_t> ref = filters_test::ReadFileBytes(MediaPath(c.reference));
    const size_t cbRow = static_cast<size_t>(filters_test::kWidth) * c.cbPixel;
    ASSERT_EQ(cbRow * filters_test::kHeight, ref.size());

    CDemuxer dmx;
    ASSERT_EQ(0, dmx.Open(MediaPath("h264_aac.mp4")));
    int s = FirstStream(dmx, AVMEDIA_TYPE_VIDEO);
    CVideoDecoder dec;
    ASSERT_EQ(0, dec.Open(dmx.Stream(s)->codecpar, 1));
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool bHave = false;
    while (!bHave && dmx.ReadPacket(pkt) == 0) {
        if (pkt->stream_index == s)
            dec.Send(pkt->data, pkt->size, dmx.PacketTime(pkt), pkt->flags & AV_PKT_FLAG_KEY);
        av_packet_unref(pkt);
        bHave = dec.Receive(frame) == 0;
    }
    if (!bHave) {
        dec.Drain();
        bHave = dec.Receive(frame) == 0;
    }
    ASSERT_TRUE(bHave);
    // A stride wider than the row, with sentinel bytes in the padding.
    const int lStride = static_cast<int>(cbRow) + 16;
    std::vector<uint8_t> out(PictureSize(c.format, frame->width, frame->height, lStride), 0xA5);
    CPictureWriter writer;
    ASSERT_EQ(0, writer.Write(frame, c.format, frame->width, frame->height, out.data(), out.size(), lStride));
    for (int y = 0; y < filters_test::kHeight; ++y) {
        int yRef = c.bBottomUp ? filters_test::kHeight - 1 - y : y;
        const uint8_t* pRow = out.data() + static_cast<size_t>(y) * lStride;
        ASSERT_EQ(0, std::memcmp(pRow, ref.data() + yRef * cbRow, cbRow)) << "row " << y;
        for (int i = 0; i < 16; ++i) ASSERT_EQ(0xA5, pRow[cbRow + i]) << "padding of row " << y;
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
}

INSTANTIATE_TEST_SUITE_P(Formats, EnginePacked,
                         ::testing::Values(PackedCase{OutputFormat::RGB24, "first.bgr24", 3, true},
                                           PackedCase{OutputFormat::RGB32, "first.bgra", 4, true},
                                           PackedCase{OutputFormat::YUY2, "first.yuyv422", 2, false}));

// Odd sizes at the smallest stride each format allows: nothing is written past
// the picture (a YUY2 row holds whole pixel pairs, the odd last one too).
TEST(EngineWriter, OddSizesStayInsideTheSmallestPicture) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV444P;  // through libswscale for every format
    frame->width = 5;
    frame->height = 3;
    ASSERT_EQ(0, av_frame_get_buffer(frame, 0));
    for (int p = 0; p < 3; ++p)
        std::memset(frame->data[p], 0x80, static_cast<size_t>(frame->linesize[p]) * 3);
    for (OutputFormat format :
         {OutputFormat::YV12, OutputFormat::YUY2, OutputFormat::RGB32, OutputFormat::RGB24}) {
        const int lStride = MinimumStride(format, frame->width);
        const size_t cb = PictureSize(format, frame->width, frame->height, lStride);
        std::vector<uint8_t> out(cb + 64, 0xA5);
        CPictureWriter writer;
        ASSERT_EQ(0, writer.Write(frame, format, frame->width, frame->height, out.data(), cb, lStride))
            << static_cast<int>(format);
        for (size_t i = cb; i < out.size(); ++i)
            ASSERT_EQ(0xA5, out[i]) << "format " << static_cast<int>(format) << ", byte " << i - cb
                                    << " past";
    }
    av_frame_free(&frame);
}

// Packed RGB of an odd width: the last chroma column is the last pixel's
// colour, whatever lies past the row in the decoder's picture.
TEST(EngineWriter, OddWidthRgbChromaIgnoresWhatLiesPastTheRow) {
    for (AVPixelFormat pixfmt : {AV_PIX_FMT_BGR24, AV_PIX_FMT_BGRA, AV_PIX_FMT_RGB565LE}) {
        std::vector<uint8_t> first;
        for (uint8_t padding : {0x00, 0xFF}) {
            AVFrame* frame = av_frame_alloc();
            frame->format = pixfmt;
            frame->width = 5;
            frame->height = 2;
            ASSERT_EQ(0, av_frame_get_buffer(frame, 0));
            const int bpp = av_get_padded_bits_per_pixel(av_pix_fmt_desc_get(pixfmt)) / 8;
            for (int y = 0; y < frame->height; ++y) {
                uint8_t* pRow = frame->data[0] + static_cast<size_t>(y) * frame->linesize[0];
                std::memset(pRow, padding, frame->linesize[0]);
                for (int x = 0; x < frame->width; ++x)
                    for (int b = 0; b < bpp; ++b) pRow[x * bpp + b] = static_cast<uint8_t>(0x30 + 0x50 * b);
            }
            const int lStride = MinimumStride(OutputFormat::YV12, frame->width);
            std::vector<uint8_t> out(PictureSize(OutputFormat::YV12, frame->width, frame->height, lStride));
            CPictureWriter writer;
            ASSERT_EQ(0, writer.Write(frame, OutputFormat::YV12, frame->width, frame->height, out.data(),
                                      out.size(), lStride));
            av_frame_free(&frame);
            // One colour: every chroma sample of a plane is the same (V, then U, 3 each).
            const uint8_t* pV = out.data() + 5 * 2;
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(pV[0], pV[i]) << av_get_pix_fmt_name(pixfmt) << " V " << i;
                EXPECT_EQ(pV[3], pV[3 + i]) << av_get_pix_fmt_name(pixfmt) << " U " << i;
            }
            if (first.empty()) first = out;
            EXPECT_EQ(first, out) << av_get_pix_fmt_name(pixfmt);
        }
    }
}

struct AudioCase {
    const char* file;
    const char* reference;
};

class EngineAudio : public ::testing::TestWithParam<AudioCase> {};

TEST_P(EngineAudio, PcmMatchesTheToolsDecode) {
    std::vector<uint8_t> ref = filters_test::ReadFileBytes(MediaPath(GetParam().reference));
    int nAvg = 0, nRate = 0;
    std::vector<uint8_t> pcm = DecodeSound(MediaPath(GetParam().file), &nAvg, &nRate);
    EXPECT_EQ(nRate * 2, nAvg);  // mono, 16 bits
    EXPECT_EQ(ref, pcm);
}

// Encoder delay and padding are trimmed after a rewind as well (a seek to 0
// loses Opus's pre-skip in WebM).
TEST_P(EngineAudio, RewindGivesTheSameSound) {
    std::vector<uint8_t> ref = filters_test::ReadFileBytes(MediaPath(GetParam().reference));
    int nAvg = 0, nRate = 0;
    EXPECT_EQ(ref, DecodeSound(MediaPath(GetParam().file), &nAvg, &nRate, true));
}

INSTANTIATE_TEST_SUITE_P(Files, EngineAudio,
                         ::testing::Values(AudioCase{"h264_aac.mp4", "h264_aac.pcm"},
                                           AudioCase{"mpeg4_mp3.avi", "mpeg4_mp3.pcm"},
                                           AudioCase{"vp9_opus.webm", "vp9_opus.pcm"},
                                           AudioCase{"wma.wma", "wma.pcm"}, AudioCase{"mp3.mp3", "mp3.pcm"},
                                           AudioCase{"pcm16.wav", "pcm16.pcm"}));

struct TypeCase {
    const char* file;
    AVMediaType type;
    GUID subtype;
};

class EngineTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(EngineTypes, StreamMapsToTheDirectShowSubtype) {
    CDemuxer dmx;
    ASSERT_EQ(0, dmx.Open(MediaPath(GetParam().file)));
    int s = FirstStream(dmx, GetParam().type);
    ASSERT_GE(s, 0);
    StreamType t;
    ASSERT_TRUE(DescribeStream(dmx.Stream(s), &t));
    EXPECT_TRUE(IsEqualGUID(GetParam().subtype, t.subtype)) << std::hex << t.subtype.Data1;
    // The decoders read back what the source wrote.
    AM_MEDIA_TYPE mt{};
    mt.majortype = t.majortype;
    mt.subtype = t.subtype;
    mt.formattype = t.formattype;
    mt.cbFormat = static_cast<ULONG>(t.format.size());
    mt.pbFormat = t.format.data();
    AVCodecParameters* par =
        GetParam().type == AVMEDIA_TYPE_VIDEO ? ParametersFromVideoType(&mt) : ParametersFromAudioType(&mt);
    if (IsUncompressedVideoSubtype(t.subtype)) {
        EXPECT_EQ(nullptr, par);  // no decoder takes these
        return;
    }
    ASSERT_NE(nullptr, par);
    EXPECT_EQ(dmx.Stream(s)->codecpar->extradata_size, par->extradata_size);
    if (!IsUncompressedVideoSubtype(t.subtype) && !IsEqualGUID(t.subtype, MEDIASUBTYPE_PCM))
        EXPECT_EQ(dmx.Stream(s)->codecpar->codec_id, par->codec_id);
    avcodec_parameters_free(&par);
}

constexpr DWORD Tag(const char (&s)[5]) {
    return static_cast<DWORD>(s[0]) | static_cast<DWORD>(s[1]) << 8 | static_cast<DWORD>(s[2]) << 16 |
           static_cast<DWORD>(s[3]) << 24;
}

INSTANTIATE_TEST_SUITE_P(
    Files, EngineTypes,
    ::testing::Values(TypeCase{"raw_yv12.avi", AVMEDIA_TYPE_VIDEO, MEDIASUBTYPE_YV12},
                      TypeCase{"raw_yuy2.avi", AVMEDIA_TYPE_VIDEO, MEDIASUBTYPE_YUY2},
                      TypeCase{"raw_uyvy.avi", AVMEDIA_TYPE_VIDEO, MEDIASUBTYPE_UYVY},
                      TypeCase{"raw_rgb24.avi", AVMEDIA_TYPE_VIDEO, MEDIASUBTYPE_RGB24},
                      TypeCase{"raw_rgb32.avi", AVMEDIA_TYPE_VIDEO, MEDIASUBTYPE_RGB32},
                      TypeCase{"raw_y41p.avi", AVMEDIA_TYPE_VIDEO, MEDIASUBTYPE_Y41P},
                      TypeCase{"mpeg4_mp3.avi", AVMEDIA_TYPE_VIDEO, TagGuid(Tag("FMP4"))},
                      TypeCase{"mjpeg.avi", AVMEDIA_TYPE_VIDEO, TagGuid(Tag("MJPG"))},
                      TypeCase{"wmv_wma.asf", AVMEDIA_TYPE_VIDEO, TagGuid(Tag("WMV2"))},
                      TypeCase{"wmv_wma.asf", AVMEDIA_TYPE_AUDIO, TagGuid(0x161)},
                      TypeCase{"mpeg4_mp3.avi", AVMEDIA_TYPE_AUDIO, TagGuid(0x55)},
                      TypeCase{"mp3.mp3", AVMEDIA_TYPE_AUDIO, TagGuid(0x55)},
                      TypeCase{"h264_aac.mp4", AVMEDIA_TYPE_AUDIO, TagGuid(0xFF)},
                      TypeCase{"vp9_opus.webm", AVMEDIA_TYPE_AUDIO, TagGuid(0x704F)},
                      TypeCase{"vp9_opus.webm", AVMEDIA_TYPE_VIDEO, TagGuid(Tag("VP90"))},
                      TypeCase{"h264_aac.mp4", AVMEDIA_TYPE_VIDEO, TagGuid(Tag("avc1"))},
                      TypeCase{"float64.wav", AVMEDIA_TYPE_AUDIO, TagGuid(3)},
                      TypeCase{"one_pcm.aiff", AVMEDIA_TYPE_AUDIO, OwnCodecGuid(AV_CODEC_ID_PCM_S16BE)},
                      TypeCase{"alac.m4a", AVMEDIA_TYPE_AUDIO, OwnCodecGuid(AV_CODEC_ID_ALAC)},
                      TypeCase{"pcm8.wav", AVMEDIA_TYPE_AUDIO, MEDIASUBTYPE_PCM},
                      TypeCase{"pcm24.wav", AVMEDIA_TYPE_AUDIO, MEDIASUBTYPE_PCM}));

// BI_RGB AVI: the header states the row order that the file stores, and the
// packets are the stored rows. The tool writes RGB top-down (negative height);
// the same file with the height's sign turned is a bottom-up file, whose rows
// the tool's own decoder turns over.
TEST(EngineTypes, RgbAviHeaderStatesTheStoredRowOrder) {
    for (const char* name : {"raw_rgb24.avi", "raw_rgb32.avi"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> file = filters_test::ReadFileBytes(MediaPath(name));
        const uint8_t kStrf[] = {'s', 't', 'r', 'f'};
        auto strf = std::search(file.begin(), file.end(), std::begin(kStrf), std::end(kStrf));
        ASSERT_NE(file.end(), strf);
        const size_t atHeight =
            static_cast<size_t>(strf - file.begin()) + 8 + 8;  // chunk header, biSize, biWidth
        int32_t lStored;
        std::memcpy(&lStored, &file[atHeight], 4);
        ASSERT_EQ(-filters_test::kHeight, lStored) << "the tool writes RGB top-down";
        const std::string bottomUp = ::testing::TempDir() + "bottom_up_" + name;
        int32_t lFlipped = -lStored;
        std::memcpy(&file[atHeight], &lFlipped, 4);
        std::ofstream(bottomUp, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));

        std::vector<uint8_t> firstPackets[2];
        for (int k = 0; k < 2; ++k) {
            CDemuxer dmx;
            ASSERT_EQ(0, dmx.Open(k == 0 ? MediaPath(name) : bottomUp));
            StreamType t;
            ASSERT_TRUE(DescribeStream(dmx.Stream(0), &t));
            ASSERT_EQ(sizeof(VIDEOINFOHEADER), t.format.size()) << "no reader's tag after the header";
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(t.format.data());
            EXPECT_EQ(k == 0 ? lStored : lFlipped, vih->bmiHeader.biHeight);
            EXPECT_EQ(static_cast<DWORD>(BI_RGB), vih->bmiHeader.biCompression);
            AVPacket* pkt = av_packet_alloc();
            ASSERT_EQ(0, dmx.ReadPacket(pkt));
            EXPECT_EQ(vih->bmiHeader.biSizeImage, static_cast<DWORD>(pkt->size));
            firstPackets[k].assign(pkt->data, pkt->data + pkt->size);
            av_packet_free(&pkt);
        }
        EXPECT_TRUE(firstPackets[0] == firstPackets[1]) << "the rows as stored, never turned over";
        std::remove(bottomUp.c_str());
    }
}

TEST(EngineDemuxer, SeekLandsOnAKeyFrameAtOrBeforeTheTarget) {
    CDemuxer dmx;
    ASSERT_EQ(0, dmx.Open(MediaPath("h264_aac.mp4")));
    EXPECT_TRUE(dmx.CanSeek());
    EXPECT_NEAR(2.0, dmx.Duration() / 1e7, 0.1);
    int s = FirstStream(dmx, AVMEDIA_TYPE_VIDEO);
    ASSERT_EQ(0, dmx.Seek(13000000));  // 1.3 s; key frames every second
    AVPacket* pkt = av_packet_alloc();
    while (dmx.ReadPacket(pkt) == 0 && pkt->stream_index != s) av_packet_unref(pkt);
    EXPECT_TRUE(pkt->flags & AV_PKT_FLAG_KEY);
    EXPECT_NEAR(1.0, dmx.PacketTime(pkt) / 1e7, 0.05);
    av_packet_free(&pkt);
}

// A copy of an AVI damaged midway (a stretch of zeros over a few chunks):
// every picture read after the stretch keeps the time that the undamaged file
// gives it, as a seek there gives it, not the count of the chunks read.
TEST(EngineDemuxer, AviPicturesAfterADamagedStretchKeepTheirTimes) {
    for (const char* name : {"mjpeg.avi", "mpeg4_mp3.avi"}) {
        // Each picture's time by the position of its chunk in the file.
        std::map<int64_t, int64_t> timeAt;
        std::vector<std::pair<int64_t, int>> chunks;  // position, size
        CDemuxer whole;
        ASSERT_EQ(0, whole.Open(MediaPath(name))) << name;
        const int s = FirstStream(whole, AVMEDIA_TYPE_VIDEO);
        AVPacket* pkt = av_packet_alloc();
        while (whole.ReadPacket(pkt) == 0) {
            if (pkt->stream_index == s) {
                timeAt[pkt->pos] = whole.PacketTime(pkt);
                chunks.emplace_back(pkt->pos, pkt->size);
            }
            av_packet_unref(pkt);
        }
        ASSERT_GT(chunks.size(), 40u) << name;
        // Zeros from the header of picture 20's chunk to the end of picture 22's.
        std::vector<uint8_t> bytes = filters_test::ReadFileBytes(MediaPath(name));
        const int64_t from = chunks[20].first - 8, to = chunks[22].first + chunks[22].second;
        std::fill(bytes.begin() + from, bytes.begin() + to, 0);
        const std::string path = ::testing::TempDir() + "damaged_" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

        CDemuxer damaged;
        ASSERT_EQ(0, damaged.Open(path)) << name;
        size_t nAfter = 0;
        while (damaged.ReadPacket(pkt) == 0) {
            if (pkt->stream_index == s && timeAt.count(pkt->pos)) {
                EXPECT_EQ(timeAt[pkt->pos], damaged.PacketTime(pkt))
                    << name << ": the picture at " << pkt->pos;
                nAfter += pkt->pos > to ? 1 : 0;
            }
            av_packet_unref(pkt);
        }
        EXPECT_EQ(chunks.size() - 23, nAfter) << name << ": pictures after the damage";
        av_packet_free(&pkt);
        std::remove(path.c_str());
    }
}

// An MP4 copy whose sample table sends one chunk of the sound past the end of
// the file (a damaged chunk offset): that chunk is lost, the packets of both
// streams after it are read.
TEST(EngineDemuxer, PacketsAfterAChunkPastTheEndOfAnMp4AreRead) {
    auto count = [](const std::string& path, int* pcVideo, int* pcAudio) {
        CDemuxer dmx;
        ASSERT_EQ(0, dmx.Open(path));
        const int v = FirstStream(dmx, AVMEDIA_TYPE_VIDEO), a = FirstStream(dmx, AVMEDIA_TYPE_AUDIO);
        *pcVideo = *pcAudio = 0;
        AVPacket* pkt = av_packet_alloc();
        while (dmx.ReadPacket(pkt) == 0) {
            *pcVideo += pkt->stream_index == v ? 1 : 0;
            *pcAudio += pkt->stream_index == a ? 1 : 0;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
    };
    int cVideo = 0, cAudio = 0;
    count(MediaPath("h264_aac.mp4"), &cVideo, &cAudio);
    // The sound's chunk offsets: the table (stco) after the handler of type soun.
    std::vector<uint8_t> bytes = filters_test::ReadFileBytes(MediaPath("h264_aac.mp4"));
    const std::string text(bytes.begin(), bytes.end());
    size_t at = text.find("stco");
    while (at != std::string::npos && text.compare(text.rfind("hdlr", at) + 12, 4, "soun") != 0)
        at = text.find("stco", at + 4);
    ASSERT_NE(std::string::npos, at);
    const size_t entry = at + 12 + 4 * 24;  // the 25th chunk, in the middle of the film
    ASSERT_LT(entry + 4, bytes.size());
    bytes[entry] = 0x7F;  // 2 GiB on
    const std::string path = ::testing::TempDir() + "chunk_past_end.mp4";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    int cVideoLeft = 0, cAudioLeft = 0;
    count(path, &cVideoLeft, &cAudioLeft);
    EXPECT_EQ(cVideo, cVideoLeft);
    EXPECT_LT(cAudioLeft, cAudio);
    EXPECT_GE(cAudioLeft, cAudio - 2) << "a chunk holds one or two packets of sound";
    std::remove(path.c_str());
}

// A file that libavformat cannot seek in, or whose packets carry no key mark,
// is read again from its start: the packets after the seek begin before the
// target, not where reading stood.
TEST(EngineDemuxer, SeekInAFileThatCannotSeekReadsFromTheStart) {
    for (const char* name : {"no_seek.aud", "keyless.dfpwm"}) {
        SCOPED_TRACE(name);
        CDemuxer dmx;
        ASSERT_EQ(0, dmx.Open(MediaPath(name)));
        ASSERT_TRUE(dmx.CanSeek());
        AVPacket* pkt = av_packet_alloc();
        for (int i = 0; i < 40 && dmx.ReadPacket(pkt) == 0; ++i) av_packet_unref(pkt);
        EXPECT_EQ(0, dmx.Seek(10000000));  // 1 s
        EXPECT_EQ(0, dmx.ReadPacket(pkt));
        EXPECT_EQ(0, dmx.PacketTime(pkt));
        av_packet_free(&pkt);
    }
}

// Times count from the container's start, and so does the duration, also
// where the header gives it from 0 and the timeline starts at 10 s: it ends
// with the last picture.
TEST(EngineDemuxer, DurationCountsFromTheStartOfATimelineThatStartsLate) {
    for (const char* name : {"h264_at10.mp4", "h264_at10.mkv", "h264_aac.mp4"}) {
        CDemuxer dmx;
        ASSERT_EQ(0, dmx.Open(MediaPath(name))) << name;
        const int s = FirstStream(dmx, AVMEDIA_TYPE_VIDEO);
        int64_t rtEnd = 0;
        AVPacket* pkt = av_packet_alloc();
        while (dmx.ReadPacket(pkt) == 0) {
            if (pkt->stream_index == s)
                rtEnd = std::max<int64_t>(rtEnd, dmx.PacketTime(pkt) + dmx.PacketDuration(pkt));
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        EXPECT_NEAR(2.0, rtEnd / 1e7, 0.05) << name;
        EXPECT_NEAR(rtEnd / 1e7, dmx.Duration() / 1e7, 0.05) << name;
    }
}

// Where a file's stamps start again (recordings joined with cat), the
// packets after the join follow on: every picture's decode time is a frame
// after the one before, whether the second part was stamped behind the first
// or long after it. A gap shorter than 10 s (3 s here) is the recording's
// own and stays.
TEST(EngineDemuxer, StampsThatStartAgainMidwayFollowOn) {
    const struct {
        const char* name;
        double dLongestStep;  // between two pictures, s
    } cases[] = {{"joined_back.ts", 0.04}, {"joined_forward.ts", 0.04}, {"joined_gap.ts", 3.0}};
    for (const auto& c : cases) {
        CDemuxer dmx;
        ASSERT_EQ(0, dmx.Open(MediaPath(c.name))) << c.name;
        const int s = FirstStream(dmx, AVMEDIA_TYPE_VIDEO);
        std::vector<int64_t> times;
        AVPacket* pkt = av_packet_alloc();
        while (dmx.ReadPacket(pkt) == 0) {
            if (pkt->stream_index == s) times.push_back(dmx.PacketDecodeTime(pkt));
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        ASSERT_EQ(100u, times.size()) << c.name;
        int64_t rtLongest = 0;
        for (size_t i = 1; i < times.size(); ++i) {
            EXPECT_GT(times[i], times[i - 1]) << c.name << ", picture " << i;
            rtLongest = std::max(rtLongest, times[i] - times[i - 1]);
        }
        EXPECT_NEAR(c.dLongestStep, rtLongest / 1e7, 0.001) << c.name;
    }
}

// Raw PCM comes in packets of a tenth of a second; the first few, which the
// stream search reads to probe them, keep the container's smaller default.
TEST(EngineDemuxer, RawPcmComesInTenthsOfASecond) {
    CDemuxer dmx;
    ASSERT_EQ(0, dmx.Open(MediaPath("pcm16_long.wav")));  // 8 s, 44.1 kHz mono
    const AVCodecParameters* par = dmx.Stream(0)->codecpar;
    const int cbTenth = par->sample_rate * par->block_align / 10;
    AVPacket* pkt = av_packet_alloc();
    int cbLargest = 0;
    int64_t cbTotal = 0;
    while (dmx.ReadPacket(pkt) == 0) {
        EXPECT_EQ(0, pkt->size % par->block_align);
        cbLargest = std::max(cbLargest, pkt->size);
        cbTotal += pkt->size;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    EXPECT_EQ(cbTenth, cbLargest);
    EXPECT_EQ(80 * cbTenth, cbTotal);
}

// Containers whose demuxers keep no private options (their private data does
// not start with a class) with a single stream, which the raw PCM packet size
// looks at.
TEST(EngineDemuxer, OneStreamFilesOfEveryContainerOpenAndRead) {
    for (const char* name : {"one_vorbis.ogg", "one_opus.opus", "one_pcm.aiff", "one_pcm.caf",
                             "one_wavpack.wv", "one_mpeg2.mpg"}) {
        CDemuxer dmx;
        ASSERT_EQ(0, dmx.Open(MediaPath(name))) << name;
        EXPECT_EQ(1u, dmx.StreamCount()) << name;
        AVPacket* pkt = av_packet_alloc();
        int nPackets = 0;
        while (dmx.ReadPacket(pkt) == 0) {
            ++nPackets;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        EXPECT_GT(nPackets, 0) << name;
    }
}

// The probe's demuxer serves the Open that follows, which reads the file from
// its start; a file written anew in between is read as it is now.
TEST(EngineDemuxer, OpenAfterTheProbeReadsTheFileAsItIsNow) {
    const std::string path = ::testing::TempDir() + "probed_then_opened";
    auto write = [&](const char* name) {
        const std::vector<uint8_t> bytes = filters_test::ReadFileBytes(MediaPath(name));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    auto countPackets = [](CDemuxer& dmx) {
        AVPacket* pkt = av_packet_alloc();
        int n = 0;
        for (; dmx.ReadPacket(pkt) == 0; ++n) av_packet_unref(pkt);
        av_packet_free(&pkt);
        return n;
    };
    CDemuxer fresh;
    ASSERT_EQ(0, fresh.Open(MediaPath("one_vorbis.ogg")));
    const int nPackets = countPackets(fresh);

    write("one_vorbis.ogg");
    ASSERT_TRUE(ProbeFile(path, nullptr));
    CDemuxer probed;
    ASSERT_EQ(0, probed.Open(path));
    EXPECT_EQ(1u, probed.StreamCount());
    EXPECT_EQ(nPackets, countPackets(probed)) << "not read from the start";

    ASSERT_TRUE(ProbeFile(path, nullptr));
    write("h264_aac.mp4");
    CDemuxer changed;
    ASSERT_EQ(0, changed.Open(path));
    EXPECT_EQ(2u, changed.StreamCount()) << "the probe's demuxer of the file as it was";
    std::remove(path.c_str());
}

// A relative name that reads like a URL (a scheme, then a colon) and names a
// file in the current folder is that file, not another file or standard
// input; where no such file exists, a file URL names the file after it.
TEST(EngineDemuxer, NamesThatLookLikeUrlsAreFiles) {
    const std::string dir = ::testing::TempDir() + "url_like_names";
    std::filesystem::create_directories(dir);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    auto copy = [](const char* from, const std::string& to) {
        std::filesystem::copy_file(MediaPath(from), to, std::filesystem::copy_options::overwrite_existing);
    };
    copy("h264_aac.mp4", "x.ogg");  // what "file:x.ogg" names as a URL: two streams
    for (const std::string name : {"file:x.ogg", "colon:x.ogg", "pipe:0"}) {
        copy("one_vorbis.ogg", name);
        CDemuxer dmx;
        EXPECT_EQ(0, dmx.Open(name)) << name;
        EXPECT_EQ(1u, dmx.StreamCount()) << name;
        EXPECT_EQ(0, dmx.Rewind()) << name;
        EXPECT_EQ(1u, dmx.StreamCount()) << name << " opened again";
        EXPECT_TRUE(ProbeFile(name, nullptr)) << name;
    }
    std::filesystem::remove("file:x.ogg");
    CDemuxer url;
    EXPECT_EQ(0, url.Open("file:x.ogg"));
    EXPECT_EQ(2u, url.StreamCount()) << "file:x.ogg, once no file has that name";
    std::filesystem::current_path(before);
    std::filesystem::remove_all(dir);
}

TEST(EngineDemuxer, DamagedFilesDoNotOpen) {
    for (const char* name : {"truncated.mp4", "garbage.avi", "no_such_file.avi"}) {
        CDemuxer dmx;
        EXPECT_LT(dmx.Open(MediaPath(name)), 0) << name;
        EXPECT_FALSE(ProbeFile(MediaPath(name), nullptr)) << name;
    }
    bool bAsf = false;
    EXPECT_TRUE(ProbeFile(MediaPath("wmv_wma.asf"), &bAsf));
    EXPECT_TRUE(bAsf);
}

}  // namespace
