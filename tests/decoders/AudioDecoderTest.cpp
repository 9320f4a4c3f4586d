// CAudioFileDecoder over real files written by tests/media/make_audio_media.sh (the
// ffmpeg CLI's lavfi tones; NAME.s16 is ffmpeg's own s16le decode of NAME),
// through the layer's graph manager and system filters. Messages are read
// back through the real companions: ivolog.dll writes to IVOLOG_FILE and
// Zemblo2.0.Dll to ZEMBLO_FILE, both looked up per line, so each test points
// them at files of its own.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <pomrel_layer.h>
#include <pomrel_system_filters.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../support/ParamNames.h"
#include "AudioFileDecoder.h"

namespace fs = std::filesystem;

namespace {

const fs::path kMedia = fs::path(POMREL_TEST_DATA_DIR) / "media";

std::u16string Wide(const std::string& utf8) {
    int cch = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, NULL, 0);
    std::u16string s(static_cast<size_t>(cch > 0 ? cch : 1), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, reinterpret_cast<LPWSTR>(&s[0]), cch);
    s.resize(s.size() - 1);
    return s;
}

std::string Narrow(const std::u16string& wide) {
    std::string s;
    for (char16_t c : wide) s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// The payload of a RIFF WAVE file's "data" chunk, found by walking the chunks
// (24-bit WAV from ffmpeg carries an extensible format, so the header is not
// 44 bytes); empty when there is none.
std::vector<uint8_t> WavDataChunk(const std::vector<uint8_t>& file) {
    auto le32 = [&](size_t at) {
        return static_cast<uint32_t>(file[at]) | static_cast<uint32_t>(file[at + 1]) << 8 |
               static_cast<uint32_t>(file[at + 2]) << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
    };
    if (file.size() < 12 || memcmp(file.data(), "RIFF", 4) != 0 || memcmp(file.data() + 8, "WAVE", 4) != 0)
        return {};
    for (size_t at = 12; at + 8 <= file.size();) {
        const size_t cb = le32(at + 4);
        const size_t body = at + 8;
        if (memcmp(file.data() + at, "data", 4) == 0)
            return std::vector<uint8_t>(file.begin() + body, file.begin() + std::min(body + cb, file.size()));
        at = body + cb + (cb & 1);  // chunks are padded to an even size
    }
    return {};
}

// The decoder as the host holds it: through the table, destroyed by slot 0.
struct DecoderDeleter {
    void operator()(CAudioFileDecoder* p) const { p->ScalarDeletingDestructor(POMREL_DELETE_FLAG_FREE); }
};
using DecoderPtr = std::unique_ptr<CAudioFileDecoder, DecoderDeleter>;

// Everything GetFrame delivers until it returns NULL; the clock is checked
// against the bytes on the way.
std::vector<uint8_t> ReadToEnd(CAudioFileDecoder* pDecoder, size_t cbLimit = 64u << 20) {
    std::vector<uint8_t> data;
    while (data.size() < cbLimit) {
        const CapturedFrame* pFrame = pDecoder->GetFrame();
        if (pFrame == NULL) break;
        EXPECT_EQ(pFrame->nKind, POMREL_FRAME_AUDIO);
        data.insert(data.end(), pFrame->pData, pFrame->pData + pFrame->nDataLength);
    }
    return data;
}

class AudioDecoderTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { CoInitializeEx(NULL, COINIT_MULTITHREADED); }
    static void TearDownTestSuite() { CoUninitialize(); }

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        m_dir = fs::path(POMREL_TEST_DATA_DIR) / "audio-tests" / name;
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        setenv("IVOLOG_FILE", (m_dir / "log.txt").c_str(), 1);
        setenv("ZEMBLO_FILE", (m_dir / "trace.txt").c_str(), 1);
        m_cLiveAtStart = PomrelLiveComObjects();
        ASSERT_TRUE(fs::exists(kMedia / "tone_s16.wav"))
            << "media missing: build the audio_test_media target";
    }

    void TearDown() override {
        PomrelSetWmaDecoderRegistered(TRUE);
        EXPECT_EQ(PomrelLiveComObjects(), m_cLiveAtStart) << "COM objects left alive";
    }

    std::vector<std::string> Log() const { return ReadLines(m_dir / "log.txt"); }
    std::vector<std::string> Trace() const { return ReadLines(m_dir / "trace.txt"); }

    // A new decoder opened on path; *pbOpened gets Open's answer.
    static DecoderPtr OpenDecoder(const std::u16string& path, BOOL* pbOpened) {
        DecoderPtr p(new CAudioFileDecoder());
        *pbOpened = static_cast<AudioDecoder*>(p.get())->Open(reinterpret_cast<LPCWSTR>(path.c_str()), 0, 0);
        return p;
    }
    static DecoderPtr OpenMedia(const std::string& name) {
        BOOL bOpened = FALSE;
        DecoderPtr p = OpenDecoder(Wide((kMedia / name).string()), &bOpened);
        EXPECT_EQ(bOpened, 1) << name;
        return p;
    }

    fs::path m_dir;
    LONG m_cLiveAtStart = 0;
};

