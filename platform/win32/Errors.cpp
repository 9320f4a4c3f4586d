// The calling thread's last-error code.
#include <windows.h>

namespace {
thread_local DWORD t_dwLastError = ERROR_SUCCESS;
}

extern "C" {

DWORD WINAPI GetLastError(void) { return t_dwLastError; }

void WINAPI SetLastError(DWORD dwErrCode) { t_dwLastError = dwErrCode; }

}  // extern "C"
