/*
 * Gives the host its POSIX services and its entry point. Paths and variable values come in as
 * UTF-16 and pass through ToUtf8 before they reach the C library. In the other direction, main
 * turns each argument into UTF-16 and hands the array to PomrelMain.
 */
#include "HostPlatform.h"

#include "Console.h"
#include "ExitCodes.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

const WCHAR kModuleFileName[] = u"pomrel.so";
const WCHAR kNullDevice[] = u"/dev/null";

bool IsHostPathSeparator(WCHAR ch) { return ch == u'/'; }

FILE* OpenOutputFile(LPCWSTR pszPath) { return fopen(ToUtf8(pszPath).c_str(), "wb"); }

bool CanAppendTo(LPCWSTR pszPath) {
    FILE* pFile = fopen(ToUtf8(pszPath).c_str(), "ab");
    return pFile != NULL && fclose(pFile) == 0;
}

bool IsSameFile(LPCWSTR pszA, LPCWSTR pszB) {
    struct stat a, b;
    // Device and inode are compared together because an inode number is unique only within one
    // device. stat follows symbolic links, so a link matches its target.
    return stat(ToUtf8(pszA).c_str(), &a) == 0 && stat(ToUtf8(pszB).c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FILE* BinaryStandardOutput() { return stdout; }

bool IsErrorStreamTerminal() { return isatty(fileno(stderr)) != 0; }

bool HasHostVariable(const char* pszName) {
    const char* pszValue = getenv(pszName);
    return pszValue != NULL && pszValue[0] != 0;
}

void SetHostVariable(const char* pszName, LPCWSTR pszValue) {
    if (pszValue != NULL)
        setenv(pszName, ToUtf8(pszValue).c_str(), 1);
    else
        unsetenv(pszName);
}

// The arguments arrive as UTF-8; the host works in UTF-16 as on Windows. A
// name in another encoding cannot be carried over: its replaced bytes would
// open nothing, or write a file of another name.
int main(int argc, char** argv) {
    std::vector<std::u16string> vArgs((size_t)argc);
    std::vector<WCHAR*> vArgv;
    for (int i = 0; i < argc; ++i) {
        int cch = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, argv[i], -1, NULL, 0);
        if (cch <= 0) {
            fprintf(stderr, "pomrel: argument %d is not UTF-8 text (a name in another encoding?): %s\n", i,
                    argv[i]);
            return kExitUsage;
        }
        // cch includes the terminator, as the source length is given as -1. vArgs got its full
        // size up front, so its strings do not move and the pointers in vArgv stay valid through
        // PomrelMain.
        vArgs[(size_t)i].resize((size_t)cch);
        MultiByteToWideChar(CP_UTF8, 0, argv[i], -1, &vArgs[(size_t)i][0], cch);
        vArgv.push_back(&vArgs[(size_t)i][0]);
    }
    vArgv.push_back(NULL);
    return PomrelMain(argc, vArgv.data());
}
