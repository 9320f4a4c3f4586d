#include "HostPlatform.h"

#include <io.h>
#include <stdio.h>

const WCHAR kModuleFileName[] = L"pomrel.dll";

bool IsHostPathSeparator(WCHAR ch) { return ch == L'\\' || ch == L'/'; }

FILE* OpenOutputFile(LPCWSTR pszPath) { return _wfopen(pszPath, L"wb"); }

bool IsErrorStreamTerminal() { return _isatty(_fileno(stderr)) != 0; }

// Linked with -municode: the arguments arrive as UTF-16.
int wmain(int argc, wchar_t** argv) { return PomrelMain(argc, argv); }
