/*
 * Loads the module, calls the entry that returns its identification record and prints that record
 * to standard output. Errors go to stderr, and a failed load, a missing entry and a NULL record
 * all end with kExitNoModule.
 */
#include "InfoCommand.h"

#include <stdio.h>

#include <string>

#include "Console.h"
#include "ExitCodes.h"
#include "HostPlatform.h"
#include "OutputFile.h"
#include "pomrel.h"

namespace {

// The module beside the host executable.
std::basic_string<WCHAR> DefaultModulePath() {
    WCHAR szPath[MAX_PATH] = {};
    DWORD cch = GetModuleFileNameW(NULL, szPath, MAX_PATH);
    // A result of MAX_PATH means the path was cut short, so the folder taken from it could be
    // wrong.
    if (cch == 0 || cch >= MAX_PATH) return kModuleFileName;  // fall back to the loader's search
    while (cch > 0 && !IsHostPathSeparator(szPath[cch - 1])) --cch;
    return std::basic_string<WCHAR>(szPath, cch) + kModuleFileName;
}

}  // namespace

int RunInfoCommand(LPCWSTR pszModulePath) {
    std::basic_string<WCHAR> strPath = pszModulePath ? pszModulePath : DefaultModulePath();

    HMODULE hModule = LoadLibraryW(strPath.c_str());
    if (hModule == NULL) {
        fprintf(stderr, "pomrel: cannot load the module %s (error %lu)\n", ToUtf8(strPath.c_str()).c_str(),
                (unsigned long)GetLastError());
        return kExitNoModule;
    }
    PFN_GetFileDecInfo pfnGetInfo = reinterpret_cast<PFN_GetFileDecInfo>(reinterpret_cast<void (*)()>(
        GetProcAddress(hModule, MAKEINTRESOURCEA(POMREL_ORD_GET_FILE_DEC_INFO))));
    const FileDecInfo* pInfo = pfnGetInfo ? pfnGetInfo() : NULL;
    if (pInfo == NULL) {
        fprintf(stderr, "pomrel: %s has no GetFileDecInfo at ordinal 1\n", ToUtf8(strPath.c_str()).c_str());
        FreeLibrary(hModule);
        return kExitNoModule;
    }

    // Neither field needs a terminator: the identifier has none, the name fills at most its field.
    printf("module: %s\n", ToUtf8(strPath.c_str()).c_str());
    printf("identifier: %.*s\n", (int)sizeof(pInfo->szId), pInfo->szId);
    printf("name: %.*s\n", (int)sizeof(pInfo->szName), pInfo->szName);
    // Freed only after the printing, since pInfo may point into the module's own memory.
    FreeLibrary(hModule);
    // printf may only fill a buffer, so a full disk can first show at the flush; the exit code
    // therefore waits for it.
    return FlushStandardOutput() ? kExitOk : kExitNoFile;
}
