// The video decoder on graphs that RenderFile builds from the configurable
// push source (tests/support/TestPushSource.h) and the system renderer: a
// stream without a duration, one without absolute positioning, which is
// stepped, counted and rewound by reopening, and hours-long streams at the
// common frame rates, sought by frame and by time.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>
#include <objbase.h>

#include "../support/PushSourceDecoderTest.h"
#include "../support/TestPushSource.h"
#include "VideoFileDecoder.h"
#include "pomrel_layer.h"

#ifdef GetCurrentTime
#undef GetCurrentTime
#endif

namespace {

class PushSourceVideoTest : public PushSourceDecoderTest<CVideoFileDecoder> {
  protected:
    PushSourceVideoTest() : PushSourceDecoderTest("video_push", "pictures.pmtv") {}
    // The number of the current picture: every byte of picture n is n.
    int Shown() const {
        const CapturedFrame* f = m_pDecoder->GetFrame();
        return f ? f->pY[0] : -1;
    }
    size_t CountTrace(const std::string& prefix) const {
        std::ifstream in(m_dir / "trace.txt");
        size_t n = 0;
        for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
        return n;
    }
};

TEST_F(PushSourceVideoTest, NoDurationGivesMinusOneAndBothFlags) {
    TestPushSourceOptions options;
    options.bNoDuration = true;
    TestPushSourceRegistration registration(u".pmtv", options);
    CVideoFileDecoder* p = Open();
    const VideoMediaFormat* f = p->GetMediaFormat();
    EXPECT_EQ(f->dDuration, -1.0);
    EXPECT_EQ(f->dwFlags, 3u);
    EXPECT_EQ(p->GetVideoInfo()->VideoFormat.dDuration, -1.0);
    EXPECT_EQ(p->GetVideoInfo()->dDuration, 0.0);
    EXPECT_EQ(f->nWidth, kTestPictureWidth);
    EXPECT_EQ(f->dFrameRate, 25.0);
    // Play-only: pictures are stepped and counted by the decoder. The graph
    // runs on from Open's priming, which holds picture 0: none is lost or
    // given twice.
    EXPECT_EQ(Shown(), 0);
    EXPECT_EQ(p->SkipFrames(3), 3);
    EXPECT_EQ(Shown(), 3);
    EXPECT_EQ(p->GetCurrentFrame(), 3);
}

TEST_F(PushSourceVideoTest, WithoutAbsolutePositioningStepsCountsAndRewinds) {
    TestPushSourceOptions options;
    options.bNoAbsoluteSeek = true;
    options.nSamples = 30;
    TestPushSourceRegistration registration(u".pmtv", options);
    CVideoFileDecoder* p = Open();
    EXPECT_EQ(p->GetMediaFormat()->dwFlags, 1u);
    EXPECT_NEAR(p->GetMediaFormat()->dDuration, 1.2, 1e-9);

    EXPECT_EQ(Shown(), 0) << "Open's priming holds picture 0 (see above)";
    EXPECT_EQ(p->SkipFrames(5), 5);
    EXPECT_EQ(Shown(), 5);
    EXPECT_EQ(p->GetCurrentFrame(), 5);
    EXPECT_DOUBLE_EQ(p->GetCurrentTime(), 5 / 25.0);
    // Above the jump threshold it still steps, and stops at the last picture.
    EXPECT_EQ(p->SkipFrames(40), 24);
    EXPECT_EQ(Shown(), 29);
    EXPECT_EQ(p->GetCurrentFrame(), 29);
    EXPECT_EQ(p->SkipFrames(1), 0) << "the end stays the end";

    // A seek forward only runs the graph on; a seek to 0 reopens the file.
    EXPECT_DOUBLE_EQ(p->SeekTime(0.5, 0), 29 / 25.0);
    EXPECT_EQ(CountTrace("DSVD Opening... ["), 1u);
    EXPECT_EQ(p->SeekTime(0.0, 0), 0.0);
    EXPECT_EQ(CountTrace("DSVD Opening... ["), 2u);
    EXPECT_EQ(std::u16string(p->FilePath()), m_file.u16string()) << "the path survives the reopening";
    EXPECT_EQ(Shown(), 0);
    EXPECT_EQ(p->GetCurrentFrame(), 0);
    EXPECT_EQ(p->SkipFrames(2), 2);
    EXPECT_EQ(Shown(), 2);
}

// Hours into a film, frame numbers still name the pictures: the format block
// holds the frame time rounded to 100 ns (333333 for 30 a second, 1e7 / that
// is 30.00003), and counting at that rate drifts by a frame every few hours.
TEST_F(PushSourceVideoTest, FrameNumbersNameThePicturesHoursIn) {
    struct Case {
        int nNum, nDen;  // pictures a second
        int nPictures;   // the film's length
        int nFrame;      // near its end
    };
    const Case cases[] = {
        {60, 1, 2160000, 2159000},        // 10 h; 166667 units a frame
        {30, 1, 1620000, 1619000},        // 15 h; 333333
        {30000, 1001, 1080000, 1078921},  // 10 h; 333667
        {60000, 1001, 2160000, 2159999},  // 10 h, its last picture; 166833
        {24000, 1001, 1000000, 999000},   // 11.6 h; 417083
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nNum) + "/" + std::to_string(c.nDen));
        TestPushSourceOptions options;
        options.nSamples = c.nPictures;
        options.nRateNum = c.nNum;
        options.nRateDen = c.nDen;
        TestPushSourceRegistration registration(u".pmtv", options);
        CVideoFileDecoder* p = Open();
        const double dStart = static_cast<double>(c.nFrame) * c.nDen / c.nNum;

        EXPECT_EQ(p->SeekFrame(c.nFrame, 0), c.nFrame);
        EXPECT_EQ(Shown(), c.nFrame & 0xFF);
        EXPECT_EQ(p->GetCurrentFrame(), c.nFrame);
        EXPECT_NEAR(p->GetCurrentTime(), dStart, 1e-6);

        // By time, the middle of picture n - 2, then two steps on.
        p->SeekTime(dStart - 1.5 * c.nDen / c.nNum, 0);
        EXPECT_EQ(Shown(), (c.nFrame - 2) & 0xFF);
        EXPECT_EQ(p->GetCurrentFrame(), c.nFrame - 2);
        EXPECT_EQ(p->SkipFrames(2), 2);
        EXPECT_EQ(Shown(), c.nFrame & 0xFF);
        EXPECT_EQ(p->GetCurrentFrame(), c.nFrame);

        m_pDecoder->ScalarDeletingDestructor(POMREL_DELETE_FLAG_FREE);
        m_pDecoder = NULL;
    }
}

// Pictures that last longer than the record's 32-bit nDuration holds (2^32
// units is 429 s): a seek inside one shows it, not the one after it.
TEST_F(PushSourceVideoTest, APictureOfTenMinutesCoversItsWholeTime) {
    TestPushSourceOptions options;
    options.nSamples = 5;
    options.nRateNum = 1;
    options.nRateDen = 600;
    TestPushSourceRegistration registration(u".pmtv", options);
    CVideoFileDecoder* p = Open();
    const struct {
        double dTime;
        int nPicture;
    } cases[] = {{900.0, 1}, {1199.0, 1}, {1200.0, 2}, {2999.0, 4}};
    for (const auto& c : cases) {
        p->SeekTime(c.dTime, 0);
        EXPECT_EQ(Shown(), c.nPicture) << c.dTime;
        EXPECT_EQ(p->GetCurrentFrame(), c.nPicture) << c.dTime;
    }
}

}  // namespace
