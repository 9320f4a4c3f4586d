// Where the log library is looked for (LogLibraryWin32.cpp,
// LogLibraryPosix.cpp): beside the module first, then the system's search
// order without the current directory, so that a file planted there is never
// loaded into the host.
#pragma once

#include <windows.h>

// Loads pszName (a bare file name) from the first place that has it; NULL
// when none has.
HMODULE LoadLogLibraryFile(LPCWSTR pszName);

// Loads pszName from pszFolder (ending in a separator), by full path; NULL
// when it is not there or the path does not fit. Shared by both systems.
HMODULE LoadLibraryFromFolder(LPCWSTR pszFolder, LPCWSTR pszName);
