#include "HostPlatform.h"

const WCHAR kModuleFileName[] = L"pomrel.dll";

bool IsHostPathSeparator(WCHAR ch) { return ch == L'\\' || ch == L'/'; }

// Linked with -municode: the arguments arrive as UTF-16.
int wmain(int argc, wchar_t** argv) { return PomrelMain(argc, argv); }
