// FindFirstFileW and GetFileAttributesW over a small scratch folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

using WideString = std::basic_string<WCHAR>;

// Runs the file search and attribute calls against a folder whose whole contents the fixture
// makes, so names, sizes and attributes can be stated exactly. SetUp makes three files and a
// subfolder, tests build wide paths with Path or Widen, and TearDown removes each entry by name.
// Widen copies byte by byte, so paths must be plain ASCII. A file added in SetUp must also go into
// TearDown's list, or the folder is not empty and its removal fails.
WideString Widen(const std::string& s) { return WideString(s.begin(), s.end()); }

class Files : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = std::string(POMREL_TEST_DATA_DIR) + "/platform-files-" + std::to_string(getpid());
        // mkdir fails when the folder is already there. The name is the same for each test in one
        // process, so the next test depends on the previous TearDown having removed it.
        ASSERT_EQ(mkdir(m_dir.c_str(), 0755), 0);
        Write("b.avi", 10);
        // b.avi is created before a.avi, so a search that went by creation order would give the
        // wrong first match for *.avi.
        Write("a.avi", 1234);
        Write("readonly.txt", 1);
        // Mode 0444 leaves no write permission, which the search is expected to report as
        // FILE_ATTRIBUTE_READONLY.
        chmod((m_dir + "/readonly.txt").c_str(), 0444);
        mkdir((m_dir + "/sub").c_str(), 0755);
    }
    void TearDown() override {
        // Removing the read-only file works because unlink needs write permission on the folder,
        // not on the file.
        for (const char* psz : {"b.avi", "a.avi", "readonly.txt"}) unlink((m_dir + "/" + psz).c_str());
        rmdir((m_dir + "/sub").c_str());
        rmdir(m_dir.c_str());
    }
    void Write(const char* pszName, size_t cb) {
        // The temporary stream is closed at the end of the statement, so the file has its full
        // size before a search looks at it.
        std::ofstream(m_dir + "/" + pszName, std::ios::binary) << std::string(cb, 'x');
    }
    WideString Path(const std::string& leaf) const { return Widen(m_dir + "/" + leaf); }

    std::string m_dir;
};

TEST_F(Files, FirstMatchNameAndAttributes) {
    struct Case {
        const char* pszPattern;
        const char16_t* pszName;
        DWORD dwAttributes;
    } cases[] = {
        {"a.avi", u"a.avi", FILE_ATTRIBUTE_ARCHIVE},
        {"*.avi", u"a.avi", FILE_ATTRIBUTE_ARCHIVE},  // first by name, not directory order
        {"*.AVI", u"a.avi", FILE_ATTRIBUTE_ARCHIVE},  // wildcards ignore case
        {"b?avi", u"b.avi", FILE_ATTRIBUTE_ARCHIVE},
        {"readonly.txt", u"readonly.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
        {"sub", u"sub", FILE_ATTRIBUTE_DIRECTORY},  // a directory carries no archive bit
        {"s*", u"sub", FILE_ATTRIBUTE_DIRECTORY},
        {"*", u".", FILE_ATTRIBUTE_DIRECTORY},  // "." is listed, as in a Windows subdirectory
        {"*.*", u".", FILE_ATTRIBUTE_DIRECTORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszPattern);
        WIN32_FIND_DATAW data;
        HANDLE hFind = FindFirstFileW(Path(c.pszPattern).c_str(), &data);
        ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
        EXPECT_EQ(WideString(data.cFileName), WideString(c.pszName));
        EXPECT_EQ(data.dwFileAttributes, c.dwAttributes);
        EXPECT_TRUE(FindClose(hFind));
    }
}

TEST_F(Files, SizesAndTimesAreFilled) {
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW(Path("a.avi").c_str(), &data);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
    FindClose(hFind);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.nFileSizeLow, 1234u);
    uint64_t t = (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                 data.ftLastWriteTime.dwLowDateTime;
    // A FILETIME counts 100 ns steps from 1601, so ten million make a second, and 11644473600
    // seconds lie between 1601 and 1970. A count of 116444736000000000 thus gives Unix time 0.
    int64_t unixSeconds = static_cast<int64_t>(t / 10000000) - 11644473600LL;
    EXPECT_LT(std::llabs(unixSeconds - static_cast<int64_t>(time(nullptr))), 600) << "written just now";
}

TEST_F(Files, BackslashesSeparateLikeSlashes) {
    // Only the last separator is a backslash, so the path mixes both kinds.
    std::string path = m_dir + "\\a.avi";
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW(Widen(path).c_str(), &data);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
    FindClose(hFind);
    EXPECT_EQ(GetFileAttributesW(Widen(path).c_str()), (DWORD)FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributesW(Path("sub").c_str()), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(Files, NothingFoundLeavesTheRecordAndGivesTheDocumentedError) {
    // A missing name in an existing folder gives ERROR_FILE_NOT_FOUND; a missing folder on the way
    // gives ERROR_PATH_NOT_FOUND, and so does an empty path.
    struct Case {
        std::string path;
        DWORD dwError;
    } cases[] = {
        {m_dir + "/missing.avi", ERROR_FILE_NOT_FOUND},
        {m_dir + "/*.mkv", ERROR_FILE_NOT_FOUND},
        {m_dir + "/nodir/a.avi", ERROR_PATH_NOT_FOUND},
        {m_dir + "/nodir/*", ERROR_PATH_NOT_FOUND},
        {m_dir + "/s*/a.avi", ERROR_INVALID_NAME},  // wildcards only in the last component
        {m_dir + "/", ERROR_FILE_NOT_FOUND},
        {"", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        WIN32_FIND_DATAW data;
        memset(&data, 0, sizeof(data));
        // Neighbouring cases expect the same code, so one left over from the case before could
        // pass for this one.
        SetLastError(0);
        EXPECT_EQ(FindFirstFileW(Widen(c.path).c_str(), &data), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.dwError);
        EXPECT_EQ(data.dwFileAttributes, 0u);
    }
    // The last case above left ERROR_PATH_NOT_FOUND behind, so the code checked next must come
    // from this call.
    EXPECT_EQ(GetFileAttributesW(Path("missing.avi").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, FindCloseAcceptsOnlyOpenSearchHandles) {
    WIN32_FIND_DATAW data;
    HANDLE hFind = FindFirstFileW(Path("a.avi").c_str(), &data);
    ASSERT_NE(hFind, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WaitForSingleObject(hFind, 0), WAIT_FAILED) << "a search is not waitable";
    EXPECT_TRUE(FindClose(hFind));
    // The first close ended the handle, so a second one must be refused.
    EXPECT_FALSE(FindClose(hFind));
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
    HANDLE hEvent = CreateEventW(NULL, FALSE, FALSE, NULL);
    // The refused event handle must stay open, which the successful CloseHandle below shows.
    EXPECT_FALSE(FindClose(hEvent));
    EXPECT_TRUE(CloseHandle(hEvent));
}

}  // namespace
