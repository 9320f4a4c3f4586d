#include "FileExists.h"

#include <string.h>

DWORD FileExists(LPCWSTR pszPath) {
    if (pszPath == NULL || pszPath[0] == 0) return 0;

    WIN32_FIND_DATAW findData;
    memset(&findData, 0, sizeof(findData));  // attributes stay 0 when nothing matches
    HANDLE hFind = FindFirstFileW(pszPath, &findData);
    if (hFind == INVALID_HANDLE_VALUE) return 0;  // no search to close
    FindClose(hFind);
    return findData.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE;
}
