// Wide string literals for both targets: L"..." where WCHAR is wchar_t (Windows),
// u"..." where the platform layer makes WCHAR char16_t (Linux, which defines
// WTEXT in its windows.h).
#pragma once

#include <windows.h>

#ifndef WTEXT
#define WTEXT(s) L##s
#endif
