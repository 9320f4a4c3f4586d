// The kit's module entry: the module's DllMain (or its load hook on Linux)
// calls DllEntryPoint with its own arguments.
#pragma once

#include <windows.h>

// The module handle recorded by DllEntryPoint (NULL before it runs).
extern HINSTANCE g_hInst;

// On DLL_PROCESS_ATTACH: records the module handle, turns off thread
// notifications and runs every factory template's init routine with TRUE; on
// DLL_PROCESS_DETACH runs them with FALSE. Always TRUE.
BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);
