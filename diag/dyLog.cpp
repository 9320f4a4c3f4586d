#include "dyLog.h"

#include <stdarg.h>
#include <stdio.h>

#include <atomic>

#include "LogLibrary.h"
#include "Once.h"
#include "Widen.h"
#include "ivolog/ivolog.h"

namespace {

const int kLogBufferUnits = 1024;

// The handle is written once, inside s_onceLoad, and read after it.
COnce s_onceLoad;
std::atomic<HMODULE> s_hLogLibrary{(HMODULE)(LONG_PTR)-1};  // all bits set: not yet tried

// The failure lines are printed from narrow text, as the rest of standard output is.
void PrintLoadFailure(LPCWSTR pszLibrary) {
    char szName[MAX_PATH] = {};
    WideCharToMultiByte(CP_UTF8, 0, pszLibrary, -1, szName, sizeof(szName) - 1, NULL, NULL);
    printf("dyLog: dlopen [%s] error.\r\n", szName);
    fflush(stdout);
}

void PrintLookupFailure(HMODULE hLibrary) {
    // The whole handle: unsigned long is pointer-wide on both targets (32 bits on
    // Windows, where this is the plain %x word), so a loaded library never shows as 0.
    printf("dyLog: LogGetAddress [%d] [0x%lx] error.\r\n", IVOLOG_ORDINAL_WRITE,
           (unsigned long)(UINT_PTR)hLibrary);
    fflush(stdout);
}

}  // namespace

HMODULE LoadLogLibrary() {
    s_onceLoad.Run([] {
        static const WCHAR kLibrary[] = POMREL_WIDEN(IVOLOG_LIBRARY_NAME);
        HMODULE hLibrary = LoadLogLibraryFile(kLibrary);  // LogLibrary.h says where it looks
        s_hLogLibrary.store(hLibrary, std::memory_order_release);
        if (hLibrary == NULL) PrintLoadFailure(kLibrary);
    });
    return s_hLogLibrary.load(std::memory_order_acquire);
}

void LogPrint(LPCWSTR pszFormat, ...) {
    WCHAR szMessage[kLogBufferUnits] = {};
    va_list args;
    va_start(args, pszFormat);
    // One unit short of the buffer: a cut message keeps the cleared terminator.
    int nWritten = _vsnwprintf(szMessage, kLogBufferUnits - 1, pszFormat, args);
    va_end(args);
    if (nWritten == 0) return;

    HMODULE hLibrary = LoadLogLibrary();
    // Looked up for every message; NULL handle included, which fails the lookup.
    PFN_IvoLogWrite pfnWrite = hLibrary
                                   ? reinterpret_cast<PFN_IvoLogWrite>(reinterpret_cast<void (*)()>(
                                         GetProcAddress(hLibrary, MAKEINTRESOURCEA(IVOLOG_ORDINAL_WRITE))))
                                   : NULL;
    if (pfnWrite == NULL) {
        PrintLookupFailure(hLibrary);
        return;
    }
    pfnWrite(szMessage);
}
