// The module's entry: what the loader tells the module about itself.
#pragma once

#include <windows.h>

// Loader notifications (DLL_PROCESS_ATTACH, DLL_PROCESS_DETACH). On Linux a
// constructor and a destructor of the module call it (DllMainPosix.cpp).
EXTERN_C BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved);

// The module's own handle, recorded at process attach; NULL before.
HMODULE GetPomrelModule();
