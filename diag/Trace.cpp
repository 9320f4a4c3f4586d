#include "Trace.h"

#include <stdarg.h>
#include <stdio.h>  // _vsnwprintf on Windows
#include <stdlib.h>

#include <atomic>

#include "Once.h"
#include "TraceDirectory.h"
#include "Widen.h"
#include "zemblo/zemblo.h"

namespace {

const int kTraceBufferUnits = 512;
const int kTracePathUnits = MAX_PATH;

// The two once-only steps of the first trace call: loading the library (with
// its clean-up registered), then looking up the procedure. Each step finishes
// before any thread goes past it, so no thread sees the handle half-set.
COnce s_onceLoad;
COnce s_onceLookup;
std::atomic<HMODULE> s_hTraceLibrary{NULL};
std::atomic<PFN_MagicTraceProc> s_pfnTraceProc{NULL};

// Runs when the module is unloaded or the process ends. The procedure is
// forgotten before its library goes, so that a trace call made later (from
// another exit-time routine) is dropped instead of calling into freed code.
void FreeTraceLibrary() {
    s_pfnTraceProc.store(NULL, std::memory_order_release);
    HMODULE hLibrary = s_hTraceLibrary.exchange(NULL, std::memory_order_acq_rel);
    if (hLibrary != NULL) FreeLibrary(hLibrary);
}

}  // namespace

void LoadTraceLibrary() {
    s_hTraceLibrary.store(NULL, std::memory_order_release);

    static const WCHAR kLibrary[] = POMREL_WIDEN(ZEMBLO_LIBRARY_NAME);
    WCHAR szPath[kTracePathUnits] = {};
    if (!GetTraceDirectory(szPath, kTracePathUnits)) return;
    int cchDir = lstrlenW(szPath);
    if (cchDir + lstrlenW(kLibrary) >= kTracePathUnits) return;  // the full path would not fit
    lstrcpynW(szPath + cchDir, kLibrary, kTracePathUnits - cchDir);

    // By full path: only the trace directory is ever looked at.
    s_hTraceLibrary.store(LoadLibraryW(szPath), std::memory_order_release);
}

void TracePrint(LPCWSTR pszFormat, ...) {
    s_onceLoad.Run([] {
        LoadTraceLibrary();
        atexit(FreeTraceLibrary);  // nothing to do if it cannot be registered: the library then stays
    });
    s_onceLookup.Run([] {
        HMODULE hLibrary = s_hTraceLibrary.load(std::memory_order_acquire);
        if (hLibrary == NULL) return;
        FARPROC pfn = GetProcAddress(hLibrary, ZEMBLO_PROC_NAME);
        s_pfnTraceProc.store(reinterpret_cast<PFN_MagicTraceProc>(reinterpret_cast<void (*)()>(pfn)),
                             std::memory_order_release);
    });

    PFN_MagicTraceProc pfnTrace = s_pfnTraceProc.load(std::memory_order_acquire);
    if (pfnTrace == NULL) return;

    WCHAR szMessage[kTraceBufferUnits] = {};
    va_list args;
    va_start(args, pszFormat);
    // One unit short of the buffer: a longer message is cut and keeps the terminator.
    int nWritten = _vsnwprintf(szMessage, kTraceBufferUnits - 1, pszFormat, args);
    va_end(args);
    if (nWritten == 0) return;

    pfnTrace(1, 0, szMessage, 0, 0);
}
