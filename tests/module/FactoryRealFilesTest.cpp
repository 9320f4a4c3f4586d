// The factory and the probe on real files (tests/media/make_audio_media.sh),
// through pomrel.so loaded by path as a host loads it: each destroy entry
// takes either kind of decoder, the probe's records hold the decoders' blocks
// at their offsets, the longest duration wins, and a refused extension opens
// nothing at all.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ModuleLibraries.h"
#include "../support/ParamNames.h"

namespace fs = std::filesystem;

namespace {

const fs::path kMedia = fs::path(POMREL_TEST_DATA_DIR) / "media";

std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t CountPrefixed(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (const auto& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
}

// The module fixture with the trace channel pointed at a file of the test's
// own, and quonda's walk entries for reading descriptions back.
class RealFileTest : public ModuleFixture {
  protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        m_dir = fs::path(POMREL_TEST_DATA_DIR) / "module" / name;
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        setenv("ZEMBLO_FILE", (m_dir / "trace.txt").c_str(), 1);
        setenv("IVOLOG_FILE", (m_dir / "log.txt").c_str(), 1);
        m_hQuonda = LoadLibraryW(WideOf(std::string(POMREL_BIN_DIR) + "/" QUONDA_LIBRARY_NAME).c_str());
        ASSERT_NE(m_hQuonda, nullptr);
        pfnProgramCount = OrdinalEntry<PFN_QuondaGetProgramCount>(m_hQuonda, QUONDA_ORD_GET_PROGRAM_COUNT);
        pfnProgram = OrdinalEntry<PFN_QuondaGetProgram>(m_hQuonda, QUONDA_ORD_GET_PROGRAM);
        pfnStreamCount = OrdinalEntry<PFN_QuondaGetStreamCount>(m_hQuonda, QUONDA_ORD_GET_STREAM_COUNT);
        pfnStream = OrdinalEntry<PFN_QuondaGetStream>(m_hQuonda, QUONDA_ORD_GET_STREAM);
        ASSERT_TRUE(pfnProgramCount && pfnProgram && pfnStreamCount && pfnStream);
        ASSERT_TRUE(fs::exists(kMedia / "film.mp4")) << "media missing: build the audio_test_media target";
    }
    void TearDown() override {
        if (m_hQuonda) FreeLibrary(m_hQuonda);
        ModuleFixture::TearDown();
    }
    std::vector<std::string> Trace() const { return ReadLines(m_dir / "trace.txt"); }
    static std::u16string Path(const fs::path& path) { return WideOf(path.string()); }

    fs::path m_dir;
    HMODULE m_hQuonda = NULL;
    PFN_QuondaGetProgramCount pfnProgramCount = NULL;
    PFN_QuondaGetProgram pfnProgram = NULL;
    PFN_QuondaGetStreamCount pfnStreamCount = NULL;
    PFN_QuondaGetStream pfnStream = NULL;
};

// The decoders as the host sees them: through their tables.
const VideoDecoderTable* VideoTable(void* p) { return *reinterpret_cast<const VideoDecoderTable* const*>(p); }
const AudioDecoderVtbl* AudioTable(void* p) { return *reinterpret_cast<const AudioDecoderVtbl* const*>(p); }

TEST_F(RealFileTest, EitherDestroyEntryTakesEitherDecoder) {
    const std::u16string film = Path(kMedia / "film.mp4");
    struct Case {
        bool bVideo;
        bool bDestroyWithVideoEntry;
    } cases[] = {{false, true}, {true, false}, {true, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "video " << c.bVideo << " destroyed by 101 " << c.bDestroyWithVideoEntry);
        const LONG nLive = PomrelLiveComObjects();
        void* p = (c.bVideo ? pfnCreateVideo : pfnCreateAudio)(film.c_str(), 0, 0, 12345);
        ASSERT_NE(p, nullptr);
        EXPECT_GT(PomrelLiveComObjects(), nLive) << "an open decoder holds its graph";
        // The decoder handed out is open: it delivers at once.
        if (c.bVideo) {
            auto* pVideo = static_cast<VideoDecoder*>(p);
            EXPECT_NE(VideoTable(p)->GetFrame(pVideo), nullptr);
            EXPECT_EQ(VideoTable(p)->GetVideoInfo(pVideo)->nKind, POMREL_STREAM_KIND_VIDEO);
        } else {
            auto* pAudio = static_cast<AudioDecoder*>(p);
            EXPECT_NE(AudioTable(p)->GetFrame(pAudio), nullptr);
            EXPECT_EQ(AudioTable(p)->GetAudioInfo(pAudio)->nKind, 3);
        }
        (c.bDestroyWithVideoEntry ? pfnDestroyVideo : pfnDestroyAudio)(p);
        EXPECT_EQ(PomrelLiveComObjects(), nLive) << "the destroy entry released the graph";
    }
}

// A file that renders but lacks the decoder's kind: NULL, the graph released.
TEST_F(RealFileTest, FileWithoutTheKindGivesNull) {
    const std::u16string video = Path(kMedia / "video_only.avi");
    const std::u16string audio = Path(kMedia / "tone_s16.wav");
    EXPECT_EQ(pfnCreateAudio(video.c_str(), 0, 0, 0), nullptr);
    EXPECT_EQ(pfnCreateVideo(audio.c_str(), 0, 0, 0), nullptr);
    const auto trace = Trace();
    EXPECT_EQ(CountPrefixed(trace, "DSAD Failed to Load File ["), 1u);
    EXPECT_EQ(CountPrefixed(trace, "DSVD Failed to Load File ["), 1u);
}

struct ProbeCase {
    const char* name;
    bool bVideo;
    bool bAudio;
};

class ProbeRealFileTest : public RealFileTest, public ::testing::WithParamInterface<ProbeCase> {};

// One program; the video stream first; each stream holds its decoder's
// blocks at their offsets; the description's FOURCC is the stream entered
// last; the longest duration on the program and the description.
TEST_P(ProbeRealFileTest, RecordsHoldTheDecodersBlocks) {
    const ProbeCase& c = GetParam();
    const std::u16string path = Path(kMedia / c.name);

    // What the decoders themselves report, for comparison.
    std::vector<uint8_t> videoFormat(48, 0), audioFormat(32, 0);
    uint32_t dwAudioFourCC = 0;
    if (c.bVideo) {
        void* p = pfnCreateVideo(path.c_str(), 0, 0, 0);
        ASSERT_NE(p, nullptr);
        const MediaStreamInfo* pInfo = VideoTable(p)->GetVideoInfo(static_cast<VideoDecoder*>(p));
        memcpy(videoFormat.data(), &pInfo->VideoFormat, 48);
        pfnDestroyVideo(p);
    }
    if (c.bAudio) {
        void* p = pfnCreateAudio(path.c_str(), 0, 0, 0);
        ASSERT_NE(p, nullptr);
        const MediaStreamInfo* pInfo = AudioTable(p)->GetAudioInfo(static_cast<AudioDecoder*>(p));
        memcpy(audioFormat.data(), pInfo->AudioFormat, 32);
        dwAudioFourCC = pInfo->dwCodecFourCC;
        pfnDestroyAudio(p);
    }
    double dVideo = 0.0, dAudio = 0.0;
    memcpy(&dVideo, videoFormat.data() + 16, 8);
    memcpy(&dAudio, audioFormat.data() + 16, 8);

    QuondaDescription* pDescription = pfnGetDescription(path.c_str(), 77);
    ASSERT_NE(pDescription, nullptr);
    ASSERT_EQ(pfnProgramCount(pDescription), 1);
    QuondaProgram* pProgram = pfnProgram(pDescription, 0);
    ASSERT_NE(pProgram, nullptr);
    ASSERT_EQ(pfnStreamCount(pProgram), (int)c.bVideo + (int)c.bAudio);

    int nIndex = 0;
    double dLongest = 0.0;
    if (c.bVideo) {
        const QuondaStream* pStream = pfnStream(pProgram, nIndex++);
        EXPECT_EQ(pStream->nKind, QUONDA_KIND_VIDEO);
        EXPECT_EQ(pStream->nCode, 101);
        EXPECT_EQ(pStream->dwFourCC, 0u);  // the video decoder leaves its codec tag 0
        EXPECT_EQ(memcmp(pStream->VideoFormat, videoFormat.data(), 48), 0);
        EXPECT_EQ(pStream->dDuration, dVideo);
        EXPECT_GT(dVideo, 1.5);
        dLongest = dVideo;
    }
    if (c.bAudio) {
        const QuondaStream* pStream = pfnStream(pProgram, nIndex++);
        EXPECT_EQ(pStream->nKind, QUONDA_KIND_AUDIO);
        EXPECT_EQ(pStream->nCode, 100);
        EXPECT_EQ(pStream->dwFourCC, dwAudioFourCC);
        EXPECT_EQ(memcmp(pStream->AudioFormat, audioFormat.data(), 32), 0);
        EXPECT_EQ(pStream->dDuration, dAudio);
        EXPECT_EQ(dAudio, (double)(int)dAudio) << "the audio decoder reports whole seconds";
        if (dAudio > dLongest) dLongest = dAudio;
        EXPECT_EQ(pDescription->dwFourCC, dwAudioFourCC);
    }
    EXPECT_EQ(pProgram->dDuration, dLongest);
    EXPECT_EQ(pDescription->dDuration, dLongest);
    EXPECT_EQ(pfnFreeDescription(pDescription), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProbeRealFileTest,
    ::testing::Values(ProbeCase{"film.mp4", true, true}, ProbeCase{"film_long_sound.mp4", true, true},
                      ProbeCase{"film_long_pictures.mp4", true, true}, ProbeCase{"film.asf", true, true},
                      ProbeCase{"tone_s16.wav", false, true}, ProbeCase{"video_only.avi", true, false}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return ParamNameOfFile(info.param.name); });

// The longer of the two streams gives the file's duration. The system source
// reports the container's duration on every pin, so the sound (whole seconds)
// never exceeds the pictures here: 3.4 s of pictures beat 3.0 s of sound, and
// an equal sound duration leaves the pictures' value.
TEST_F(RealFileTest, LongestDurationWins) {
    struct Case {
        const char* name;
        double dVideo;
        double dAudio;
    } cases[] = {{"film_long_pictures.mp4", 3.4, 3.0}, {"film_long_sound.mp4", 3.0, 3.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string path = Path(kMedia / c.name);
        QuondaDescription* pDescription = pfnGetDescription(path.c_str(), 0);
        ASSERT_NE(pDescription, nullptr);
        QuondaProgram* pProgram = pfnProgram(pDescription, 0);
        ASSERT_NE(pProgram, nullptr);
        ASSERT_EQ(pfnStreamCount(pProgram), 2);
        const double dVideo = pfnStream(pProgram, 0)->dDuration;
        const double dAudio = pfnStream(pProgram, 1)->dDuration;
        EXPECT_NEAR(dVideo, c.dVideo, 0.05);
        EXPECT_EQ(dAudio, c.dAudio);
        EXPECT_EQ(pDescription->dDuration, std::max(dVideo, dAudio));
        EXPECT_EQ(pProgram->dDuration, pDescription->dDuration);
        EXPECT_EQ(pfnFreeDescription(pDescription), 0);
    }
}

// A real film under a disc file's extension is refused before either decoder
// opens it (no "Opening" line on the trace channel); the same film whose
// name only contains ".iso", or sits in a folder named so, is probed.
TEST_F(RealFileTest, RefusedExtensionsOpenNothingWhileProbedFilesDo) {
    fs::create_directories(m_dir / "disc.iso");
    struct Case {
        const char* name;
        bool bRefused;
    } cases[] = {{"film.ifo", true},      {"film.IFO", true},           {"film.Iso", true},
                 {"film.iso.mp4", false}, {"disc.iso/film.mp4", false}, {"film.mp4.ifo", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path copy = m_dir / c.name;
        fs::copy_file(kMedia / "film.mp4", copy, fs::copy_options::overwrite_existing);
        fs::remove(m_dir / "trace.txt");
        const std::u16string path = Path(copy);
        QuondaDescription* pDescription = pfnGetDescription(path.c_str(), 0);
        const auto trace = Trace();
        if (c.bRefused) {
            EXPECT_EQ(pDescription, nullptr);
            EXPECT_TRUE(trace.empty()) << trace.front();
        } else {
            ASSERT_NE(pDescription, nullptr);
            EXPECT_EQ(CountPrefixed(trace, "DSVD Opening... ["), 1u);
            EXPECT_EQ(CountPrefixed(trace, "DSAD Opening... ["), 1u);
            EXPECT_EQ(pfnStreamCount(pfnProgram(pDescription, 0)), 2);
            EXPECT_EQ(pfnFreeDescription(pDescription), 0);
        }
    }
}

// Probed and failed, as against refused: both decoders tried, their failures
// traced, no description.
TEST_F(RealFileTest, UnopenableFileIsProbedAndFails) {
    const std::u16string path = Path(kMedia / "garbage.wav");
    EXPECT_EQ(pfnGetDescription(path.c_str(), 0), nullptr);
    const auto trace = Trace();
    EXPECT_EQ(CountPrefixed(trace, "DSVD Opening... ["), 1u);
    EXPECT_EQ(CountPrefixed(trace, "DSAD Opening... ["), 1u);
    EXPECT_EQ(CountPrefixed(trace, "DSVD Failed to Load File ["), 1u);
    EXPECT_EQ(CountPrefixed(trace, "DSAD Failed to Load File ["), 1u);
}

// A module installed without the description library beside it still opens
// both decoders, whose lines tell what the file holds, and gives no
// description; ordinal 301 then has no library to hand a description to.
TEST_F(RealFileTest, WithoutTheDescriptionLibraryBothDecodersOpenAndTheResultIsNull) {
    const fs::path install = m_dir / "install";
    fs::create_directories(install);
    for (const char* pszFile : {"pomrel.so", "Zemblo2.0.Dll"})
        fs::copy_file(fs::path(POMREL_BIN_DIR) / pszFile, install / pszFile);
    HMODULE hModule = LoadLibraryW(WideOf((install / "pomrel.so").string()).c_str());
    ASSERT_NE(hModule, nullptr);
    auto pfnGet = OrdinalEntry<PFN_GetDescription>(hModule, POMREL_ORD_GET_MEDIA_DESCRIPTION);
    auto pfnFree = OrdinalEntry<PFN_FreeDescription>(hModule, POMREL_ORD_FREE_MEDIA_DESCRIPTION);
    ASSERT_TRUE(pfnGet && pfnFree);

    const std::u16string path = Path(kMedia / "film.mp4");
    EXPECT_EQ(pfnGet(path.c_str(), 0), nullptr);
    const auto trace = Trace();
    EXPECT_EQ(CountPrefixed(trace, "DSVD Success to Load File ["), 1u);
    EXPECT_EQ(CountPrefixed(trace, "DSAD Success to Load File ["), 1u);
    EXPECT_EQ(pfnFree(nullptr), -1);
    EXPECT_TRUE(FreeLibrary(hModule));
}

// Ordinal 301 is the library's ordinal 106 itself: whatever the host passes
// arrives there unchanged, here two values beyond the description.
TEST_F(RealFileTest, FreeMediaDescriptionHandsOnWhatTheHostPassed) {
    const fs::path install = m_dir / "install";
    fs::create_directories(install);
    fs::copy_file(fs::path(POMREL_BIN_DIR) / "pomrel.so", install / "pomrel.so");
    fs::copy_file(RECORDING_QUONDA_FILE, install / QUONDA_LIBRARY_NAME);
    HMODULE hModule = LoadLibraryW(WideOf((install / "pomrel.so").string()).c_str());
    ASSERT_NE(hModule, nullptr);
    typedef int32_t(POMREL_CDECL * PFN_FreeWithMore)(void*, int32_t, int32_t);
    auto pfnFree = OrdinalEntry<PFN_FreeWithMore>(hModule, POMREL_ORD_FREE_MEDIA_DESCRIPTION);
    ASSERT_NE(pfnFree, nullptr);
    EXPECT_EQ(pfnFree(nullptr, 7, 9), 7009);
    EXPECT_TRUE(FreeLibrary(hModule));
}

}  // namespace
