// Decoders one after another, through pomrel.so loaded by path: after 500
// of them the process's file descriptors are back where they were, and its
// threads, heap and resident memory have not grown with the decoders. A program of its own, so that no other
// test's threads have shaped the allocator's arenas before it measures.
#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "QuietModuleFixture.h"
#include "ModuleDecoding.h"

namespace fs = std::filesystem;
using namespace pomrel_formats;

namespace {

const fs::path kMedia = fs::path(POMREL_TEST_DATA_DIR) / "formats";

size_t CountEntries(const char* pszFolder) {
    size_t n = 0;
    if (DIR* d = opendir(pszFolder)) {
        while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed blocks in quarantine, so resident memory says
// nothing about leaks there; its allocator counts the bytes in use.
constexpr bool kResidentMemoryTells = false;
extern "C" size_t __sanitizer_get_current_allocated_bytes();
size_t HeapInUse() { return __sanitizer_get_current_allocated_bytes(); }
#else
constexpr bool kResidentMemoryTells = true;
// Bytes of the heap in use, over every arena (not what the allocator keeps).
size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
#endif

size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t nPages = 0, nResident = 0;
    statm >> nPages >> nResident;
    return nResident * (size_t)sysconf(_SC_PAGESIZE);
}

using LifetimeTest = QuietModuleFixture;

// Video and audio decoders in turn on a two-stream file, one after another:
// after 500 of them the descriptors are the ones before, and the threads and
// resident memory have not grown with the count (measured from the 100th on,
// once every library, cache and thread of the layer's is in place).
TEST_F(LifetimeTest, FiveHundredDecodersLeaveThreadsDescriptorsAndMemoryAsTheyWere) {
    const std::u16string wide = WideOf((kMedia / "mp4_h264_aac.mp4").string());
    auto cycles = [&](int nFirst, int nEnd) {
        for (int k = nFirst; k < nEnd; ++k) {
            void* p = (k % 2 ? pfnCreateAudio : pfnCreateVideo)(wide.c_str(), 0, 0, 0);
            ASSERT_NE(p, nullptr) << "decoder " << k;
            if (k % 2)
                EXPECT_NE(AudioTable(p)->GetFrame(static_cast<AudioDecoder*>(p)), nullptr) << "decoder " << k;
            else
                EXPECT_NE(VideoTable(p)->GetFrame(static_cast<VideoDecoder*>(p)), nullptr) << "decoder " << k;
            pfnDestroyVideo(p);
        }
    };
    const size_t nDescriptors = CountEntries("/proc/self/fd");
    ASSERT_NO_FATAL_FAILURE(cycles(0, 100));
    // Counted once the first decoders have run: the layer keeps one thread of
    // its own for the deadlines of long waits from the first such wait on.
    const size_t nThreads = CountEntries("/proc/self/task");
    const size_t cbWarm = ResidentBytes(), cbHeapWarm = HeapInUse();
    ASSERT_NO_FATAL_FAILURE(cycles(100, 500));
    const size_t cbAfter = ResidentBytes(), cbHeapAfter = HeapInUse();
    std::cout << "resident: " << cbWarm / 1024 << " KiB after 100 decoders, " << cbAfter / 1024
              << " KiB after 500; heap in use: " << cbHeapWarm / 1024 << " KiB, " << cbHeapAfter / 1024
              << " KiB\n";
    EXPECT_EQ(nThreads, CountEntries("/proc/self/task")) << "threads";
    EXPECT_EQ(nDescriptors, CountEntries("/proc/self/fd")) << "file descriptors";
    // A decoder's graph, buffers and codecs take far more than 2 KiB of heap:
    // 400 leaked ones would show as a MiB at least. Resident memory varies by
    // some MiB with the allocator's reuse of its arenas; it must not grow by
    // what 400 decoders hold.
    EXPECT_LT(cbHeapAfter, cbHeapWarm + (1u << 20)) << "heap in use grew with the decoders";
    if (kResidentMemoryTells)
        EXPECT_LT(cbAfter, cbWarm + (16u << 20)) << "resident memory grew with the decoders";
}

}  // namespace