// ---------------------------------------------------------------------------
// The table as a C host sees it
// ---------------------------------------------------------------------------

// Every position of the raw table reaches the operation the sdk header names,
// and a decoder without a graph gives the zero results.
TEST_F(AudioDecoderTest, RawTablePositionsOnAClosedDecoder) {
    CAudioFileDecoder* pDecoder = new CAudioFileDecoder();
    AudioDecoder* pHost = pDecoder;
    const AudioDecoderVtbl* pTable = *reinterpret_cast<const AudioDecoderVtbl* const*>(pHost);
    EXPECT_EQ(pTable->GetMediaFormat(pHost), pDecoder->GetMediaFormat());
    const MediaStreamInfo* pInfo = pTable->GetAudioInfo(pHost);
    EXPECT_EQ(pInfo, pDecoder->GetAudioInfo());
    const uint8_t* pBytes = reinterpret_cast<const uint8_t*>(pInfo);
    EXPECT_TRUE(std::all_of(pBytes, pBytes + 648 + 522, [](uint8_t b) { return b == 0; }))
        << "zero blocks and path";
    EXPECT_EQ(pTable->GetFrame(pHost), nullptr);
    EXPECT_EQ(pTable->GetCurrentTime(pHost), 0.0);
    EXPECT_EQ(pTable->SeekTime(pHost, 1.5), 0.0);
    EXPECT_EQ(pTable->Open(pHost, NULL, 0, 0), 0);
    pTable->Close(pHost);
    EXPECT_EQ(pTable->ScalarDeletingDestructor(pHost, POMREL_DELETE_FLAG_FREE), static_cast<void*>(pHost));
    EXPECT_TRUE(Trace().empty());
    EXPECT_TRUE(Log().empty());
}

// ---------------------------------------------------------------------------
// Opening and fetching
// ---------------------------------------------------------------------------

struct SourceCase {
    const char* name;
    uint32_t nSampleRate;
    double dDuration;  // whole seconds of the file
    uint32_t dwFourCC;
};

class AudioSourceTest : public AudioDecoderTest, public ::testing::WithParamInterface<SourceCase> {};

