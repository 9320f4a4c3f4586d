// A UTF-8 string, such as a path the tests build, as the decoders' wide string.
#pragma once

#include <string>

#include <windows.h>

inline std::u16string Wide(const std::string& s) {
    std::u16string w(s.size() + 1, u'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, reinterpret_cast<LPWSTR>(&w[0]), (int)w.size());
    w.resize(n > 0 ? (size_t)n - 1 : 0);
    return w;
}
