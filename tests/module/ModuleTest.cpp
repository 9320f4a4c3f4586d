// The module boundary: the info record, the export table of
// pomrel.so as a host sees it, and the host's info command.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "PluginInfo.h"
#include "WideText.h"
#include "pomrel.h"

namespace fs = std::filesystem;

namespace {

// Checks what pomrel.so shows to the outside from three sides: the info record got by a direct
// call, the same record fetched from the loaded module, and the text the pomrel program prints
// about it. ExpectInfoBytes holds the expected bytes for the first two, while RunCommand runs both
// nm and the host program and hands back exit code and output. The tests share no state beyond the
// module path and can run in any order.
const std::string kModulePath = std::string(POMREL_BIN_DIR) + "/pomrel.so";

std::u16string Wide(const std::string& str) {
    int cch = MultiByteToWideChar(CP_UTF8, 0, str.c_str(), -1, NULL, 0);
    std::u16string wstr((size_t)cch, u'\0');
    MultiByteToWideChar(CP_UTF8, 0, str.c_str(), -1, &wstr[0], cch);
    wstr.resize(wstr.size() - 1);
    return wstr;
}

// Runs a shell command; its exit code and standard output (standard error merged).
int RunCommand(const std::string& strCommand, std::string* pOutput) {
    FILE* pPipe = popen((strCommand + " 2>&1").c_str(), "r");
    if (pPipe == NULL) return -1;
    char buffer[4096];
    size_t cb;
    while ((cb = fread(buffer, 1, sizeof(buffer), pPipe)) > 0) pOutput->append(buffer, cb);
    int nStatus = pclose(pPipe);
    // A shell ended by a signal has no exit code and gives -1, the same value as a popen that
    // failed.
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

void ExpectInfoBytes(const FileDecInfo* pInfo) {
    ASSERT_NE(pInfo, nullptr);
    // The initialiser zeroes the rest of the array. The 23 letters of the name fill bytes 4 to 26,
    // so the comparison also demands that bytes 27 to 67 are zero.
    unsigned char expected[68] = {'D', 'S', 'H', 'W'};
    memcpy(expected + 4, "DirectShow File Decoder", 23);
    EXPECT_EQ(memcmp(pInfo, expected, sizeof(expected)), 0);
    uint32_t uId;
    memcpy(&uId, pInfo, 4);
    // D, S, H, W are the bytes 44 53 48 57 in hex; read as a little-endian number they give
    // 0x57485344.
    EXPECT_EQ(uId, 0x57485344u);
}

TEST(PluginInfo, IsTheFixedRecordAtOneAddress) {
    const FileDecInfo* pInfo = GetPluginInfo();
    ExpectInfoBytes(pInfo);
    EXPECT_EQ(GetPluginInfo(), pInfo);
}

TEST(ModuleExports, GetFileDecInfoByNameAndOrdinalOneIsOneEntry) {
    std::u16string strPath = Wide(kModulePath);
    HMODULE hModule = LoadLibraryW(strPath.c_str());
    ASSERT_NE(hModule, nullptr) << kModulePath;
    FARPROC pfnByName = GetProcAddress(hModule, "GetFileDecInfo");
    FARPROC pfnByOrdinal = GetProcAddress(hModule, MAKEINTRESOURCEA(POMREL_ORD_GET_FILE_DEC_INFO));
    ASSERT_NE(pfnByName, nullptr);
    EXPECT_EQ(pfnByOrdinal, pfnByName);

    auto pfnGetInfo = reinterpret_cast<PFN_GetFileDecInfo>(reinterpret_cast<void (*)()>(pfnByName));
    const FileDecInfo* pInfo = pfnGetInfo();
    ExpectInfoBytes(pInfo);
    EXPECT_EQ(pfnGetInfo(), pInfo);
    EXPECT_TRUE(FreeLibrary(hModule));
}

TEST(ModuleExports, NothingElseIsExported) {
    std::string strOut;
    ASSERT_EQ(RunCommand("nm -D --defined-only " + kModulePath, &strOut), 0) << strOut;
    // nm prints an address, a type letter and a name. Lines of another shape, such as merged error
    // text, do not match and are skipped.
    std::regex symbolLine(R"(^[0-9a-f]+ [A-Za-z] (\S+)$)");
    // regex_match must cover the whole name: win32_ordinal_301 passes, win32_ordinal_0 and
    // GetFileDecInfo2 do not.
    std::regex allowed(R"(GetFileDecInfo|win32_ordinal_[1-9][0-9]*)");
    std::set<std::string> setSymbols;
    std::istringstream in(strOut);
    for (std::string strLine; std::getline(in, strLine);) {
        std::smatch match;
        if (!std::regex_match(strLine, match, symbolLine)) continue;
        setSymbols.insert(match[1]);
        EXPECT_TRUE(std::regex_match(match[1].str(), allowed)) << "unexpected export " << match[1];
    }
    // The loop checks nothing when no line parses, so these two lookups keep an empty listing from
    // passing.
    EXPECT_TRUE(setSymbols.count("GetFileDecInfo")) << strOut;
    EXPECT_TRUE(setSymbols.count("win32_ordinal_1")) << strOut;
}

TEST(HostInfo, ExitCodesAndOutput) {
    const std::string kHost = std::string(POMREL_BIN_DIR) + "/pomrel";
    struct Case {
        std::string strArgs;
        int nExit;
        const char* pszOutput;  // a regular expression the output must contain
    };
    // Exit code 0 means success, 1 a module that cannot be used, and 2 a command line that was not
    // understood.
    const Case kCases[] = {
        {"info", 0, "identifier: DSHW\nname: DirectShow File Decoder\n"},
        {"info --module " + kModulePath, 0, "identifier: DSHW\nname: DirectShow File Decoder\n"},
        {"info --module /nonexistent/pomrel.so", 1, "cannot load"},
        {"info --module " + std::string(POMREL_BIN_DIR) + "/Zemblo2.0.Dll", 1, "no GetFileDecInfo"},
        {"", 2, "usage:"},
        {"frobnicate", 2, "^pomrel: unknown command frobnicate \\(see pomrel --help\\)\n$"},
        {"info --module", 2, "^pomrel: --module takes one PATH"},
        {"info extra", 2, "^pomrel: unknown argument to info"},
        {"--help", 0, "usage:"},
        {"--version", 0, "^pomrel [0-9]+\\.[0-9]+"},
    };
    for (const Case& c : kCases) {
        std::string strOut;
        EXPECT_EQ(RunCommand(kHost + " " + c.strArgs, &strOut), c.nExit) << c.strArgs << "\n" << strOut;
        EXPECT_TRUE(std::regex_search(strOut, std::regex(c.pszOutput))) << c.strArgs << "\n" << strOut;
    }
}

}  // namespace
