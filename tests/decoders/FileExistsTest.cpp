// The file test that both decoders run on a path before they open it, over a
// folder that the test makes in the build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FileExists.h"
#include "WideText.h"

namespace fs = std::filesystem;

namespace {

std::u16string Wide(const std::string& str) {
    int cch = MultiByteToWideChar(CP_UTF8, 0, str.c_str(), -1, NULL, 0);
    std::u16string wstr((size_t)cch, u'\0');
    MultiByteToWideChar(CP_UTF8, 0, str.c_str(), -1, &wstr[0], cch);
    wstr.resize(wstr.size() - 1);
    return wstr;
}

// A folder with a file, a subfolder and nothing else.
class FileExistsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // One folder per test: CTest runs the tests as parallel processes.
        m_dir = fs::path(POMREL_TEST_DATA_DIR) / "decoders" / "file_exists" /
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "folder");
        std::ofstream(m_dir / "clip.avi") << "RIFF";
    }
    fs::path m_dir;
};

TEST_F(FileExistsTest, GivesArchiveBitOfFirstMatch) {
    struct Case {
        const char* pszRelative;
        DWORD dwExpected;
    };
    const Case kCases[] = {
        {"clip.avi", 0x20},       // a file: 0x20, not 1
        {"folder", 0},            // a directory has no archive attribute
        {"*.avi", 0x20},          // wildcard: the one matching file
        {"fold*", 0},             // wildcard matching only the directory
        {"cl?p.avi", 0x20},       //
        {"missing.avi", 0},       //
        {"*.none", 0},            // wildcard matching nothing
        {"missing/clip.avi", 0},  // a folder that is not there
    };
    for (const Case& c : kCases) {
        std::u16string strPath = Wide((m_dir / c.pszRelative).string());
        EXPECT_EQ(FileExists(strPath.c_str()), c.dwExpected) << c.pszRelative;
    }
}

TEST_F(FileExistsTest, NullAndEmptyPathAreAbsent) {
    EXPECT_EQ(FileExists(NULL), 0u);
    EXPECT_EQ(FileExists(WTEXT("")), 0u);
}

}  // namespace
