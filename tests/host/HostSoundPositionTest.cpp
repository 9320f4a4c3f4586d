// "pomrel audio FILE --start S --seconds D" over one chirp in every codec
// (tests/media/make_position_media.sh; NAME.ref is ffmpeg's whole-file
// decode): the WAV written holds the reference's samples from sample
// round(S x rate) on, D x rate samples long, or up to the end. Where a window
// differs, the test says how far off it is (the lag at which it matches best)
// and by how much, so that a failure reads as a measurement.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kHost = std::string(POMREL_BIN_DIR) + "/pomrel";
const fs::path kMedia = fs::path(POMREL_TEST_DATA_DIR) / "media";

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Le(const uint8_t* p, int cb) {
    uint32_t n = 0;
    for (int i = cb - 1; i >= 0; --i) n = n << 8 | p[i];
    return n;
}

// The format and the samples of a WAV file that the host wrote.
struct Wav {
    uint32_t nRate = 0, nChannels = 0, nBits = 0;
    std::vector<uint8_t> data;
    size_t FrameBytes() const { return nChannels * (nBits / 8); }
    size_t Frames() const { return FrameBytes() ? data.size() / FrameBytes() : 0; }
};

bool ReadWav(const fs::path& path, Wav* pWav) {
    const std::vector<uint8_t> file = ReadBytes(path);
    if (file.size() < 12 || memcmp(file.data(), "RIFF", 4) != 0 || memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    for (size_t at = 12; at + 8 <= file.size();) {
        const size_t cb = Le(&file[at + 4], 4), body = at + 8;
        if (memcmp(&file[at], "fmt ", 4) == 0 && body + 16 <= file.size()) {
            pWav->nChannels = Le(&file[body + 2], 2);
            pWav->nRate = Le(&file[body + 4], 4);
            pWav->nBits = Le(&file[body + 14], 2);
        } else if (memcmp(&file[at], "data", 4) == 0) {
            pWav->data.assign(file.begin() + body, file.begin() + std::min(body + cb, file.size()));
            return pWav->nRate != 0;
        }
        at = body + cb + (cb & 1);
    }
    return false;
}

// Sample value i (counting every channel) of integer PCM of nBits.
int32_t SampleAt(const std::vector<uint8_t>& data, size_t i, uint32_t nBits) {
    const int cb = static_cast<int>(nBits / 8);
    const uint32_t n = Le(&data[i * cb], cb);
    if (nBits == 8) return static_cast<int32_t>(n) - 128;
    const int nShift = 32 - static_cast<int>(nBits);
    return static_cast<int32_t>(n << nShift) >> nShift;
}

// How a window of sound compares with the reference.
struct Comparison {
    int64_t nLag = 0;       // frames: the window matches best this far after where it belongs
    int64_t nMaxDiff = 0;   // largest sample difference at that lag
    int64_t nDiffHere = 0;  // largest sample difference where it belongs
};

int64_t MaxDiff(const Wav& got, const std::vector<uint8_t>& ref, int64_t nRefFrame, size_t cFrames) {
    const size_t cPer = got.nChannels;
    int64_t nMax = 0;
    for (size_t i = 0; i < cFrames * cPer; ++i) {
        const int64_t d = static_cast<int64_t>(SampleAt(got.data, i, got.nBits)) -
                          SampleAt(ref, static_cast<size_t>(nRefFrame) * cPer + i, got.nBits);
        nMax = std::max(nMax, d < 0 ? -d : d);
    }
    return nMax;
}

Comparison Compare(const Wav& got, const std::vector<uint8_t>& ref, int64_t nFirst) {
    Comparison c;
    const int64_t cRefFrames = static_cast<int64_t>(ref.size() / got.FrameBytes());
    const size_t cProbe = std::min<size_t>(got.Frames(), 2048);
    c.nDiffHere = c.nMaxDiff = MaxDiff(got, ref, nFirst, std::min<size_t>(got.Frames(), cRefFrames - nFirst));
    if (c.nDiffHere == 0) return c;
    // Lags of up to 0.4 s either way.
    const int64_t nSpan = got.nRate * 4 / 10;
    for (int64_t nLag = -nSpan; nLag <= nSpan; ++nLag) {
        const int64_t nAt = nFirst + nLag;
        if (nAt < 0 || nAt + static_cast<int64_t>(cProbe) > cRefFrames) continue;
        const int64_t d = MaxDiff(got, ref, nAt, cProbe);
        if (d < c.nMaxDiff || (d == c.nMaxDiff && std::llabs(nLag) < std::llabs(c.nLag))) {
            c.nMaxDiff = d;
            c.nLag = nLag;
        }
    }
    return c;
}

struct CodecCase {
    const char* name;
    // Largest sample difference allowed at the right place: 0 for lossless
    // codecs and for decoders whose state the preroll rebuilds exactly. AAC's
    // noise substitution and AC-3's dither of unallocated mantissas draw on a
    // random generator that runs on from the start of the stream, so a
    // decode from elsewhere fills those bands with other noise (the tail of
    // the chirp above all).
    int nTolerance;
};

class HostSoundPosition : public ::testing::TestWithParam<CodecCase> {
  protected:
    void SetUp() override {
        m_dir = fs::path(POMREL_TEST_DATA_DIR) / "host-sound" / GetParam().name;
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        setenv("IVOLOG_FILE", (m_dir / "log.txt").c_str(), 1);
        setenv("ZEMBLO_FILE", (m_dir / "trace.txt").c_str(), 1);
    }
    fs::path m_dir;
};

TEST_P(HostSoundPosition, WritesTheReferenceFromTheSampleAsked) {
    const CodecCase& c = GetParam();
    const fs::path file = kMedia / c.name;
    ASSERT_TRUE(fs::exists(file)) << "media missing: build the audio_test_media target";
    const std::vector<uint8_t> ref = ReadBytes(kMedia / (std::string(c.name) + ".ref"));
    ASSERT_FALSE(ref.empty());

    // The whole file, then starts inside a block, on block boundaries (the
    // decoders deliver tenths of a second), near the start and near the end;
    // each twice.
    const double kWhole = -1.0;
    const double starts[] = {kWhole, 0.0, 0.013, 0.1, 0.25, 0.5, 1.0, 1.2345, 1.77, 1.96, 0.5, 1.2345};
    const double dSeconds = 0.25;
    for (double dStart : starts) {
        SCOPED_TRACE(::testing::Message() << c.name << " --start " << dStart);
        const fs::path out = m_dir / "out.wav";
        fs::remove(out);
        std::string args = " audio '" + file.string() + "' -o '" + out.string() + "'";
        if (dStart != kWhole)
            args += " --start " + std::to_string(dStart) + " --seconds " + std::to_string(dSeconds);
        ASSERT_EQ(system((kHost + args + " 2>/dev/null").c_str()), 0);
        Wav got;
        ASSERT_TRUE(ReadWav(out, &got));
        ASSERT_GT(got.FrameBytes(), 0u);
        const int64_t cRefFrames = static_cast<int64_t>(ref.size() / got.FrameBytes());
        const int64_t nFirst = dStart == kWhole ? 0 : std::llround(dStart * got.nRate);
        const int64_t cWant =
            dStart == kWhole ? cRefFrames
                             : std::min<int64_t>(std::llround(dSeconds * got.nRate), cRefFrames - nFirst);
        EXPECT_EQ(static_cast<int64_t>(got.Frames()), cWant);
        if (got.Frames() == 0) continue;
        const Comparison cmp = Compare(got, ref, nFirst);
        EXPECT_EQ(cmp.nLag, 0) << "off by " << cmp.nLag * 1000.0 / got.nRate << " ms";
        EXPECT_LE(cmp.nDiffHere, c.nTolerance);
        printf(
            "[ sound    ] %-14s start %-7.4f lag %+8.2f ms, max difference %lld there, %lld at the start "
            "asked\n",
            c.name, dStart, cmp.nLag * 1000.0 / got.nRate, static_cast<long long>(cmp.nMaxDiff),
            static_cast<long long>(cmp.nDiffHere));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, HostSoundPosition,
    ::testing::Values(CodecCase{"pos_s16.wav", 0}, CodecCase{"pos_u8.wav", 0}, CodecCase{"pos_s24.wav", 0},
                      CodecCase{"pos_s32.wav", 0}, CodecCase{"pos_51.wav", 0}, CodecCase{"pos.flac", 0},
                      CodecCase{"pos.mp3", 0}, CodecCase{"pos_aac.m4a", 1024}, CodecCase{"pos.opus", 0},
                      CodecCase{"pos.webm", 0}, CodecCase{"pos.ogg", 0}, CodecCase{"pos.ac3", 8},
                      CodecCase{"pos.eac3", 8}, CodecCase{"pos.wma", 0}, CodecCase{"pos_51.ac3", 64}),
    [](const ::testing::TestParamInfo<CodecCase>& info) {
        std::string s = info.param.name;
        std::replace(s.begin(), s.end(), '.', '_');
        return s;
    });

}  // namespace
