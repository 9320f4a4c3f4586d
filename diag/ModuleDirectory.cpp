/*
 * Asks the loader which module contains this function's own address, takes that module's file path
 * and cuts it after the last separator.
 */
#include "ModuleDirectory.h"

#include "PathSeparator.h"

int GetModuleDirectory(LPWSTR pszDir, int cchDir) {
    HMODULE hModule = NULL;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&GetModuleDirectory), &hModule))
        return 0;
    int cchPath = (int)GetModuleFileNameW(hModule, pszDir, (DWORD)cchDir);
    if (cchPath <= 0 || cchPath >= cchDir) return 0;  // a cut path names another file
    // For C:\app\x.dll this keeps 7 units, C:\app\; a path without a separator ends at 0, the
    // failure value.
    int cchKeep = cchPath;
    while (cchKeep > 0 && !IsPathSeparator(pszDir[cchKeep - 1])) --cchKeep;
    pszDir[cchKeep] = 0;
    return cchKeep;
}
