// What differs between the host's two targets: the program entry (wide
// arguments on Windows, UTF-8 ones on Linux), the module's file name and the
// path separators. One file per OS: HostPlatformWin32.cpp, HostPlatformPosix.cpp.
#pragma once

#include <windows.h>

#include <stdio.h>

// The module's file name beside the host: "pomrel.dll" or "pomrel.so".
extern const WCHAR kModuleFileName[];

bool IsHostPathSeparator(WCHAR ch);

// The host proper, called by the per-OS entry with the arguments as UTF-16.
int PomrelMain(int argc, WCHAR** argv);

// True when standard error is a terminal (the progress bar is shown only then).
bool IsErrorStreamTerminal();

// Opens pszPath for binary writing ("wb"); NULL on failure.
FILE* OpenOutputFile(LPCWSTR pszPath);
