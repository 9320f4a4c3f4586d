// What destroyed video decoders held goes back to the system: the resident set
// after the last destroy is near what it was before the first open, however
// many threads the decoders' codecs ran (each thread gets a heap arena of its
// own). Over a 720p H.264 file of tests/media/make_video_media.sh; ctest runs
// each test in a process of its own, so nothing else moves the figures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <windows.h>
#include <objbase.h>

#include "../support/ResidentMemory.h"
#include "VideoFileDecoder.h"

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

// Opens a decoder on the file and takes some pictures; NULL when it cannot open.
CVideoFileDecoder* OpenAndDecode(const std::u16string& path, int cPictures) {
    CVideoFileDecoder* p = new CVideoFileDecoder();
    if (p->Open(reinterpret_cast<LPCWSTR>(path.c_str()), 0, 0) != 1) {
        p->ScalarDeletingDestructor(POMREL_DELETE_FLAG_FREE);
        return NULL;
    }
    for (int i = 0; i < cPictures && p->GetFrame() != NULL; ++i) {
    }
    return p;
}

TEST(MemoryReturnTest, DestroyedDecodersGiveTheirMemoryBack) {
#ifdef POMREL_SANITIZED_HEAP
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
#endif
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(NULL, COINIT_MULTITHREADED)));
    const std::u16string path = Wide((fs::path(POMREL_VIDEO_MEDIA_DIR) / "video_h264_720p.mp4").string());
    // One decoder first, so that the libraries' code and the process's
    // first-use allocations count as "before".
    CVideoFileDecoder* pFirst = OpenAndDecode(path, 10);
    if (pFirst == NULL) {
        CoUninitialize();
        GTEST_SKIP() << "no system filter renders the 720p file";
    }
    pFirst->ScalarDeletingDestructor(POMREL_DELETE_FLAG_FREE);

    const double dBefore = ResidentMb();
    std::vector<CVideoFileDecoder*> open;
    for (int i = 0; i < 4; ++i) {
        CVideoFileDecoder* p = OpenAndDecode(path, 40);
        ASSERT_NE(nullptr, p);
        open.push_back(p);
    }
    const double dOpen = ResidentMb();
    for (CVideoFileDecoder* p : open) p->ScalarDeletingDestructor(POMREL_DELETE_FLAG_FREE);
    const double dAfter = ResidentMb();
    CoUninitialize();

    // Four 720p decoders hold tens of MB; of that, a quarter at most may stay.
    ASSERT_GT(dOpen - dBefore, 20.0) << "the decoders held too little for the test to tell";
    EXPECT_LT(dAfter - dBefore, (dOpen - dBefore) / 4)
        << "before " << dBefore << " MB, with four decoders " << dOpen << " MB, after " << dAfter << " MB";
}

}  // namespace
