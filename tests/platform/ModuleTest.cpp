// Module loading against ordtest.dll, a small library built beside the tests.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

using WideString = std::basic_string<WCHAR>;

// Checks the module calls of the Win32 layer: loading by path, bare name and search flags, looking
// up exports, mapping addresses and names back to modules, and counting references. Tests on the
// fixture share one reference to ordtest.dll, taken in SetUp and released in TearDown; a test that
// gives it up itself must set m_hModule to NULL. The ModuleSearch tests load for themselves and
// must balance each load, since a leftover reference would keep ordtest.dll loaded and break the
// unload check. The last two tests cover the system directory and a shell call.
WideString Widen(const std::string& s) { return WideString(s.begin(), s.end()); }  // ASCII paths

const std::string kBinDir = POMREL_BIN_DIR;
// Globals in one file are initialised from top to bottom, so kBinDir must stay above this line.
const WideString kOrdTestPath = Widen(kBinDir + "/ordtest.dll");

typedef int (*IntFunction)(void);
typedef HMODULE (*ModuleFunction)(void);

class Modules : public ::testing::Test {
  protected:
    void SetUp() override {
        m_hModule = LoadLibraryW(kOrdTestPath.c_str());
        ASSERT_NE(m_hModule, (HMODULE)NULL);
    }
    void TearDown() override {
        if (m_hModule) EXPECT_TRUE(FreeLibrary(m_hModule));
    }
    HMODULE m_hModule = NULL;
};

TEST_F(Modules, GetProcAddressFindsExportsByNameAndByOrdinal) {
    IntFunction pfnByName = reinterpret_cast<IntFunction>(GetProcAddress(m_hModule, "OrdTestByName"));
    ASSERT_NE(pfnByName, nullptr);
    EXPECT_EQ(pfnByName(), 42);
    IntFunction pfnSeven = reinterpret_cast<IntFunction>(GetProcAddress(m_hModule, MAKEINTRESOURCEA(7)));
    ASSERT_NE(pfnSeven, nullptr);
    EXPECT_EQ(pfnSeven(), 7);
    // An ordinal export is a symbol named win32_ordinal_N, so ordinal 7 and the name
    // win32_ordinal_7 lead to one address.
    EXPECT_EQ(reinterpret_cast<void*>(pfnSeven),
              reinterpret_cast<void*>(GetProcAddress(m_hModule, "win32_ordinal_7")));
}

TEST_F(Modules, GetProcAddressFailsForWhatTheModuleDoesNotExport) {
    // A missing export and a bad module handle give different codes. The last row takes the
    // address of the table itself, which is already in scope inside its own initialiser and is
    // readable memory that is no module.
    struct Case {
        HMODULE hModule;
        LPCSTR pszName;
        DWORD dwError;
    } cases[] = {
        {m_hModule, "Missing", ERROR_PROC_NOT_FOUND},
        {m_hModule, MAKEINTRESOURCEA(8), ERROR_PROC_NOT_FOUND},
        {m_hModule, MAKEINTRESOURCEA(0), ERROR_PROC_NOT_FOUND},
        {m_hModule, "OrdTestSeven", ERROR_PROC_NOT_FOUND},  // hidden: exported by ordinal only
        {m_hModule, "GetLastError", ERROR_PROC_NOT_FOUND},  // a dependency's export, not the module's
        {NULL, MAKEINTRESOURCEA(7), ERROR_MOD_NOT_FOUND},
        {reinterpret_cast<HMODULE>(&cases), "OrdTestByName", ERROR_MOD_NOT_FOUND},  // not a module handle
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(c.hModule, c.pszName), nullptr);
        EXPECT_EQ(GetLastError(), c.dwError);
    }
}

