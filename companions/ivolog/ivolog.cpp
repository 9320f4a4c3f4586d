// ivolog.dll, the log library: every message becomes one line in the file named
// by IVOLOG_FILE, or on standard error.
#include "ivolog.h"

#include "sink/LineSink.h"

extern "C" void __cdecl IvoLogWrite(const WCHAR* pszMessage) { WriteMessageLine("IVOLOG_FILE", pszMessage); }

// Exported by ordinal only: ivolog.def on Windows, the ordinal symbol on Linux.
#ifndef _WIN32
#include <ordinal.h>
POMREL_EXPORT_ORDINAL(1, IvoLogWrite);
#endif
