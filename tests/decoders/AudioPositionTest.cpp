// The audio decoder's positions over the sample-position media (one chirp in
// every codec, tests/media/make_position_media.sh, against ffmpeg's
// whole-file decode): each record's rtStart names its first sample, records
// follow on to the sample from the start, after seeks and up to the end,
// where the position reads the end of the stream; and the C example of
// sdk/pomrel.h (SoundFromPosition.c) gets the sound from exact positions.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <pomrel_layer.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AudioFileDecoder.h"
#include "SoundFromPosition.h"
#include "SoundPositions.h"

namespace fs = std::filesystem;
using namespace sound_positions;

namespace {

struct DecoderDeleter {
    void operator()(CAudioFileDecoder* p) const { p->ScalarDeletingDestructor(POMREL_DELETE_FLAG_FREE); }
};
using DecoderPtr = std::unique_ptr<CAudioFileDecoder, DecoderDeleter>;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The stamp of sample n, to the nearest 100 ns.
int64_t StampOf(int64_t n, int64_t nRate) { return (n * 20000000 + nRate) / (2 * nRate); }

class AudioPositionTest : public ::testing::TestWithParam<Codec> {
  protected:
    static void SetUpTestSuite() { CoInitializeEx(NULL, COINIT_MULTITHREADED); }
    static void TearDownTestSuite() { CoUninitialize(); }

    void SetUp() override {
        m_dir = fs::path(POMREL_TEST_DATA_DIR) / "audio-positions" / GetParam().name;
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        setenv("IVOLOG_FILE", (m_dir / "log.txt").c_str(), 1);
        setenv("ZEMBLO_FILE", (m_dir / "trace.txt").c_str(), 1);
        m_cLiveAtStart = PomrelLiveComObjects();
        m_path = Wide((MediaDir() / GetParam().name).string());  // the media's paths are ASCII
        ASSERT_TRUE(fs::exists(MediaDir() / GetParam().name))
            << "media missing: build the audio_test_media target";
        m_ref = Reference(GetParam());
        ASSERT_FALSE(m_ref.empty());
        m_pDecoder.reset(new CAudioFileDecoder());
        ASSERT_EQ(m_pDecoder->Open(reinterpret_cast<LPCWSTR>(m_path.c_str()), 0, 0), 1);
        const AudioMediaFormat* pFormat = m_pDecoder->GetMediaFormat();
        m_format.nRate = pFormat->nSampleRate;
        m_format.nChannels = pFormat->nChannels;
        m_format.nBits = pFormat->nBitsPerSample;
        m_whole = Over(m_format, m_ref);
    }

    void TearDown() override {
        m_pDecoder.reset();
        EXPECT_EQ(PomrelLiveComObjects(), m_cLiveAtStart) << "COM objects left alive";
    }

    // Reads the records up to the end: each one's stamp is its first sample's
    // exact time, each follows on from the last, each holds the reference's
    // sound at its stamp. The first record's sample back.
    int64_t ReadRecordsToTheEnd() {
        int64_t nFirst = -1, nNext = 0;
        for (const CapturedFrame* pFrame; (pFrame = m_pDecoder->GetFrame()) != NULL;) {
            const int64_t n = PomrelSampleAt(pFrame->rtStart, m_format.nRate);
            EXPECT_EQ(pFrame->rtStart, StampOf(n, m_format.nRate)) << "sample " << n;
            if (nFirst < 0)
                nFirst = n;
            else
                EXPECT_EQ(n, nNext) << "the records do not follow on";
            Pcm got = m_format;
            got.pData = pFrame->pData;
            got.cb = pFrame->nDataLength;
            nNext = n + got.Frames();
            EXPECT_LE(nNext, m_whole.Frames()) << "stamped beyond the end";
            if (nNext > m_whole.Frames() || n < 0) break;
            EXPECT_LE(MaxDiff(got, m_whole, n, got.Frames()), GetParam().nTolerance) << "sample " << n;
        }
        if (nFirst >= 0) EXPECT_EQ(nNext, m_whole.Frames()) << "the last record does not end the stream";
        // After the last record the position is the end of the stream.
        EXPECT_EQ(SecondsToPosition((m_pDecoder->GetCurrentTime)()),
                  StampOf(m_whole.Frames(), m_format.nRate));
        return nFirst;
    }

    static REFERENCE_TIME SecondsToPosition(double d) { return std::llround(d * 10000000.0); }

