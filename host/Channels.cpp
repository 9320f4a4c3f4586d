/*
 * Settles where the module's two channels go by setting environment variables, one RouteChannel
 * call for each.
 */
#include "Channels.h"

#include <stdio.h>

#include "Console.h"
#include "HostPlatform.h"

namespace {

void RouteChannel(const char* pszVariable, LPCWSTR pszFile, bool bVerbose) {
    if (pszFile != NULL)
        SetHostVariable(pszVariable, pszFile);
    else if (bVerbose)
        SetHostVariable(pszVariable, NULL);  // unset: the companion writes to standard error
    else if (!HasHostVariable(pszVariable))
        SetHostVariable(pszVariable, kNullDevice);
}

}  // namespace

bool RouteChannels(const ChannelOptions& options) {
    // Both files are tested before either variable is set, so a false result leaves the variables
    // as they were.
    for (LPCWSTR pszFile : {options.pszLogFile, options.pszTraceFile}) {
        if (pszFile != NULL && !CanAppendTo(pszFile)) {
            fprintf(stderr, "pomrel: cannot write %s\n", ToUtf8(pszFile).c_str());
            return false;
        }
    }
    RouteChannel("IVOLOG_FILE", options.pszLogFile, options.bVerbose);
    RouteChannel("ZEMBLO_FILE", options.pszTraceFile, options.bVerbose);
    // The channels' lines would break the bar's line apart.
    if (options.bVerbose) HideProgress();
    return true;
}
