// What differs between the host's two targets: the program entry (wide
// arguments on Windows, UTF-8 ones on Linux), the module's file name, the path
// separators, standard output as a binary stream and the process environment.
// One file per OS: HostPlatformWin32.cpp, HostPlatformPosix.cpp.
#pragma once

#include <windows.h>

#include <stdio.h>

// The module's file name beside the host: "pomrel.dll" or "pomrel.so".
extern const WCHAR kModuleFileName[];

// The null device's file name: "NUL" or "/dev/null".
extern const WCHAR kNullDevice[];

bool IsHostPathSeparator(WCHAR ch);

// The host proper, called by the per-OS entry with the arguments as UTF-16.
int PomrelMain(int argc, WCHAR** argv);

// True when standard error is a terminal (the progress bar is shown only then).
bool IsErrorStreamTerminal();

// Opens pszPath for binary writing ("wb"); NULL on failure.
FILE* OpenOutputFile(LPCWSTR pszPath);

// Whether pszPath can be opened to append to (it is created if missing).
bool CanAppendTo(LPCWSTR pszPath);

// Whether both names lead to one existing file (through links, other
// spellings of the path, other cases of the name where the file system
// ignores case); false when either does not exist.
bool IsSameFile(LPCWSTR pszA, LPCWSTR pszB);

// Standard output switched to binary writes (no newline translation).
FILE* BinaryStandardOutput();

// Whether the environment variable is set and not empty, and setting it for
// this process and the libraries it loads later; pszValue NULL removes it.
bool HasHostVariable(const char* pszName);
void SetHostVariable(const char* pszName, LPCWSTR pszValue);
