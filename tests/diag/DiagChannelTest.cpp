// The log and trace channels through the real companion libraries. Each case
// builds a small installation in the build tree (the driver program, the
// platform layer and whichever libraries the case wants beside them) and runs
// the driver there in a child process, since the channels' once-only state
// lasts as long as a process. The companions write what they receive to the
// files named by IVOLOG_FILE and ZEMBLO_FILE.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "ChildProcess.h"

namespace fs = std::filesystem;

namespace {

const char kDlopenLine[] = "dyLog: dlopen [ivolog.dll] error.\r\n";
const char kMissingLookupLine[] = "dyLog: LogGetAddress [1] [0x0] error.\r\n";

std::string ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Pattern(int nUnits) {
    std::string str;
    for (int i = 0; i < nUnits; ++i) str += (char)('A' + i % 26);
    return str;
}

std::vector<std::string> SplitLines(const std::string& strText) {
    std::vector<std::string> vLines;
    std::istringstream in(strText);
    for (std::string strLine; std::getline(in, strLine);) vLines.push_back(strLine);
    return vLines;
}

class DiagChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string strName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& ch : strName)
            if (ch == '/') ch = '_';
        m_root = fs::path(POMREL_TEST_DATA_DIR) / "diag" / strName;
        fs::remove_all(m_root);
        fs::create_directories(m_app = m_root / "app");
        fs::create_directories(m_cwd = m_root / "cwd");
        Install(DIAG_DRIVER_FILE);
        Install(PLATFORM_LIBRARY_FILE);
    }

    // Copies a file into the installation, under its own name or another.
    void Install(const char* pszFile, const char* pszAs = nullptr, const fs::path* pDir = nullptr) {
        fs::path from(pszFile);
        fs::copy_file(from, (pDir ? *pDir : m_app) / (pszAs ? fs::path(pszAs) : from.filename()),
                      fs::copy_options::overwrite_existing);
    }

    // Runs the driver installed in app/ with the given commands; returns its standard output.
    std::string RunDriver(const std::vector<std::string>& vCommands, const std::string& strLibraryPath = "") {
        ChildRun run;
        run.strProgram = (m_app / fs::path(DIAG_DRIVER_FILE).filename()).string();
        run.vArgs = vCommands;
        run.vEnv = {"PATH=/usr/bin:/bin", "IVOLOG_FILE=" + LogFile().string(),
                    "ZEMBLO_FILE=" + TraceFile().string()};
        if (!strLibraryPath.empty()) run.vEnv.push_back("LD_LIBRARY_PATH=" + strLibraryPath);
        for (const char* pszOption : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* pszValue = getenv(pszOption))
                run.vEnv.push_back(std::string(pszOption) + "=" + pszValue);
        run.strCwd = m_cwd.string();
        run.strStdoutFile = (m_root / "stdout.txt").string();
        run.strStderrFile = (m_root / "stderr.txt").string();
        int nExit = RunChildProcess(run);
        EXPECT_EQ(nExit, 0) << ReadWholeFile(run.strStderrFile);
        return ReadWholeFile(run.strStdoutFile);
    }

    fs::path LogFile() const { return m_root / "ivolog.txt"; }
    fs::path TraceFile() const { return m_root / "zemblo.txt"; }

    // The trace cases rely on the default trace directory, the driver's own folder.
    bool TraceDirIsDefault() const { return std::string(CONFIGURED_TRACE_DIR).empty(); }

    fs::path m_root, m_app, m_cwd;
};

#define SKIP_UNLESS_DEFAULT_TRACE_DIR() \
    if (!TraceDirIsDefault()) GTEST_SKIP() << "built with POMREL_TRACE_DIR=" CONFIGURED_TRACE_DIR

TEST_F(DiagChannelTest, LogLibraryPresentGetsEveryNonEmptyMessageAsText) {
    Install(IVOLOG_FILE_PATH);
    std::string strOut =
        RunDriver({"log", "first", "logempty", "log", "w\xc3\xb6rld \xe2\x9c\x93", "filters"});
    EXPECT_EQ(strOut, "");
    EXPECT_EQ(ReadWholeFile(LogFile()),
              "first\nw\xc3\xb6rld \xe2\x9c\x93\n%%%% [Filters] "
              "-----------------------------------------------------\n");
}

