// Zemblo2.0.Dll, the trace library: every message becomes one line in the file
// named by ZEMBLO_FILE, or on standard error. The other four arguments are not
// used.
#include "zemblo.h"

#include "sink/LineSink.h"

#ifdef _WIN32
#define ZEMBLO_EXPORT  // exported through zemblo.def, under the undecorated name
#else
#define ZEMBLO_EXPORT __attribute__((visibility("default")))
#endif

extern "C" ZEMBLO_EXPORT void __cdecl MagicTraceProc(int, int, const WCHAR* pszMessage, int, int) {
    WriteMessageLine("ZEMBLO_FILE", pszMessage);
}
