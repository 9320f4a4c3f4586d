// Where the trace library is loaded from: the installation's trace directory,
// fixed at build time (POMREL_TRACE_DIR), or, when that is empty, the directory
// that holds the module.
#pragma once

#include <windows.h>

// Writes the trace directory, ending in a path separator and terminated, into
// pszDir (cchDir units). FALSE, with pszDir empty, when it cannot be had or does
// not fit.
BOOL GetTraceDirectory(LPWSTR pszDir, int cchDir);
