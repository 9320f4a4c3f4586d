// ShellExecuteW: the layer starts no processes.
//
// The one request that the plug-in makes, registering the Windows Media audio
// decoder through regsvr32, is to be carried out inside the layer later (by
// registering that filter class); until then it fails like every other
// request, as a missing program does.
#include <windows.h>
#include <shellapi.h>

extern "C" {

HINSTANCE WINAPI ShellExecuteW(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_FNF));
}

}  // extern "C"
