// The factory and the probe on inputs that never reach a graph, and quonda's
// own records and walk, through the libraries as a host loads them.
#include <filesystem>
#include <fstream>

#include "ModuleLibraries.h"

namespace fs = std::filesystem;

namespace {

// Empties the directory first, so files from an earlier run can't affect a result. Each test needs
// its own name, or one would delete another's files.
fs::path ScratchDir(const char* pszName) {
    fs::path dir = fs::path(POMREL_TEST_DATA_DIR) / "module" / pszName;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

using FactoryTest = ModuleFixture;

TEST_F(FactoryTest, BadPathsGiveNullAndLeaveNothing) {
    fs::path dir = ScratchDir("factory");
    // A directory with a media extension: the path exists and looks playable by name, but can't be
    // read as a file.
    fs::create_directories(dir / "folder.avi");
    // Both strings are named because kPaths keeps pointers into them through the loops.
    const std::u16string kMissing = WideOf((dir / "missing.avi").string());
    const std::u16string kFolder = WideOf((dir / "folder.avi").string());
    const PomrelWChar* kPaths[] = {NULL, u"", kMissing.c_str(), kFolder.c_str()};
    for (const PomrelWChar* pszPath : kPaths) {
        for (int32_t nFourth : {0, 1, -1}) {
            EXPECT_EQ(pfnCreateVideo(pszPath, 0, 0, nFourth), nullptr);
            EXPECT_EQ(pfnCreateAudio(pszPath, 0, 0, nFourth), nullptr);
        }
    }
}

TEST_F(FactoryTest, DestroyIsOneEntryAndTakesNull) {
    // Compared as plain addresses because the two pointers are looked up under separate names but
    // must lead to the same entry.
    EXPECT_EQ(reinterpret_cast<void*>(pfnDestroyVideo), reinterpret_cast<void*>(pfnDestroyAudio));
    pfnDestroyVideo(NULL);
    pfnDestroyAudio(NULL);
}

using ProbeTest = ModuleFixture;

// Disc files are refused before anything is opened; the others are probed
// (and, being empty, give no description either way).
TEST_F(ProbeTest, RefusedExtensionsAndUnopenableFilesGiveNull) {
    fs::path dir = ScratchDir("probe_ext");
    // Here disc.iso is a directory, so clip.avi has the disc extension only in its parent's name.
    // In clip.iso.avi it comes before the last extension.
    fs::create_directories(dir / "disc.iso");
    for (const char* pszName : {"clip.IFO", "clip.Iso", "clip.iso.avi", "disc.iso/clip.avi", "noext"})
        std::ofstream(dir / pszName) << "x";
    // Adds "missing", which the loop above didn't create, to cover a path with no file behind it.
    for (const char* pszName :
         {"clip.IFO", "clip.Iso", "clip.iso.avi", "disc.iso/clip.avi", "noext", "missing"}) {
        std::u16string strPath = WideOf((dir / pszName).string());
        EXPECT_EQ(pfnGetDescription(strPath.c_str(), 0), nullptr) << pszName;
    }
    EXPECT_EQ(pfnGetDescription(NULL, 0), nullptr);
    EXPECT_EQ(pfnFreeDescription(NULL), -1);
}

// An ANSI form beyond the probe's 1024-byte buffer: the extension test stays
// inside it (run under AddressSanitizer to see a stray read) and still sees
// the real extension.
TEST_F(ProbeTest, LongPathsStayInsideTheBuffer) {
    // The prefix adds 13 characters and the extension 4: 1000 gives 1017, which fits in 1024 with
    // its terminator, while 1023 gives 1040 and already doesn't.
    for (size_t cch : {1000, 1023, 1024, 1025, 4000}) {
        for (const char16_t* pszExtension : {u".iso", u".avi"}) {
            std::u16string strPath = u"/nonexistent/" + std::u16string(cch, u'a') + pszExtension;
            EXPECT_EQ(pfnGetDescription(strPath.c_str(), 0), nullptr);
        }
        // Here characters and bytes part ways: with cch at 1000 the path has 1017 characters but
        // 13 + 2000 + 4 = 2017 bytes, so a length check made in characters would pass wrongly.
        std::u16string strWide = u"/nonexistent/" + std::u16string(cch, u'\u00e9') + u".ifo";  // 2 bytes each
        EXPECT_EQ(pfnGetDescription(strWide.c_str(), 0), nullptr);
    }
}

// Entry points looked up by ordinal from one loaded library. They are usable only while hLibrary
// stays loaded.
struct QuondaEntries {
    HMODULE hLibrary = NULL;
    PFN_QuondaCreateDescription pfnCreate = NULL;
    PFN_QuondaAddProgram pfnAddProgram = NULL;
    PFN_QuondaAddStream pfnAddStream = NULL;
    PFN_QuondaFreeDescription pfnFree = NULL;
    PFN_QuondaGetProgramCount pfnProgramCount = NULL;
    PFN_QuondaGetProgram pfnProgram = NULL;
    PFN_QuondaGetStreamCount pfnStreamCount = NULL;
    PFN_QuondaGetStream pfnStream = NULL;
};

TEST(Quonda, RecordsWalkAndFree) {
    QuondaEntries q;
    q.hLibrary = LoadLibraryW(WideOf(std::string(POMREL_BIN_DIR) + "/" QUONDA_LIBRARY_NAME).c_str());
    ASSERT_NE(q.hLibrary, nullptr);
    q.pfnCreate = OrdinalEntry<PFN_QuondaCreateDescription>(q.hLibrary, QUONDA_ORD_CREATE_DESCRIPTION);
    q.pfnAddProgram = OrdinalEntry<PFN_QuondaAddProgram>(q.hLibrary, QUONDA_ORD_ADD_PROGRAM);
    q.pfnAddStream = OrdinalEntry<PFN_QuondaAddStream>(q.hLibrary, QUONDA_ORD_ADD_STREAM);
    q.pfnFree = OrdinalEntry<PFN_QuondaFreeDescription>(q.hLibrary, QUONDA_ORD_FREE_DESCRIPTION);
    q.pfnProgramCount = OrdinalEntry<PFN_QuondaGetProgramCount>(q.hLibrary, QUONDA_ORD_GET_PROGRAM_COUNT);
    q.pfnProgram = OrdinalEntry<PFN_QuondaGetProgram>(q.hLibrary, QUONDA_ORD_GET_PROGRAM);
    q.pfnStreamCount = OrdinalEntry<PFN_QuondaGetStreamCount>(q.hLibrary, QUONDA_ORD_GET_STREAM_COUNT);
    q.pfnStream = OrdinalEntry<PFN_QuondaGetStream>(q.hLibrary, QUONDA_ORD_GET_STREAM);
    // Stops before the first call if an ordinal didn't resolve, since calling through a null
    // pointer would crash the test run.
    ASSERT_TRUE(q.pfnCreate && q.pfnAddProgram && q.pfnAddStream && q.pfnFree && q.pfnProgramCount &&
                q.pfnProgram && q.pfnStreamCount && q.pfnStream);

    QuondaDescription* pDescription = q.pfnCreate();
    ASSERT_NE(pDescription, nullptr);
    // memcmp covers the whole record, padding included, so a new description must be zero in every
    // byte.
    const QuondaDescription kZero = {};
    EXPECT_EQ(memcmp(pDescription, &kZero, sizeof(kZero)), 0);
    EXPECT_EQ(q.pfnProgramCount(pDescription), 0);
    EXPECT_EQ(q.pfnProgram(pDescription, 0), nullptr);

    // Two programs, the first with more streams than the list's first growth.
    QuondaProgram* pFirst = q.pfnAddProgram(pDescription, 1, 1);
    QuondaProgram* pSecond = q.pfnAddProgram(pDescription, 7, 0);
    ASSERT_TRUE(pFirst && pSecond);
    EXPECT_EQ(pFirst->nNumber, 1);
    EXPECT_EQ(pFirst->nFlags, 1);
    EXPECT_EQ(pSecond->nNumber, 7);
    QuondaStream* apStreams[6];
    for (int i = 0; i < 6; ++i) {
        apStreams[i] = q.pfnAddStream(pFirst, i % 2 ? QUONDA_KIND_AUDIO : QUONDA_KIND_VIDEO, 100 + i, 0);
        ASSERT_NE(apStreams[i], nullptr);
        // The fill starts at byte 8, so nKind and nCode keep the values checked below. The walk
        // must still work afterwards, which means the library can't keep its own links in the part
        // a caller may overwrite.
        memset(reinterpret_cast<uint8_t*>(apStreams[i]) + 8, 0xA5,
               sizeof(QuondaStream) - 8);  // all 616 bytes ours
    }
    // The description is overwritten from its first byte, so the program count and list must be
    // held outside the public record. The second program keeps its first 8 bytes, and its stream
    // count must still read 0.
    memset(reinterpret_cast<uint8_t*>(pDescription), 0x5A, sizeof(QuondaDescription));
    memset(reinterpret_cast<uint8_t*>(pSecond) + 8, 0x3C, sizeof(QuondaProgram) - 8);

    EXPECT_EQ(q.pfnProgramCount(pDescription), 2);
    EXPECT_EQ(q.pfnProgram(pDescription, 0), pFirst);
    EXPECT_EQ(q.pfnProgram(pDescription, 1), pSecond);
    // With two programs the valid indexes are 0 and 1. One past the end and a negative index both
    // give null.
    EXPECT_EQ(q.pfnProgram(pDescription, 2), nullptr);
    EXPECT_EQ(q.pfnProgram(pDescription, -1), nullptr);
    EXPECT_EQ(q.pfnStreamCount(pFirst), 6);
    EXPECT_EQ(q.pfnStreamCount(pSecond), 0);
    // Streams come back in the order they were added and at the same addresses, so growing the
    // list must not move records already handed out. Index 3, for example, is audio with code 103.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(q.pfnStream(pFirst, i), apStreams[i]);
        EXPECT_EQ(apStreams[i]->nKind, i % 2 ? QUONDA_KIND_AUDIO : QUONDA_KIND_VIDEO);
        EXPECT_EQ(apStreams[i]->nCode, 100 + i);
    }
    EXPECT_EQ(q.pfnStream(pFirst, 6), nullptr);

    // Null parents are tolerated: adding gives null and counting gives 0.
    EXPECT_EQ(q.pfnAddProgram(NULL, 1, 1), nullptr);
    EXPECT_EQ(q.pfnAddStream(NULL, 2, 101, 0), nullptr);
    EXPECT_EQ(q.pfnProgramCount(NULL), 0);
    EXPECT_EQ(q.pfnStreamCount(NULL), 0);
    // One call for the whole tree: programs and streams are not freed separately, and their
    // pointers are dead from here on.
    EXPECT_EQ(q.pfnFree(pDescription), 0);  // LeakSanitizer sees anything it leaves
    EXPECT_EQ(q.pfnFree(NULL), -1);
    // Comes last because every pointer in q leads into this library.
    EXPECT_TRUE(FreeLibrary(q.hLibrary));
}

}  // namespace
