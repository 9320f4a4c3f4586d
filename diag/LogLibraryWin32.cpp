// Windows: beside the module, then the standard search order for a library
// without the current directory: the application's folder and the system
// folder (LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, which Wine also knows), the
// Windows folder, and the folders on PATH. Each of the last two is tried by
// full path, and a relative PATH entry is passed over: it would name a folder
// below the current directory.
#include "LogLibrary.h"

#include "ModuleDirectory.h"

namespace {

// Room for PATH; a longer one is searched as far as it fits.
const DWORD kPathVariableUnits = 8192;

bool IsAbsoluteFolder(LPCWSTR pszFolder, int cch) {
    if (cch >= 3 && pszFolder[1] == L':' && (pszFolder[2] == L'\\' || pszFolder[2] == L'/')) return true;
    return cch >= 2 && pszFolder[0] == L'\\' && pszFolder[1] == L'\\';  // a UNC path
}

// Loads pszName from the folder of cch units at pszFolder (no separator
// needed at its end).
HMODULE LoadFromEntry(LPCWSTR pszFolder, int cch, LPCWSTR pszName) {
    WCHAR szFolder[MAX_PATH];
    if (cch <= 0 || cch + 2 > MAX_PATH) return NULL;
    lstrcpynW(szFolder, pszFolder, cch + 1);
    if (szFolder[cch - 1] != L'\\' && szFolder[cch - 1] != L'/') lstrcpynW(szFolder + cch++, L"\\", 2);
    return LoadLibraryFromFolder(szFolder, pszName);
}

HMODULE LoadFromPathVariable(LPCWSTR pszName) {
    WCHAR szPath[kPathVariableUnits];
    const DWORD cchPath = GetEnvironmentVariableW(L"PATH", szPath, kPathVariableUnits);
    if (cchPath == 0 || cchPath >= kPathVariableUnits) return NULL;
    for (LPCWSTR pszEntry = szPath; *pszEntry != 0;) {
        int cch = 0;
        while (pszEntry[cch] != 0 && pszEntry[cch] != L';') ++cch;
        if (IsAbsoluteFolder(pszEntry, cch))
            if (HMODULE hLibrary = LoadFromEntry(pszEntry, cch, pszName)) return hLibrary;
        pszEntry += pszEntry[cch] == L';' ? cch + 1 : cch;
    }
    return NULL;
}

}  // namespace

HMODULE LoadLogLibraryFile(LPCWSTR pszName) {
    WCHAR szFolder[MAX_PATH];
    if (GetModuleDirectory(szFolder, MAX_PATH) > 0)
        if (HMODULE hLibrary = LoadLibraryFromFolder(szFolder, pszName)) return hLibrary;
    if (HMODULE hLibrary = LoadLibraryExW(pszName, NULL, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) return hLibrary;
    const UINT cchWindows = GetWindowsDirectoryW(szFolder, MAX_PATH);
    if (cchWindows > 0 && cchWindows < MAX_PATH)
        if (HMODULE hLibrary = LoadFromEntry(szFolder, static_cast<int>(cchWindows), pszName))
            return hLibrary;
    return LoadFromPathVariable(pszName);
}
