// What the companion libraries do with a message: one UTF-8 line, without the
// message's own trailing "\r\n", appended to the file that the library's
// environment variable names, or written to standard error when it is unset.
#pragma once

#include <windows.h>

void WriteMessageLine(const char* pszFileVariable, const WCHAR* pszMessage);
