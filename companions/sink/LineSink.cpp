#include "LineSink.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

void WriteMessageLine(const char* pszFileVariable, const WCHAR* pszMessage) {
    if (pszMessage == NULL) return;
    int cchMessage = lstrlenW(pszMessage);
    if (cchMessage >= 2 && pszMessage[cchMessage - 2] == '\r' && pszMessage[cchMessage - 1] == '\n')
        cchMessage -= 2;

    std::string strLine;
    if (cchMessage > 0) {
        int cbLine = WideCharToMultiByte(CP_UTF8, 0, pszMessage, cchMessage, NULL, 0, NULL, NULL);
        if (cbLine > 0) {
            strLine.resize((size_t)cbLine);
            WideCharToMultiByte(CP_UTF8, 0, pszMessage, cchMessage, &strLine[0], cbLine, NULL, NULL);
        }
    }
    strLine += '\n';

    // Opened per line and written in one call, so that lines from several
    // threads or processes do not interleave within a line.
    const char* pszFile = getenv(pszFileVariable);
    if (pszFile != NULL && pszFile[0] != 0) {
        FILE* pFile = fopen(pszFile, "ab");
        if (pFile == NULL) return;  // nowhere to write: the message is lost, as with no library at all
        fwrite(strLine.data(), 1, strLine.size(), pFile);
        fclose(pFile);
    } else {
        fwrite(strLine.data(), 1, strLine.size(), stderr);
        fflush(stderr);
    }
}