// The sound delivered from the start is ffmpeg's decode, byte for byte; the
// clock advances by bytes / nAvgBytesPerSec; both blocks describe the stream.
TEST_P(AudioSourceTest, DeliversFfmpegsDecodeFromTheStart) {
    const SourceCase& c = GetParam();
    DecoderPtr pDecoder = OpenMedia(c.name);
    ASSERT_TRUE(pDecoder);
    AudioDecoder* pHost = pDecoder.get();

    const AudioMediaFormat* pFormat = pDecoder->GetMediaFormat();
    EXPECT_EQ(pFormat->nSampleRate, c.nSampleRate);
    EXPECT_EQ(pFormat->nChannels, 2u);
    EXPECT_EQ(pFormat->nBitsPerSample, 16u);
    EXPECT_EQ(pFormat->nAvgBytesPerSec, static_cast<int32_t>(c.nSampleRate * 4));
    EXPECT_EQ(pFormat->dDuration, c.dDuration);
    EXPECT_EQ(pFormat->dwFlags, 0u);

    const MediaStreamInfo* pInfo = pHost->GetAudioInfo();
    EXPECT_EQ(pInfo->nKind, 3);
    EXPECT_EQ(pInfo->nStreamCode, 100);
    EXPECT_EQ(pInfo->dwCodecFourCC, c.dwFourCC);
    EXPECT_EQ(memcmp(pInfo->AudioFormat, pFormat, sizeof(AudioMediaFormat)), 0);
    EXPECT_EQ(pInfo->dDuration, c.dDuration);
    const VideoMediaFormat zeroVideo = {};
    EXPECT_EQ(memcmp(&pInfo->VideoFormat, &zeroVideo, sizeof(zeroVideo)), 0);
    // The path of the open file follows the block.
    const std::u16string path = Wide((kMedia / c.name).string());
    EXPECT_EQ(
        std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(pInfo) + 648)),
        path);

    std::vector<uint8_t> data;
    const CapturedFrame* pFirst = NULL;
    const CapturedFrame* pFrame = NULL;
    double dClock = 0.0;
    while ((pFrame = pHost->GetFrame()) != NULL) {
        if (pFirst == NULL) pFirst = pFrame;
        EXPECT_EQ(pFrame, pFirst) << "the record stays at one address";
        data.insert(data.end(), pFrame->pData, pFrame->pData + pFrame->nDataLength);
        dClock += static_cast<double>(pFrame->nDataLength) / pFormat->nAvgBytesPerSec;
    }
    const std::vector<uint8_t> reference = ReadBytes(kMedia / (std::string(c.name) + ".s16"));
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(data.size(), reference.size());
    EXPECT_TRUE(data == reference) << "the PCM differs from ffmpeg's decode";
    if (data != reference)
        std::ofstream(m_dir / "delivered.s16", std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // A seekable stream reports the graph's position; the decoder's own clock
    // is what play-only streams report and must agree with the bytes.
    EXPECT_NEAR(dClock, static_cast<double>(reference.size()) / pFormat->nAvgBytesPerSec, 1e-9);
    EXPECT_EQ(pHost->GetFrame(), nullptr) << "the end stays the end";
}

INSTANTIATE_TEST_SUITE_P(
    Files, AudioSourceTest,
    ::testing::Values(SourceCase{"tone_s16.wav", 44100, 2.0, 0}, SourceCase{"tone.mp3", 44100, 3.0, 0},
                      SourceCase{"tone.m4a", 44100, 3.0, 0}, SourceCase{"tone.webm", 48000, 3.0, 0},
                      SourceCase{"tone.wma", 44100, 3.0, POMREL_FOURCC_WMA},
                      SourceCase{"film.mp4", 44100, 2.0, 0}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return ParamNameOfFile(info.param.name); });

