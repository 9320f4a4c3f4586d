// The format matrix (formats.txt): every cell, a file made by the ffmpeg tool
// (make_format_media.sh), through pomrel.so loaded by path as a host loads
// it. A cell that decodes gives every picture of ffmpeg's own decode, byte for
// byte and at its position, or every PCM sample; a refused one gives NULL.
// Cases listed in known_faults.txt, with the reason they fail today, are left
// out of the suite; POMREL_RUN_KNOWN_FAULTS=1 runs them too.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "../support/ParamNames.h"
#include "QuietModuleFixture.h"
#include "FormatTable.h"
#include "ModuleDecoding.h"

namespace fs = std::filesystem;
using namespace pomrel_formats;

namespace {

const fs::path kMedia = fs::path(POMREL_TEST_DATA_DIR) / "formats";

class FormatMatrixTest : public QuietModuleFixture, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatMatrixTest, DecodesAsFfmpegDoesOrIsRefused) {
    const FormatCase& c = GetParam();
    if (!c.fault.empty()) std::cout << "known fault: " << c.fault << "\n";
    const fs::path path = kMedia / c.cell;
    ASSERT_TRUE(fs::exists(path)) << "media missing: build the format_test_media target";
    const std::u16string wide = WideOf(path.string());
    if (c.kind == Kind::Video) {
        void* p = pfnCreateVideo(wide.c_str(), 0, 0, 0);
        if (!c.bDecodes) {
            EXPECT_EQ(p, nullptr) << "a video decoder on a file without pictures";
            pfnDestroyVideo(p);
            return;
        }
        ASSERT_NE(p, nullptr) << "refused";
        const double dFrameRate = VideoTable(p)->GetMediaFormat(static_cast<VideoDecoder*>(p))->dFrameRate;
        const std::vector<DeliveredPicture> walk = WalkPictures(static_cast<VideoDecoder*>(p));
        pfnDestroyVideo(p);
        // A *_joined.* cell's stamps start again midway: its pictures follow on.
        const VideoReference ref = DecodeVideo(path.string(), c.cell.find("_joined.") != std::string::npos);
        ExpectWalkMatches(ref, walk);
        // The frame rate is the one that ffmpeg's pictures are shown at: one
        // over the median step between them (an encoder may leave a picture out).
        std::vector<double> steps;
        for (size_t k = 1; k < ref.times.size(); ++k) steps.push_back(ref.times[k] - ref.times[k - 1]);
        if (!steps.empty()) {
            std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
            const double dShown = 1.0 / steps[steps.size() / 2];
            EXPECT_NEAR(dFrameRate, dShown, dShown / 100);
        }
    } else {
        void* p = pfnCreateAudio(wide.c_str(), 0, 0, 0);
        if (!c.bDecodes) {
            EXPECT_EQ(p, nullptr) << "an audio decoder on a file without sound";
            pfnDestroyAudio(p);
            return;
        }
        ASSERT_NE(p, nullptr) << "refused";
        ExpectPcmMatches(static_cast<AudioDecoder*>(p), path.string());
        pfnDestroyAudio(p);
    }
}

std::string CaseName(const ::testing::TestParamInfo<FormatCase>& info) {
    return ParamNameOfFile(info.param.cell + (info.param.kind == Kind::Video ? "_video" : "_audio"));
}

INSTANTIATE_TEST_SUITE_P(Cells, FormatMatrixTest, ::testing::ValuesIn(SuiteCases()), CaseName);

// Every known fault names a case of the table, with its reason.
TEST(FormatTableTest, KnownFaultsNameCasesOfTheTable) {
    EXPECT_FALSE(FormatCases().empty());
    for (const std::string& line : StrayKnownFaults()) ADD_FAILURE() << "known_faults.txt: " << line;
}

}  // namespace