    fs::path m_dir;
    LONG m_cLiveAtStart = 0;
    std::u16string m_path;
    std::vector<uint8_t> m_ref;
    Pcm m_format, m_whole;
    DecoderPtr m_pDecoder;
};

TEST_P(AudioPositionTest, StampsNameEachRecordsFirstSample) {
    EXPECT_EQ(ReadRecordsToTheEnd(), 0) << "from the start";
    // Each seek twice, and one between the tenth-second blocks of a long
    // PCM packet; the first record after SeekTime(t) starts within the
    // catch-up's reach of t and no earlier.
    for (double dTarget : {1.3, 0.6, 1.3, 0.6, 0.55}) {
        SCOPED_TRACE(::testing::Message() << "after SeekTime(" << dTarget << ")");
        m_pDecoder->SeekTime(dTarget);
        const int64_t nFirst = ReadRecordsToTheEnd();
        if (nFirst >= 0) EXPECT_GE(nFirst, std::llround(dTarget * m_format.nRate));
    }
}

// What the C example hands its callback, gathered.
struct SoundSink {
    std::vector<uint8_t> data;
    static void Take(void* pContext, const uint8_t* pData, size_t cb) {
        auto& data = static_cast<SoundSink*>(pContext)->data;
        data.insert(data.end(), pData, pData + cb);
    }
};

TEST_P(AudioPositionTest, TheCExampleGivesTheSoundFromThePosition) {
    for (double dStart : {0.0, 0.031, 0.48, 0.9, 1.4142, 1.95, 0.9}) {
        SCOPED_TRACE(::testing::Message() << "from " << dStart << " s");
        SoundSink sink;
        const int64_t cWant = m_format.nRate / 5;
        const int64_t cGot =
            ReadSoundFrom(m_pDecoder.get(), m_path.c_str(), dStart, cWant, &SoundSink::Take, &sink);
        const int64_t nFirst = std::llround(dStart * m_format.nRate);
        EXPECT_EQ(cGot, std::min(cWant, m_whole.Frames() - nFirst));
        const Pcm got = Over(m_format, sink.data);
        ASSERT_EQ(got.Frames(), cGot);
        const Comparison cmp = Compare(got, m_whole, nFirst);
        EXPECT_EQ(cmp.nLag, 0) << "off by " << cmp.LagMs(m_format.nRate) << " ms";
        EXPECT_LE(cmp.nDiffHere, GetParam().nTolerance);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, AudioPositionTest, ::testing::ValuesIn(Codecs()),
                         [](const ::testing::TestParamInfo<Codec>& info) {
                             return ParamNameOfFile(info.param.name);
                         });

// Sound stamped by the picture, whose pictures hold different numbers of
// samples: raw DV at 29.97 pictures a second, 1600 or 1602 samples each. Its
// stamps place a picture's sound to within 2 samples, however far into the
// file a seek goes, also a seek right after Open, before the source has seen
// more than the first picture's size.
class PictureStampedSound : public AudioPositionTest {};

TEST_P(PictureStampedSound, TheSoundFromAPositionAfterOpenLiesWithinTwoSamplesOfIt) {
    for (double dStart : {0.62, 0.9, 0.77}) {
        SCOPED_TRACE(::testing::Message() << "from " << dStart << " s");
        ASSERT_EQ(m_pDecoder->Open(reinterpret_cast<LPCWSTR>(m_path.c_str()), 0, 0), 1);
        SoundSink sink;
        const int64_t nFirst = std::llround(dStart * m_format.nRate);
        const int64_t cWant = std::min<int64_t>(m_format.nRate / 20, m_whole.Frames() - nFirst);
        EXPECT_EQ(ReadSoundFrom(m_pDecoder.get(), m_path.c_str(), dStart, cWant, &SoundSink::Take, &sink),
                  cWant);
        const Comparison cmp = Compare(Over(m_format, sink.data), m_whole, nFirst);
        EXPECT_LE(std::llabs(cmp.nLag), 2) << "off by " << cmp.LagMs(m_format.nRate) << " ms";
        EXPECT_EQ(cmp.nMaxDiff, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PictureStampedSound, ::testing::Values(Codec{"pos_ntsc.dv", 0}),
                         [](const ::testing::TestParamInfo<Codec>& info) {
                             return ParamNameOfFile(info.param.name);
                         });

}  // namespace
