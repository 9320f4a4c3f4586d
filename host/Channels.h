// The module's log and trace channels as the host routes them. The companion
// libraries write each message to the file named by IVOLOG_FILE or
// ZEMBLO_FILE, or to standard error when it is unset; the host sets both in
// its own environment before it loads the module, so that a command prints
// nothing of them unless asked.
#pragma once

#include <windows.h>

struct ChannelOptions {
    LPCWSTR pszLogFile = NULL;    // --log FILE
    LPCWSTR pszTraceFile = NULL;  // --trace FILE
    bool bVerbose = false;        // -v: both to standard error
};

// Per channel: its file when one was given; else standard error with -v; else
// the file the environment already names; else the null device. A file given
// that cannot be appended to is said on stderr ("cannot write") and gives
// false: the companions would drop the channel without a word.
bool RouteChannels(const ChannelOptions& options);
