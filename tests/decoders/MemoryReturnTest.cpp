// What destroyed video decoders held goes back to the system: the resident set
// after the last destroy is near what it was before the first open, however
// many threads the decoders' codecs ran (each thread gets a heap arena of its
// own). Over a 720p H.264 file of tests/media/make_video_media.sh; ctest runs
// each test in a process of its own, so nothing else moves the figures.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>
#include <objbase.h>

#include "../support/ResidentMemory.h"
#include "VideoFileDecoder.h"
#include "pomrel_layer.h"

namespace fs = std::filesystem;

// The sanitizers' allocators hold freed blocks back on purpose (quarantine).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define POMREL_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define POMREL_SANITIZED_HEAP 1
#endif
#endif

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct DecoderDeleter {
    void operator()(CVideoFileDecoder* p) const { p->ScalarDeletingDestructor(POMREL_DELETE_FLAG_FREE); }
};
using DecoderPtr = std::unique_ptr<CVideoFileDecoder, DecoderDeleter>;

// Opens a decoder on the file and takes some pictures; empty when it cannot open.
DecoderPtr OpenAndDecode(const std::u16string& path, int cPictures) {
    DecoderPtr p(new CVideoFileDecoder());
    if (p->Open(reinterpret_cast<LPCWSTR>(path.c_str()), 0, 0) != 1) return nullptr;
    for (int i = 0; i < cPictures && p->GetFrame() != NULL; ++i) {
    }
    return p;
}

class MemoryReturnTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(NULL, COINIT_MULTITHREADED)));
        m_nLiveAtStart = PomrelLiveComObjects();
    }
    void TearDown() override {
        EXPECT_EQ(m_nLiveAtStart, PomrelLiveComObjects()) << "COM objects left alive";
        CoUninitialize();
    }

    LONG m_nLiveAtStart = 0;
};

TEST_F(MemoryReturnTest, DestroyedDecodersGiveTheirMemoryBack) {
#ifdef POMREL_SANITIZED_HEAP
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
#endif
    const std::u16string path = Wide((fs::path(POMREL_VIDEO_MEDIA_DIR) / "video_h264_720p.mp4").string());
    // One decoder first, so that the libraries' code and the process's
    // first-use allocations count as "before".
    ASSERT_NE(nullptr, OpenAndDecode(path, 10)) << "the layer cannot render the 720p H.264 file";

    const double dBefore = ResidentMb();
    std::vector<DecoderPtr> open;
    for (int i = 0; i < 4; ++i) {
        open.push_back(OpenAndDecode(path, 40));
        ASSERT_NE(nullptr, open.back());
    }
    const double dOpen = ResidentMb();
    open.clear();
    const double dAfter = ResidentMb();

    // Four 720p decoders hold tens of MB; of that, a quarter at most may stay.
    ASSERT_GT(dOpen - dBefore, 20.0) << "the decoders held too little for the test to tell";
    EXPECT_LT(dAfter - dBefore, (dOpen - dBefore) / 4)
        << "before " << dBefore << " MB, with four decoders " << dOpen << " MB, after " << dAfter << " MB";
}

}  // namespace