// 8- and 24-bit WAV: the samples arrive as stored in the file's data chunk.
TEST_F(AudioDecoderTest, WavOfOtherSampleSizesArrivesAsStored) {
    struct {
        const char* name;
        uint32_t nBits;
    } cases[] = {{"tone_u8.wav", 8}, {"tone_s24.wav", 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderPtr pDecoder = OpenMedia(c.name);
        ASSERT_TRUE(pDecoder);
        EXPECT_EQ(pDecoder->GetMediaFormat()->nBitsPerSample, c.nBits);
        EXPECT_EQ(pDecoder->GetMediaFormat()->nAvgBytesPerSec, static_cast<int32_t>(44100 * 2 * c.nBits / 8));
        const std::vector<uint8_t> file = ReadBytes(kMedia / c.name);
        const std::vector<uint8_t> stored = WavDataChunk(file);
        ASSERT_FALSE(stored.empty());
        EXPECT_TRUE(ReadToEnd(pDecoder.get()) == stored);
    }
}

// A film: the decoder keeps only the sound's branch.
TEST_F(AudioDecoderTest, FilmKeepsOnlyTheSoundBranch) {
    DecoderPtr pDecoder = OpenMedia("film.mp4");
    ASSERT_TRUE(pDecoder);
    const std::vector<std::string> log = Log();
    auto it = std::find(log.begin(), log.end(),
                        "DSAD Success to Load File [" + (kMedia / "film.mp4").string() + "]");
    ASSERT_NE(it, log.end());
    std::vector<std::string> filters;
    for (++it; it != log.end(); ++it)
        if (it->rfind("Filter:", 0) == 0) filters.push_back(it->substr(7));
    EXPECT_TRUE(std::find(filters.begin(), filters.end(), "GetFrame Filter") != filters.end());
    EXPECT_TRUE(std::find(filters.begin(), filters.end(), "Null Renderer") != filters.end());
    for (const std::string& f : filters) EXPECT_EQ(f.find("Video"), std::string::npos) << f;
}

// Messages of a successful open, in order, on both channels.
TEST_F(AudioDecoderTest, OpenWritesItsMessages) {
    const std::string path = (kMedia / "tone_s16.wav").string();
    { DecoderPtr pDecoder = OpenMedia("tone_s16.wav"); }
    const std::vector<std::string> trace = Trace();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace[0], "DSAD Opening... [" + path + "]");
    EXPECT_TRUE(Contains(trace, "DSAD Success to Load File [" + path + "]"));
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "DSAD Success to Load File [" + path + "]");
    EXPECT_EQ(log[1], "%%%% [Filters] -----------------------------------------------------");
    EXPECT_FALSE(Contains(log, "DSAD Opening... [" + path + "]")) << "the opening line is trace only";
}

// ---------------------------------------------------------------------------
// Windows Media
// ---------------------------------------------------------------------------

// Without the Windows Media audio decoder the reader renders only the
// pictures of a film; the repair registers the decoder through the system
// directory's regsvr32 and the sound then opens.
TEST_F(AudioDecoderTest, WmaOpensAfterTheRegistrationRepair) {
    PomrelSetWmaDecoderRegistered(FALSE);
    ASSERT_FALSE(PomrelIsWmaDecoderRegistered());
    DecoderPtr pDecoder = OpenMedia("film.asf");
    ASSERT_TRUE(pDecoder);
    EXPECT_TRUE(PomrelIsWmaDecoderRegistered());
    EXPECT_EQ(pDecoder->GetAudioInfo()->dwCodecFourCC, POMREL_FOURCC_WMA);
    const std::vector<uint8_t> reference = ReadBytes(kMedia / "film.asf.s16");
    EXPECT_TRUE(ReadToEnd(pDecoder.get()) == reference);
}

// ---------------------------------------------------------------------------
// Bad input
// ---------------------------------------------------------------------------

TEST_F(AudioDecoderTest, VideoOnlyFileFailsAtTheRendererSearch) {
    BOOL bOpened = TRUE;
    const std::string path = (kMedia / "video_only.avi").string();
    { DecoderPtr p = OpenDecoder(Wide(path), &bOpened); }
    EXPECT_EQ(bOpened, 0);
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "DOZ ERROR::GetSupportIIDFilter: IID_IBasicAudio Error!");
    EXPECT_TRUE(Contains(log, "DOZ ERROR::AddGetFrameFilter Error!"));
    EXPECT_TRUE(Contains(log, "DSAD Failed to Load File [" + path + "]"));
    const std::vector<std::string> trace = Trace();
    ASSERT_GE(trace.size(), 4u);
    EXPECT_EQ(trace[0], "DSAD Opening... [" + path + "]");
    EXPECT_EQ(trace[1], "DOZ ERROR::GetSupportIIDFilter: IID_IBasicAudio Error!");
}

