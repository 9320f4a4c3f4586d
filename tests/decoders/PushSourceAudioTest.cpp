// The audio decoder on graphs that RenderFile builds from the configurable
// push source (tests/support/TestPushSource.h) and the system renderer: a
// stream without a duration, and one without absolute positioning, whose
// clock is the bytes fetched and which rewinds by reopening.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>
#include <objbase.h>
#include <pomrel_layer.h>

#include "../support/PushSourceDecoderTest.h"
#include "../support/TestPushSource.h"
#include "AudioFileDecoder.h"

namespace {

class PushSourceAudioTest : public PushSourceDecoderTest<CAudioFileDecoder> {
  protected:
    PushSourceAudioTest() : PushSourceDecoderTest("audio_push", "sound.pmta") {}
    // The number of the block fetched: every value of block n is n; -1 at the end.
    int Fetch() {
        const CapturedFrame* f = static_cast<AudioDecoder*>(m_pDecoder)->GetFrame();
        if (f == NULL) return -1;
        EXPECT_EQ(f->nDataLength, kTestBlockBytes);
        return reinterpret_cast<const int16_t*>(f->pData)[0];
    }
};

TEST_F(PushSourceAudioTest, NoDurationGives359999AndBothFlags) {
    TestPushSourceOptions options;
    options.bAudio = true;
    options.bNoDuration = true;
    TestPushSourceRegistration registration(u".pmta", options);
    CAudioFileDecoder* p = Open();
    const AudioMediaFormat* f = p->GetMediaFormat();
    EXPECT_EQ(f->dDuration, 359999.0);
    EXPECT_EQ(f->dwFlags, 3u);
    EXPECT_EQ(p->GetAudioInfo()->dDuration, 359999.0);
    EXPECT_EQ(f->nSampleRate, 8000u);
    EXPECT_EQ(f->nAvgBytesPerSec, kTestAvgBytesPerSec);
    EXPECT_EQ(Fetch(), 0);
    EXPECT_EQ(Fetch(), 1);
    EXPECT_DOUBLE_EQ((p->GetCurrentTime)(), 0.2);
}

TEST_F(PushSourceAudioTest, WithoutAbsolutePositioningKeepsItsClockAndRewinds) {
    TestPushSourceOptions options;
    options.bAudio = true;
    options.bNoAbsoluteSeek = true;
    options.nSamples = 20;
    TestPushSourceRegistration registration(u".pmta", options);
    CAudioFileDecoder* p = Open();
    EXPECT_EQ(p->GetMediaFormat()->dwFlags, 1u);
    EXPECT_EQ(p->GetMediaFormat()->dDuration, 2.0);

    // Every block once, from the first: Open's priming loses none.
    int nLast = Fetch();
    ASSERT_EQ(nLast, 0);
    int nFetched = 1;
    for (int n; (n = Fetch()) >= 0; nLast = n, ++nFetched) EXPECT_EQ(n, nLast + 1);
    EXPECT_EQ(nLast, 19);
    EXPECT_NEAR((p->GetCurrentTime)(), nFetched * 0.1, 1e-9);
    EXPECT_EQ(Fetch(), -1) << "stopped at the end until a seek";

    EXPECT_EQ(p->SeekTime(0.0), 0.0);
    EXPECT_EQ((p->GetCurrentTime)(), 0.0);
    EXPECT_EQ(Fetch(), 0) << "the rewind starts again from the first block";
    EXPECT_NEAR((p->GetCurrentTime)(), 0.1, 1e-9);
    // A later time only runs the graph on and reports the clock.
    EXPECT_NEAR(p->SeekTime(1.5), 0.1, 1e-9);
    EXPECT_EQ(Fetch(), 1);
}

}  // namespace
