// The module's video decoder, owned by the benchmark and destroyed the way a
// host destroys it.
#pragma once

#include <string>

#include <windows.h>

#include "VideoFileDecoder.h"

// A UTF-8 path as the decoder's wide string.
inline std::u16string Wide(const std::string& s) {
    std::u16string w(s.size() + 1, u'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, reinterpret_cast<LPWSTR>(&w[0]), (int)w.size());
    w.resize(n > 0 ? (size_t)n - 1 : 0);
    return w;
}

struct OwnedVideoDecoder {
    CVideoFileDecoder* p = new CVideoFileDecoder();
    ~OwnedVideoDecoder() { p->ScalarDeletingDestructor(POMREL_DELETE_FLAG_FREE); }
    OwnedVideoDecoder() = default;
    OwnedVideoDecoder(const OwnedVideoDecoder&) = delete;
    OwnedVideoDecoder& operator=(const OwnedVideoDecoder&) = delete;
    bool Open(const std::string& path) {
        return p->Open(reinterpret_cast<LPCWSTR>(Wide(path).c_str()), 0, 0) == 1;
    }
};