TEST_F(DiagChannelTest, LogLibraryMissingPrintsDlopenOnceThenLookupPerMessage) {
    // A log library in the working directory is not a reason to load it.
    Install(IVOLOG_FILE_PATH, nullptr, &m_cwd);
    std::string strOut = RunDriver({"log", "a", "logempty", "log", "b", "log", "c"});
    EXPECT_EQ(strOut,
              std::string(kDlopenLine) + kMissingLookupLine + kMissingLookupLine + kMissingLookupLine);
    EXPECT_FALSE(fs::exists(LogFile()));
}

TEST_F(DiagChannelTest, EmptyLogMessageIsDroppedWithoutAnyOutput) {
    // Not even the failed load is reported: the library is not looked for.
    EXPECT_EQ(RunDriver({"logempty", "logempty"}), "");
}

// A module in a folder of its own finds the log library beside itself first:
// there alone, and before the program's folder, whose copy has no ordinal 1.
TEST_F(DiagChannelTest, LogLibraryBesideTheModuleComesFirst) {
    for (bool bOtherInApp : {false, true}) {
        SCOPED_TRACE(bOtherInApp);
        const fs::path module = m_root / (bOtherInApp ? "module_before_app" : "module_only");
        fs::create_directories(module);
        Install(DIAG_MODULE_FILE, nullptr, &module);
        Install(IVOLOG_FILE_PATH, nullptr, &module);
        if (bOtherInApp) Install(NO_ORDINAL_LOG_FILE, "ivolog.dll");
        fs::remove(LogFile());
        const std::string strLibrary = (module / fs::path(DIAG_MODULE_FILE).filename()).string();
        EXPECT_EQ(RunDriver({"modulelog", strLibrary, "from the module"}), "");
        EXPECT_EQ(ReadWholeFile(LogFile()), "from the module\n");
    }
}

TEST_F(DiagChannelTest, LogLibraryWithoutOrdinalOnePrintsLookupLineWithItsHandle) {
    Install(NO_ORDINAL_LOG_FILE, "ivolog.dll");
    std::string strOut = RunDriver({"log", "a", "logempty", "log", "b"});
    std::vector<std::string> vLines = SplitLines(strOut);
    ASSERT_EQ(vLines.size(), 2u) << strOut;
    std::regex lookupLine(R"(dyLog: LogGetAddress \[1\] \[0x[0-9a-f]+\] error\.\r)");
    for (const auto& strLine : vLines) {
        EXPECT_TRUE(std::regex_match(strLine, lookupLine)) << strLine;
        EXPECT_NE(strLine + "\n", kMissingLookupLine);  // the library's handle, not 0
    }
    EXPECT_EQ(vLines[0], vLines[1]);
}

TEST_F(DiagChannelTest, LongLogMessagesAreCutTo1023Units) {
    Install(IVOLOG_FILE_PATH);
    const int kLengths[] = {1, 1022, 1023, 1024, 1200, 5000};
    std::vector<std::string> vCommands;
    for (int n : kLengths) vCommands.insert(vCommands.end(), {"logn", std::to_string(n)});
    EXPECT_EQ(RunDriver(vCommands), "");
    std::vector<std::string> vLines = SplitLines(ReadWholeFile(LogFile()));
    ASSERT_EQ(vLines.size(), std::size(kLengths));
    for (size_t i = 0; i < vLines.size(); ++i)
        EXPECT_EQ(vLines[i], Pattern(std::min(kLengths[i], 1023))) << i;
}

TEST_F(DiagChannelTest, TraceLibraryInTraceDirectoryGetsMessages) {
    SKIP_UNLESS_DEFAULT_TRACE_DIR();
    Install(ZEMBLO_FILE_PATH);
    EXPECT_EQ(RunDriver({"trace", "DSVD Opening... [/tmp/clip.avi]", "jif", "tracen", "0"}), "");
    // The companion strips the final "\r\n" only; the JIF line's inner one stays.
    EXPECT_EQ(ReadWholeFile(TraceFile()),
              "DSVD Opening... [/tmp/clip.avi]\n"
              "JIF Line 18 in [.\\DSGraph]\r\n     pGraphBuilder->EnumFilters(&pEnum)\n");
    EXPECT_FALSE(fs::exists(LogFile()));
}

