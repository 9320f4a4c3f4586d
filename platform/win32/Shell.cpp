// ShellExecuteW: the layer starts no processes.
//
// The one request that the plug-in makes, registering the Windows Media audio
// decoder through regsvr32, is carried out inside the layer by registering
// that filter class (PomrelShellExecuteRegistration); every other request
// fails, as a missing program does.
#include <windows.h>
#include <shellapi.h>
#include <pomrel_system_filters.h>

extern "C" {

HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR lpVerb, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR, INT) {
    // The regsvr32 request for wmadmod.dll (sysfilters/loader).
    if (PomrelShellExecuteRegistration(lpVerb, lpFile, lpParameters))
        return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
    SetLastError(ERROR_FILE_NOT_FOUND);
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_FNF));
}

}  // extern "C"
