// The folder of the module that holds this code (pomrel.dll, or whatever
// program or library links the diagnostics).
#pragma once

#include <windows.h>

// Writes the folder, ending in a path separator and terminated, into pszDir
// (cchDir units). Its length in units, or 0 when it cannot be had or does not
// fit (pszDir's content is then undefined).
int GetModuleDirectory(LPWSTR pszDir, int cchDir);
