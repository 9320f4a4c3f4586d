// The file system's path separators: the one per-OS piece of the trace
// directory (PathSeparatorWin32.cpp, PathSeparatorPosix.cpp).
#pragma once

#include <windows.h>

// The separator that this system writes.
extern const WCHAR kPathSeparator;

// Whether ch separates path components here.
bool IsPathSeparator(WCHAR ch);
