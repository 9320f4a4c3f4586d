/*
 * Takes the directory compiled in or, without one, the module's folder, and makes sure that either
 * ends in a separator.
 */
#include "TraceDirectory.h"

#include "ModuleDirectory.h"
#include "PathSeparator.h"
#include "Widen.h"

#ifndef POMREL_TRACE_DIR
#define POMREL_TRACE_DIR ""
#endif

BOOL GetTraceDirectory(LPWSTR pszDir, int cchDir) {
    static const WCHAR kConfigured[] = POMREL_WIDEN(POMREL_TRACE_DIR);
    if (pszDir == NULL || cchDir <= 0) return FALSE;

    int cchDirLen = 0;
    if (kConfigured[0] != 0) {
        cchDirLen = lstrlenW(kConfigured);
        // A 10-unit setting needs cchDir of at least 12; one that does not fit fails the call and
        // does not fall back to the module's folder.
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