TEST_F(Modules, FileNameIsThePathTheModuleWasLoadedFromWithDocumentedTruncation) {
    WCHAR szPath[MAX_PATH];
    DWORD cch = GetModuleFileNameW(m_hModule, szPath, MAX_PATH);
    // The returned length leaves out the terminator, so it serves both to build the string and as
    // the index of the zero.
    EXPECT_EQ(WideString(szPath, cch), kOrdTestPath);
    EXPECT_EQ(szPath[cch], 0);

    // The x filling shows which elements were written. Told a size of 5, the call stores four
    // characters and a terminator at index 4, returns 5, and must leave index 5 alone.
    WCHAR szShort[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(m_hModule, szShort, 5), 5u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(WideString(szShort, 4), kOrdTestPath.substr(0, 4));
    EXPECT_EQ(szShort[4], 0);
    EXPECT_EQ(szShort[5], u'x');

    // NULL stands for the running program, so the name below must follow the test executable's
    // name if that changes.
    cch = GetModuleFileNameW(NULL, szPath, MAX_PATH);
    WideString exe(szPath, cch);
    EXPECT_EQ(exe.substr(exe.rfind(u'/') + 1), WideString(u"platform_win32_test"));
}

TEST_F(Modules, HandleFromAddressIsTheLoadedModule) {
    void* pfnByName = reinterpret_cast<void*>(GetProcAddress(m_hModule, "OrdTestByName"));
    HMODULE hFound = NULL;
    // With the FROM_ADDRESS flag the name argument is taken as an address, hence the cast of a
    // function pointer to a string pointer. UNCHANGED_REFCOUNT means hFound owns no reference and
    // must not be freed.
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        static_cast<LPCWSTR>(pfnByName), &hFound));
    EXPECT_EQ(hFound, m_hModule);
    // The library asked the same while its constructor ran.
    ModuleFunction pfnSelf = reinterpret_cast<ModuleFunction>(GetProcAddress(m_hModule, "OrdTestSelfAtLoad"));
    ASSERT_NE(pfnSelf, nullptr);
    EXPECT_EQ(pfnSelf(), m_hModule);

    // An address in the executable gives the executable, whose file name is the program's.
    HMODULE hExe = NULL;
    // A static variable lies in the executable's own image; a plain local would be on the stack,
    // which belongs to no module.
    static int s_nInExe;
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&s_nInExe), &hExe));
    WCHAR szExe[MAX_PATH], szNull[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameW(hExe, szExe, MAX_PATH), GetModuleFileNameW(NULL, szNull, MAX_PATH));
    EXPECT_EQ(WideString(szExe), WideString(szNull));

    HMODULE hByName = NULL;
    // The file name alone, in another case, must find the module that is already loaded.
    ASSERT_TRUE(
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, WTEXT("ORDTEST.DLL"), &hByName));
    EXPECT_EQ(hByName, m_hModule);

    // Starting from a value other than NULL lets the check below prove that the failed call
    // cleared the handle.
    HMODULE hNone = reinterpret_cast<HMODULE>(1);
    EXPECT_FALSE(
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(8), &hNone));
    EXPECT_EQ(hNone, (HMODULE)NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
}

TEST_F(Modules, ReferencesFromGetModuleHandleExKeepTheModuleLoaded) {
    void* pfnByName = reinterpret_cast<void*>(GetProcAddress(m_hModule, "OrdTestByName"));
    HMODULE hExtra = NULL;
    // Without UNCHANGED_REFCOUNT the call takes a reference of its own. The count goes from 1
    // after SetUp to 2 here, back to 1 when m_hModule is freed, and to 0 when hExtra is freed.
    ASSERT_TRUE(
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCWSTR>(pfnByName), &hExtra));
    EXPECT_TRUE(FreeLibrary(m_hModule));
    HMODULE hStill = NULL;
    EXPECT_TRUE(
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, WTEXT("ordtest.dll"), &hStill));
    EXPECT_TRUE(FreeLibrary(hExtra));
    // Both references are gone; if the handle stayed set, TearDown would free it once more and its
    // check would fail.
    m_hModule = NULL;
    EXPECT_FALSE(
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, WTEXT("ordtest.dll"), &hStill))
        << "the last reference unloaded it";
    // The handle value now names no loaded module, so freeing it again must be refused.
    EXPECT_FALSE(FreeLibrary(hExtra));
}

TEST(ModuleSearch, BareNamesComeFromTheApplicationDirectoryWithDefaultExtension) {
    HMODULE hByPath = LoadLibraryW(kOrdTestPath.c_str());
    HMODULE hBare = LoadLibraryW(WTEXT("ordtest"));  // ".dll" is added
    HMODULE hBackslash = LoadLibraryW(Widen(kBinDir + "\\ordtest.dll").c_str());
    EXPECT_NE(hByPath, (HMODULE)NULL);
    EXPECT_EQ(hBare, hByPath);
    EXPECT_EQ(hBackslash, hByPath);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(WTEXT("ordtest.")), (HMODULE)NULL) << "a trailing dot means no extension";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MOD_NOT_FOUND);
    // The three loads gave one handle but took three references, so it is freed three times.
    for (HMODULE h : {hByPath, hBare, hBackslash})
        if (h) FreeLibrary(h);
}

