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

#include "SoundPositions.h"

namespace fs = std::filesystem;

namespace {

using namespace sound_positions;

const std::string kHost = std::string(POMREL_BIN_DIR) + "/pomrel";

uint32_t Le(const uint8_t* p, int cb) {
    uint32_t n = 0;
    for (int i = cb - 1; i >= 0; --i) n = n << 8 | p[i];
    return n;
}

// The format and the samples of a WAV file that the host wrote.
bool ReadWav(const fs::path& path, Pcm* pFormat, std::vector<uint8_t>* pData) {
    const std::vector<uint8_t> file = ReadBytes(path);
    if (file.size() < 12 || memcmp(file.data(), "RIFF", 4) != 0 || memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    for (size_t at = 12; at + 8 <= file.size();) {
        const size_t cb = Le(&file[at + 4], 4), body = at + 8;
        if (memcmp(&file[at], "fmt ", 4) == 0 && body + 16 <= file.size()) {
            pFormat->nChannels = Le(&file[body + 2], 2);
            pFormat->nRate = Le(&file[body + 4], 4);
            pFormat->nBits = Le(&file[body + 14], 2);
        } else if (memcmp(&file[at], "data", 4) == 0) {
            pData->assign(file.begin() + body, file.begin() + std::min(body + cb, file.size()));
            *pFormat = Over(*pFormat, *pData);
            return pFormat->nRate != 0 && pFormat->FrameBytes() > 0;
        }
        at = body + cb + (cb & 1);
    }
    return false;
}

class HostSoundPosition : public ::testing::TestWithParam<Codec> {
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
    const Codec& c = GetParam();
    const fs::path file = MediaDir() / c.name;
    ASSERT_TRUE(fs::exists(file)) << "media missing: build the audio_test_media target";
    const std::vector<uint8_t> ref = Reference(c);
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
        Pcm got;
        std::vector<uint8_t> data;
        ASSERT_TRUE(ReadWav(out, &got, &data));
        const Pcm whole = Over(got, ref);
        const int64_t nFirst = dStart == kWhole ? 0 : std::llround(dStart * got.nRate);
        const int64_t cWant =
            dStart == kWhole ? whole.Frames()
                             : std::min<int64_t>(std::llround(dSeconds * got.nRate), whole.Frames() - nFirst);
        EXPECT_EQ(got.Frames(), cWant);
        if (got.Frames() == 0) continue;
        const Comparison cmp = Compare(got, whole, nFirst);
        EXPECT_EQ(cmp.nLag, 0) << "off by " << cmp.LagMs(got.nRate) << " ms";
        EXPECT_LE(cmp.nDiffHere, c.nTolerance);
        printf(
            "[ sound    ] %-14s start %-7.4f lag %+8.2f ms, max difference %lld there, %lld at the start "
            "asked\n",
            c.name, dStart, cmp.LagMs(got.nRate), static_cast<long long>(cmp.nMaxDiff),
            static_cast<long long>(cmp.nDiffHere));
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, HostSoundPosition, ::testing::ValuesIn(Codecs()),
                         [](const ::testing::TestParamInfo<Codec>& info) {
                             return ParamNameOfFile(info.param.name);
                         });

}  // namespace
