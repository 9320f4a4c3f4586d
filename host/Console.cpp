#include "Console.h"

std::string ToUtf8(LPCWSTR pszText) {
    std::string strText;
    if (pszText == NULL) return strText;
    int cb = WideCharToMultiByte(CP_UTF8, 0, pszText, -1, NULL, 0, NULL, NULL);
    if (cb <= 1) return strText;
    strText.resize((size_t)cb);
    WideCharToMultiByte(CP_UTF8, 0, pszText, -1, &strText[0], cb, NULL, NULL);
    strText.resize((size_t)cb - 1);  // without the terminator
    return strText;
}