TEST(ModuleSearch, TheSystemDirectoryIsSearchedAndTheCurrentDirectoryIsNot) {
    HMODULE hSystem = LoadLibraryExW(WTEXT("sysonly.dll"), NULL, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    EXPECT_NE(hSystem, (HMODULE)NULL);
    if (hSystem) FreeLibrary(hSystem);
    // The same name fails when only the application directory is searched, which shows that the
    // load above did not come from there.
    EXPECT_EQ(LoadLibraryExW(WTEXT("sysonly.dll"), NULL, LOAD_LIBRARY_SEARCH_APPLICATION_DIR), (HMODULE)NULL);

    // A library that exists only in the current directory.
    char szTemplate[] = "/tmp/pomrel-cwd-XXXXXX";
    // mkdtemp writes the final name over the X letters, so the template must be a writable array.
    ASSERT_NE(mkdtemp(szTemplate), nullptr);
    std::string dir = szTemplate;
    {
        // The end of this block closes both streams, so the whole copy is written before it is
        // loaded.
        std::ifstream src(kBinDir + "/ordtest.dll", std::ios::binary);
        std::ofstream dst(dir + "/cwdonly.dll", std::ios::binary);
        dst << src.rdbuf();
    }
    char szOld[4096];
    ASSERT_NE(getcwd(szOld, sizeof(szOld)), nullptr);
    // The current directory belongs to the whole process. Until it is set back, the checks use
    // EXPECT, because a failing ASSERT would return and leave later tests in the scratch folder.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(LoadLibraryW(WTEXT("cwdonly.dll")), (HMODULE)NULL);
    EXPECT_EQ(LoadLibraryExW(WTEXT("cwdonly.dll"), NULL, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS), (HMODULE)NULL);
    // An explicit relative path is the caller's choice; its file name comes out absolute.
    HMODULE hRelative = LoadLibraryW(WTEXT("./cwdonly.dll"));
    EXPECT_NE(hRelative, (HMODULE)NULL);
    ASSERT_EQ(chdir(szOld), 0);
    if (hRelative) {
        WCHAR szPath[MAX_PATH];
        DWORD cch = GetModuleFileNameW(hRelative, szPath, MAX_PATH);
        // The old directory is current again by now, so the path was not worked out from the
        // current one. The ./ is kept: the directory is put in front and nothing is shortened.
        EXPECT_EQ(WideString(szPath, cch), Widen(dir + "/./cwdonly.dll"));
        FreeLibrary(hRelative);
    }
    unlink((dir + "/cwdonly.dll").c_str());
    rmdir(dir.c_str());
}

TEST(ModuleSearch, LoadLibraryExRefusesWhatTheLayerDoesNotDo) {
    // The second parameter is reserved in the Win32 call and must be NULL, so another value is an
    // invalid parameter.
    EXPECT_EQ(LoadLibraryExW(kOrdTestPath.c_str(), INVALID_HANDLE_VALUE, 0), (HMODULE)NULL);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LoadLibraryExW(kOrdTestPath.c_str(), NULL, 0x2 /* as a data file */), (HMODULE)NULL);
    EXPECT_EQ(LoadLibraryW(NULL), (HMODULE)NULL);
}

TEST(SystemDirectory, IsSystem32BesideTheLayerWithDocumentedSizes) {
    WCHAR szDir[MAX_PATH];
    UINT cch = GetSystemDirectoryW(szDir, MAX_PATH);
    ASSERT_GT(cch, 0u);
    ASSERT_LT(cch, (UINT)MAX_PATH);
    EXPECT_EQ(WideString(szDir, cch), Widen(kBinDir + "/system32"));
    EXPECT_EQ(szDir[cch], 0);

    WCHAR szSmall[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(GetSystemDirectoryW(szSmall, 4), cch + 1) << "needed size, terminator included";
    // A size of cch is one short, as the terminator has no room. With cch + 1 the call succeeds
    // and returns cch, this time without the terminator.
    EXPECT_EQ(GetSystemDirectoryW(szSmall, cch), cch + 1);
    EXPECT_EQ(GetSystemDirectoryW(NULL, 0), cch + 1);
    EXPECT_EQ(GetSystemDirectoryW(szDir, cch + 1), cch);
}

TEST(Shell, ExecuteStartsNothingAndReportsFileNotFound) {
    HINSTANCE hResult =
        ShellExecuteW(NULL, WTEXT("open"), WTEXT("regsvr32"), WTEXT("x.dll -s"), WTEXT(""), SW_HIDE);
    // ShellExecuteW reports failure through the handle itself: values up to 32 are error codes, so
    // it is compared as a number.
    EXPECT_EQ(reinterpret_cast<INT_PTR>(hResult), 2);  // SE_ERR_FNF
}

}  // namespace
