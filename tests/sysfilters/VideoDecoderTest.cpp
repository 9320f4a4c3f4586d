// The video decoder's delivery thread, in graphs that the graph manager builds
// over make_media.sh's files (h264_aac.mp4: 50 pictures of 160x120 with B
// frames, so that the last ones come out of the codec's drain): the end of
// stream reaches the renderer behind every picture however slowly it takes
// them, and a stop with pictures held and queued releases every thread and
// sample and leaves the decoder ready to play again from the start.
#include <initguid.h>

#include "RenderedGraphTest.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using filters_test::MediaPath;
using filters_test::ReadFileBytes;

namespace {

// The pictures a renderer rendered; a delay per picture lets the decoder's
// queue fill up behind it.
struct SlowCapture {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> samples;
    std::atomic<int> nDelayMs{0};
    static void Callback(void* pContext, const BYTE* pData, LONG cb, REFERENCE_TIME, REFERENCE_TIME) {
        SlowCapture* c = static_cast<SlowCapture*>(pContext);
        {
            std::lock_guard<std::mutex> lock(c->mutex);
            c->samples.emplace_back(pData, pData + cb);
        }
        if (int ms = c->nDelayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return samples.size();
    }
};

class VideoDecoderQueue : public CRenderedGraphTest<> {
  protected:
    void SetUp() override {
        CRenderedGraphTest::SetUp();
        RenderMedia("h264_aac.mp4");
        ASSERT_TRUE(HookRenderer(IID_IBasicVideo, &SlowCapture::Callback, &m_video));
        std::vector<uint8_t> ref = ReadFileBytes(MediaPath("h264_aac.yuv"));
        for (size_t i = 0; i + filters_test::kPictureBytes <= ref.size(); i += filters_test::kPictureBytes)
            m_ref.push_back(
                filters_test::I420ToYV12(ref.data() + i, filters_test::kWidth, filters_test::kHeight));
        ASSERT_EQ(50u, m_ref.size());
    }

    // Runs to the end; the count of pictures rendered when the completion
    // came (before anything is stopped).
    size_t RunToCompletion() {
        EXPECT_TRUE(SUCCEEDED(m_pControl->Run()));
        LONG lCode = 0;
        EXPECT_EQ(S_OK, m_pEvent->WaitForCompletion(60000, &lCode));
        EXPECT_EQ(EC_COMPLETE, lCode);
        return m_video.Count();
    }

    // Pictures from index iFirst on equal the whole reference in order.
    void ExpectTheWholeFileFrom(size_t iFirst) {
        std::lock_guard<std::mutex> lock(m_video.mutex);
        ASSERT_EQ(iFirst + m_ref.size(), m_video.samples.size());
        for (size_t i = 0; i < m_ref.size(); ++i)
            ASSERT_EQ(m_ref[i], m_video.samples[iFirst + i]) << "picture " << i;
    }

    SlowCapture m_video;
    std::vector<std::vector<uint8_t>> m_ref;
};

// A renderer slower than the decoder has pictures queued for it when the end
// of stream arrives: the completion must still come after the last of them.
TEST_F(VideoDecoderQueue, EndOfStreamArrivesBehindEveryQueuedPicture) {
    m_video.nDelayMs = 5;
    EXPECT_EQ(m_ref.size(), RunToCompletion());
    m_pControl->Stop();
    ExpectTheWholeFileFrom(0);
}

// Paused, the renderer holds its cue picture, the queue holds the next ones
// and the decoder waits for a free sample. A stop from there (and from a slow
// run part way) releases all of it; the next run gives the file from the start.
TEST_F(VideoDecoderQueue, StopWithPicturesHeldAndQueuedThenPlayAgain) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(SUCCEEDED(m_pControl->Pause()));
        OAFilterState state = 0;
        EXPECT_EQ(S_OK, m_pControl->GetState(10000, &state));
        EXPECT_EQ(State_Paused, state);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the decoder fills what it can
        EXPECT_TRUE(SUCCEEDED(m_pControl->Stop()));
    }
    EXPECT_EQ(0u, m_video.Count()) << "a cue picture held while paused is not rendered";

    m_video.nDelayMs = 20;
    EXPECT_TRUE(SUCCEEDED(m_pControl->Run()));
    while (m_video.Count() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(SUCCEEDED(m_pControl->Stop()));
    const size_t cPartWay = m_video.Count();
    EXPECT_LT(cPartWay, m_ref.size());
    {
        std::lock_guard<std::mutex> lock(m_video.mutex);
        for (size_t i = 0; i < cPartWay; ++i)
            ASSERT_EQ(m_ref[i], m_video.samples[i]) << "picture " << i << " of the run stopped part way";
    }

    m_video.nDelayMs = 0;
    RunToCompletion();
    m_pControl->Stop();
    ExpectTheWholeFileFrom(cPartWay);
}

}  // namespace