TEST_F(DiagChannelTest, LongTraceMessagesAreCutTo511Units) {
    SKIP_UNLESS_DEFAULT_TRACE_DIR();
    Install(ZEMBLO_FILE_PATH);
    const int kLengths[] = {510, 511, 512, 513, 4000};
    std::vector<std::string> vCommands;
    for (int n : kLengths) vCommands.insert(vCommands.end(), {"tracen", std::to_string(n)});
    RunDriver(vCommands);
    std::vector<std::string> vLines = SplitLines(ReadWholeFile(TraceFile()));
    ASSERT_EQ(vLines.size(), std::size(kLengths));
    for (size_t i = 0; i < vLines.size(); ++i) EXPECT_EQ(vLines[i], Pattern(std::min(kLengths[i], 511))) << i;
}

TEST_F(DiagChannelTest, TraceLibraryPlacedLaterIsNotPickedUp) {
    SKIP_UNLESS_DEFAULT_TRACE_DIR();
    std::string strPlaced = (m_app / "Zemblo2.0.Dll").string();
    EXPECT_EQ(RunDriver({"trace", "before", "copy", ZEMBLO_FILE_PATH, strPlaced, "trace", "after"}), "");
    EXPECT_FALSE(fs::exists(TraceFile()));
    // The next process finds it: the placed file is a working trace library.
    RunDriver({"trace", "next process"});
    EXPECT_EQ(ReadWholeFile(TraceFile()), "next process\n");
}

TEST_F(DiagChannelTest, TraceLibraryIsLookedForInTraceDirectoryOnly) {
    SKIP_UNLESS_DEFAULT_TRACE_DIR();
    fs::path elsewhere = m_root / "libs";
    fs::create_directories(elsewhere);
    Install(ZEMBLO_FILE_PATH, nullptr, &elsewhere);
    Install(ZEMBLO_FILE_PATH, nullptr, &m_cwd);
    EXPECT_EQ(RunDriver({"trace", "nobody hears this"}, elsewhere.string()), "");
    EXPECT_FALSE(fs::exists(TraceFile()));
}

// Many threads start logging and tracing at once: each channel loads its
// library once, and no message is lost or torn. Run under ThreadSanitizer too.
TEST_F(DiagChannelTest, ThreadsStartingTogetherShareOneLoadAndLoseNothing) {
    Install(IVOLOG_FILE_PATH);
    if (TraceDirIsDefault()) Install(ZEMBLO_FILE_PATH);
    const int kThreads = 8, kMessages = 100;
    EXPECT_EQ(RunDriver({"threads", std::to_string(kThreads), std::to_string(kMessages)}), "");

    auto expectAll = [&](const fs::path& file, const char* pszPrefix) {
        std::vector<std::string> vLines = SplitLines(ReadWholeFile(file));
        std::set<std::string> setLines(vLines.begin(), vLines.end());
        EXPECT_EQ(vLines.size(), (size_t)(kThreads * kMessages)) << file;
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kMessages; ++i) {
                std::string strWanted =
                    std::string(pszPrefix) + " thread " + std::to_string(t) + " message " + std::to_string(i);
                ASSERT_TRUE(setLines.count(strWanted)) << file << ": " << strWanted;
            }
    };
    expectAll(LogFile(), "log");
    if (TraceDirIsDefault()) expectAll(TraceFile(), "trace");
}

TEST_F(DiagChannelTest, ThreadsWithLogLibraryMissingReportTheFailedLoadOnce) {
    const int kThreads = 8, kMessages = 50;
    std::vector<std::string> vLines =
        SplitLines(RunDriver({"threads", std::to_string(kThreads), std::to_string(kMessages)}));
    ASSERT_FALSE(vLines.empty());
    EXPECT_EQ(vLines[0] + "\n", kDlopenLine);
    EXPECT_EQ(vLines.size(), (size_t)(1 + kThreads * kMessages));
    for (size_t i = 1; i < vLines.size(); ++i) ASSERT_EQ(vLines[i] + "\n", kMissingLookupLine) << i;
}

}  // namespace
