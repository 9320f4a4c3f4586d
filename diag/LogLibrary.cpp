#include "LogLibrary.h"

namespace {

// Room for a folder and a file name, terminator included.
const int kLibraryPathUnits = MAX_PATH;

}  // namespace

HMODULE LoadLibraryFromFolder(LPCWSTR pszFolder, LPCWSTR pszName) {
    WCHAR szPath[kLibraryPathUnits];
    const int cchFolder = lstrlenW(pszFolder);
    if (cchFolder == 0 || cchFolder + lstrlenW(pszName) >= kLibraryPathUnits) return NULL;
    lstrcpynW(szPath, pszFolder, kLibraryPathUnits);
    lstrcpynW(szPath + cchFolder, pszName, kLibraryPathUnits - cchFolder);
    // By full path: that file or none.
    return LoadLibraryW(szPath);
}
