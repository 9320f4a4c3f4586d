// Interface of the log library ivolog.dll.
//
// One export, at ordinal 1 and without a name: it takes a zero-terminated
// UTF-16 message and writes it out. C calling convention.
#pragma once

#include <windows.h>

#define IVOLOG_LIBRARY_NAME "ivolog.dll"
#define IVOLOG_ORDINAL_WRITE 1

typedef void(__cdecl* PFN_IvoLogWrite)(const WCHAR* pszMessage);
