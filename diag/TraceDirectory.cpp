#include "TraceDirectory.h"

#include "PathSeparator.h"
#include "Widen.h"

#ifndef POMREL_TRACE_DIR
#define POMREL_TRACE_DIR ""
#endif

namespace {

// The directory part of the file that holds this code, separator included.
int GetModuleDirectory(LPWSTR pszDir, int cchDir) {
    HMODULE hModule = NULL;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&GetModuleDirectory), &hModule))
        return 0;
    int cchPath = (int)GetModuleFileNameW(hModule, pszDir, (DWORD)cchDir);
    if (cchPath <= 0 || cchPath >= cchDir) return 0;  // a cut path names another file
    int cchKeep = cchPath;
    while (cchKeep > 0 && !IsPathSeparator(pszDir[cchKeep - 1])) --cchKeep;
    return cchKeep;
}

}  // namespace

BOOL GetTraceDirectory(LPWSTR pszDir, int cchDir) {
    static const WCHAR kConfigured[] = POMREL_WIDEN(POMREL_TRACE_DIR);
    if (pszDir == NULL || cchDir <= 0) return FALSE;

    int cchDirLen = 0;
    if (kConfigured[0] != 0) {
        cchDirLen = lstrlenW(kConfigured);
        if (cchDirLen + 2 > cchDir)
            cchDirLen = 0;  // no room for a separator and the terminator
        else
            lstrcpynW(pszDir, kConfigured, cchDir);
    } else {
        cchDirLen = GetModuleDirectory(pszDir, cchDir);
    }
    if (cchDirLen == 0) {
        pszDir[0] = 0;
        return FALSE;
    }
    if (!IsPathSeparator(pszDir[cchDirLen - 1])) pszDir[cchDirLen++] = kPathSeparator;
    pszDir[cchDirLen] = 0;
    return TRUE;
}