// Paths that the decoder must refuse (or open, where there is sound): no
// crash, no hang, nothing left alive, the messages that the outcome calls for.
TEST_F(AudioDecoderTest, BadInputTable) {
    const fs::path scratch = m_dir / "files";
    fs::create_directories(scratch);
    // A real file behind a path of more than 260 units.
    fs::path longDir = scratch;
    while (longDir.string().size() < 280) longDir /= std::string(40, 'd');
    fs::create_directories(longDir);
    fs::copy_file(kMedia / "tone_s16.wav", longDir / "tone_s16.wav");
    // A real file behind a path with letters beyond ASCII.
    const fs::path unicode = scratch / u8"t\u00f6n \u00e9t\u00e9 \u4e2d.wav";
    fs::copy_file(kMedia / "tone_s16.wav", unicode);

    enum Outcome { kSilentRefusal, kFailedLoad, kOpened };
    struct {
        const char* what;
        std::string path;  // empty: NULL
        Outcome outcome;
    } cases[] = {
        {"NULL path", "", kSilentRefusal},
        {"missing file", (scratch / "missing.wav").string(), kSilentRefusal},
        {"directory", scratch.string(), kSilentRefusal},
        {"300-character path", (longDir / "tone_s16.wav").string(), kSilentRefusal},
        {"zero-byte file", (kMedia / "empty.wav").string(), kFailedLoad},
        {"truncated file", (kMedia / "truncated.m4a").string(), kFailedLoad},
        {"garbage file", (kMedia / "garbage.wav").string(), kFailedLoad},
        {"video-only file", (kMedia / "video_only.avi").string(), kFailedLoad},
        {"non-ASCII path", unicode.string(), kOpened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(m_dir / "log.txt");
        fs::remove(m_dir / "trace.txt");
        const LONG cLive = PomrelLiveComObjects();
        BOOL bOpened = 2;
        {
            DecoderPtr p(new CAudioFileDecoder());
            const std::u16string wide = Wide(c.path);
            bOpened = p->Open(c.path.empty() ? NULL : reinterpret_cast<LPCWSTR>(wide.c_str()), 0, 0);
            if (bOpened) EXPECT_FALSE(ReadToEnd(p.get()).empty());
        }
        EXPECT_EQ(PomrelLiveComObjects(), cLive);
        const std::vector<std::string> log = Log();
        switch (c.outcome) {
            case kSilentRefusal:
                EXPECT_EQ(bOpened, 0);
                EXPECT_TRUE(log.empty());
                EXPECT_TRUE(Trace().empty());
                break;
            case kFailedLoad:
                EXPECT_EQ(bOpened, 0);
                EXPECT_TRUE(Contains(log, "DSAD Failed to Load File [" + c.path + "]"));
                break;
            case kOpened:
                EXPECT_EQ(bOpened, 1);
                EXPECT_TRUE(Contains(log, "DSAD Success to Load File [" + c.path + "]"));
                break;
        }
    }
}

// A refused path leaves an open decoder as it was.
TEST_F(AudioDecoderTest, RefusedPathKeepsTheOpenFile) {
    DecoderPtr pDecoder = OpenMedia("tone_s16.wav");
    ASSERT_TRUE(pDecoder);
    EXPECT_EQ(pDecoder->Open(NULL, 0, 0), 0);
    const std::u16string missing = Wide((m_dir / "missing.wav").string());
    EXPECT_EQ(pDecoder->Open(reinterpret_cast<LPCWSTR>(missing.c_str()), 0, 0), 0);
    const std::vector<uint8_t> reference = ReadBytes(kMedia / "tone_s16.wav.s16");
    EXPECT_TRUE(ReadToEnd(pDecoder.get()) == reference);
}

// ---------------------------------------------------------------------------
// Seeking
// ---------------------------------------------------------------------------

// After SeekTime the next sample starts within 0.2 s before the position the
// graph reported and its bytes are the reference's bytes at its own time; the
// same target gives the same answer every time.
TEST_F(AudioDecoderTest, SeekTimeLandsWhereTheRulesSay) {
    DecoderPtr pDecoder = OpenMedia("tone_s16.wav");
    ASSERT_TRUE(pDecoder);
    const std::vector<uint8_t> reference = ReadBytes(kMedia / "tone_s16.wav.s16");
    const int32_t nAvg = pDecoder->GetMediaFormat()->nAvgBytesPerSec;
    const double targets[] = {1.0, 0.0, 2.2, 0.37, 1.5, 0.0001, 2.0, 0.5, 1.0, 0.37};
    std::vector<std::pair<double, std::vector<uint8_t>>> first;
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < std::size(targets); ++i) {
            const double dTarget = targets[i];
            SCOPED_TRACE(::testing::Message() << "pass " << pass << " target " << dTarget);
            const double dReached = pDecoder->SeekTime(dTarget);
            EXPECT_NEAR(dReached, dTarget, 0.05);
            EXPECT_NEAR((pDecoder->GetCurrentTime)(), dReached, 0.3);
            // The sample that ended the catch-up is in the record.
            const CapturedFrame* pFrame = static_cast<AudioDecoder*>(pDecoder.get())->GetFrame();
            ASSERT_NE(pFrame, nullptr);
            const int64_t rtReached = static_cast<int64_t>(dReached * 10000000.0);
            EXPECT_LT(rtReached - pFrame->rtStart,
                      2000000 + 10000000 * static_cast<int64_t>(pFrame->nDataLength) / nAvg);
            // Stamps are in 100 ns units, so a sample's start is rounded: take the nearest frame.
            const int64_t offset = (pFrame->rtStart * nAvg + 20000000) / 40000000 * 4;
            ASSERT_GE(offset, 0);
            ASSERT_LE(offset + pFrame->nDataLength, static_cast<int64_t>(reference.size()));
            EXPECT_EQ(memcmp(pFrame->pData, reference.data() + offset, pFrame->nDataLength), 0)
                << "the bytes are not the reference's at rtStart " << pFrame->rtStart;
            std::vector<uint8_t> bytes(pFrame->pData, pFrame->pData + pFrame->nDataLength);
            if (pass == 0) {
                first.emplace_back(dReached, bytes);
            } else {
                EXPECT_EQ(dReached, first[i].first);
                EXPECT_TRUE(bytes == first[i].second);
            }
        }
    }
    EXPECT_TRUE(Contains(Trace(), "SeekTime dTime:0.37"));
}

