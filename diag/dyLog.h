// The log channel.
//
// Messages go to the export with ordinal 1 of the log library "ivolog.dll",
// which is loaded on first use and may be missing. When it is missing, or has
// no such export, the channel says so on standard output (its two failure lines
// are the module's only output there) and the message is lost. Callers never
// see a failure.
#pragma once

#include <windows.h>

// Formats one message (Win32 wide printf conventions: %s takes UTF-16 text) into
// a 1024-unit buffer, cutting it to 1023 units, and passes it to the log
// library. An empty message is dropped without any lookup or output. Safe to
// call from any thread.
void LogPrint(LPCWSTR pszFormat, ...);

// The log library's handle, loading it on the first call; NULL when it could
// not be loaded (reported once on standard output, never retried).
HMODULE LoadLogLibrary();
