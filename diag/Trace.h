// The trace channel.
//
// Messages go to MagicTraceProc of the trace library "Zemblo2.0.Dll", which is
// loaded once, by full path, from the trace directory only (an installation
// setting; by default the directory that holds the module). Without the
// library or its procedure, trace messages are dropped silently; the library is
// not looked for again. Nothing is ever written to standard output.
#pragma once

#include <windows.h>

// Formats one message (Win32 wide printf conventions) into a 512-unit buffer,
// cutting it to 511 units, and passes it to MagicTraceProc. The first call loads
// the library and looks up the procedure; an empty message is dropped. Safe to
// call from any thread.
void TracePrint(LPCWSTR pszFormat, ...);

// Loads the trace library from the trace directory and stores its handle (NULL
// on failure). Called once, by the first TracePrint.
void LoadTraceLibrary();
