// Interface of the trace library Zemblo2.0.Dll.
//
// One export by name, MagicTraceProc (undecorated, C calling convention), with
// five 32-bit arguments: a level, a reserved word, the zero-terminated UTF-16
// message, and two more reserved words. The module passes (1, 0, message, 0, 0).
#pragma once

#include <windows.h>

#define ZEMBLO_LIBRARY_NAME "Zemblo2.0.Dll"
#define ZEMBLO_PROC_NAME "MagicTraceProc"

typedef void(__cdecl* PFN_MagicTraceProc)(int nLevel, int nReserved1, const WCHAR* pszMessage, int nReserved2,
                                          int nReserved3);
