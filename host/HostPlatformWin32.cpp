#include "HostPlatform.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

const WCHAR kModuleFileName[] = L"pomrel.dll";
const WCHAR kNullDevice[] = L"NUL";

bool IsHostPathSeparator(WCHAR ch) { return ch == L'\\' || ch == L'/'; }

FILE* OpenOutputFile(LPCWSTR pszPath) { return _wfopen(pszPath, L"wb"); }

bool CanAppendTo(LPCWSTR pszPath) {
    FILE* pFile = _wfopen(pszPath, L"ab");
    return pFile != NULL && fclose(pFile) == 0;
}

namespace {

// The volume and index that identify an open file; false when it cannot be opened.
bool FileIdentity(LPCWSTR pszPath, BY_HANDLE_FILE_INFORMATION* pInfo) {
    HANDLE hFile = CreateFileW(pszPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (hFile == INVALID_HANDLE_VALUE) return false;
    const bool bOk = GetFileInformationByHandle(hFile, pInfo) != 0;
    CloseHandle(hFile);
    return bOk;
}

}  // namespace

bool IsSameFile(LPCWSTR pszA, LPCWSTR pszB) {
    BY_HANDLE_FILE_INFORMATION a, b;
    return FileIdentity(pszA, &a) && FileIdentity(pszB, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

FILE* BinaryStandardOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    return stdout;
}

bool IsErrorStreamTerminal() { return _isatty(_fileno(stderr)) != 0; }

bool HasHostVariable(const char* pszName) {
    const char* pszValue = getenv(pszName);
    return pszValue != NULL && pszValue[0] != 0;
}

// Both copies of the environment: the C runtime's, which the companions read
// with getenv (they share the runtime DLL with the host), and the system's,
// which a library with a runtime of its own copies when it loads.
void SetHostVariable(const char* pszName, LPCWSTR pszValue) {
    std::wstring strAssignment;
    for (const char* p = pszName; *p != 0; ++p) strAssignment += (wchar_t)*p;
    strAssignment += L'=';
    if (pszValue != NULL) strAssignment += pszValue;
    _wputenv(strAssignment.c_str());
    SetEnvironmentVariableW(strAssignment.substr(0, strAssignment.find(L'=')).c_str(), pszValue);
}

// Linked with -municode: the arguments arrive as UTF-16.
int wmain(int argc, wchar_t** argv) { return PomrelMain(argc, argv); }