// A seek past the end: the answer is the position the graph reported, the
// call returns, and the decoder still rewinds and plays from the start.
TEST_F(AudioDecoderTest, SeekPastTheEnd) {
    DecoderPtr pDecoder = OpenMedia("tone_s16.wav");
    ASSERT_TRUE(pDecoder);
    const double dReached = pDecoder->SeekTime(10.0);
    EXPECT_GE(dReached, 2.0);
    // The end-of-stream search left the graph within 0.1 s of the last
    // position that still delivers a sample.
    EXPECT_NEAR((pDecoder->GetCurrentTime)(), 2.5, 0.35);
    EXPECT_EQ(pDecoder->SeekTime(0.0), 0.0);
    const std::vector<uint8_t> reference = ReadBytes(kMedia / "tone_s16.wav.s16");
    std::vector<uint8_t> data = ReadToEnd(pDecoder.get());
    ASSERT_GE(data.size(), 4u);
    // The catch-up after the rewind consumed the first sample.
    const size_t cbSkipped = reference.size() - data.size();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), reference.begin() + cbSkipped));
}

// Close releases the graph and the clock; the blocks keep their content; the
// decoder can open again.
TEST_F(AudioDecoderTest, CloseAndReopen) {
    DecoderPtr pDecoder = OpenMedia("tone.mp3");
    ASSERT_TRUE(pDecoder);
    ASSERT_NE(pDecoder->GetFrame(), nullptr);
    const AudioMediaFormat before = *pDecoder->GetMediaFormat();
    pDecoder->Close();
    EXPECT_EQ(pDecoder->GetFrame(), nullptr);
    EXPECT_EQ((pDecoder->GetCurrentTime)(), 0.0);
    EXPECT_EQ(pDecoder->SeekTime(1.0), 0.0);
    EXPECT_EQ(memcmp(&before, pDecoder->GetMediaFormat(), sizeof(before)), 0);
    EXPECT_EQ(PomrelLiveComObjects(), m_cLiveAtStart);
    const std::u16string path = Wide((kMedia / "tone_s16.wav").string());
    ASSERT_EQ(pDecoder->Open(reinterpret_cast<LPCWSTR>(path.c_str()), 0, 0), 1);
    EXPECT_TRUE(ReadToEnd(pDecoder.get()) == ReadBytes(kMedia / "tone_s16.wav.s16"));
}

}  // namespace
