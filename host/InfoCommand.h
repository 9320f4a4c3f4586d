// "pomrel info": loads the module and prints its identification record.
#pragma once

#include <windows.h>

// pszModulePath: the module to load; NULL for the module beside the host.
// Returns a HostExitCode.
int RunInfoCommand(LPCWSTR pszModulePath);
