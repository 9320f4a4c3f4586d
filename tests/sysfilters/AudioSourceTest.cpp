// Compressed audio through the source and the audio decoder in graphs that the
// graph manager builds over make_media.sh's files (mp3.mp3, aac_stereo.m4a: a
// 2 s tone; each file's first packet carries the encoder delay as side data).
// The source's packets go back to its reading thread to be used again; a
// rewind while packets and blocks wait in every queue must give the file's
// sound from the start once more, byte for byte as ffmpeg decodes it, with no
// stale side data or data on a reused packet, and leave nothing alive.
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

// The sound an audio renderer rendered; a delay per block keeps the queues
// upstream of it full.
struct SoundCapture {
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    std::atomic<int> nDelayMs{0};
    static void Callback(void* pContext, const BYTE* pData, LONG cb, REFERENCE_TIME, REFERENCE_TIME) {
        SoundCapture* c = static_cast<SoundCapture*>(pContext);
        {
            std::lock_guard<std::mutex> lock(c->mutex);
            c->bytes.insert(c->bytes.end(), pData, pData + cb);
        }
        if (int ms = c->nDelayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    size_t Size() {
        std::lock_guard<std::mutex> lock(mutex);
        return bytes.size();
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex);
        bytes.clear();
    }
};

class AudioSource : public CRenderedGraphTest<::testing::TestWithParam<const char*>> {
  protected:
    void SetUp() override {
        CRenderedGraphTest::SetUp();
        const std::string name = GetParam();
        RenderMedia(name);
        ASSERT_TRUE(HookRenderer(IID_IBasicAudio, &SoundCapture::Callback, &m_sound));
        m_ref = ReadFileBytes(MediaPath(name.substr(0, name.rfind('.')) + ".pcm"));
        ASSERT_GT(m_ref.size(), 100000u);
    }

    void ExpectTheWholeFile() {
        std::lock_guard<std::mutex> lock(m_sound.mutex);
        ASSERT_EQ(m_ref.size(), m_sound.bytes.size());
        for (size_t i = 0; i < m_ref.size(); ++i) ASSERT_EQ(m_ref[i], m_sound.bytes[i]) << "byte " << i;
    }

    SoundCapture m_sound;
    std::vector<uint8_t> m_ref;
};

// Part way through a slow run, paused (the renderer holds a block, the queues
// hold packets and the reader's reused ones wait to come back), the graph is
// rewound; each time the next run gives the whole file from its start.
TEST_P(AudioSource, RewindWithPacketsInFlightGivesTheFileAgain) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        m_sound.nDelayMs = 2 + 3 * i;
        EXPECT_TRUE(SUCCEEDED(m_pControl->Run()));
        const size_t cbPartWay = static_cast<size_t>(i + 1) * m_ref.size() / 5;
        for (int t = 0; t < 5000 && m_sound.Size() < cbPartWay; ++t)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(SUCCEEDED(m_pControl->Pause()));
        OAFilterState state = 0;
        EXPECT_EQ(S_OK, m_pControl->GetState(10000, &state));
        LONGLONG llStart = 0;
        EXPECT_TRUE(SUCCEEDED(m_pSeeking->SetPositions(&llStart, AM_SEEKING_AbsolutePositioning, nullptr,
                                                       AM_SEEKING_NoPositioning)));
        EXPECT_EQ(S_OK, m_pControl->GetState(10000, &state));
        m_sound.Clear();
    }
    m_sound.nDelayMs = 0;
    EXPECT_TRUE(SUCCEEDED(m_pControl->Run()));
    LONG lCode = 0;
    EXPECT_EQ(S_OK, m_pEvent->WaitForCompletion(60000, &lCode));
    EXPECT_EQ(EC_COMPLETE, lCode);
    m_pControl->Stop();
    ExpectTheWholeFile();
}

INSTANTIATE_TEST_SUITE_P(Files, AudioSource, ::testing::Values("mp3.mp3", "aac_stereo.m4a"));

}  // namespace
