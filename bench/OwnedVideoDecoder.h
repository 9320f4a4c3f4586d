// The module's video decoder, owned by the benchmark and destroyed the way a
// host destroys it.
#pragma once

#include <string>

#include <windows.h>

#include "VideoFileDecoder.h"
#include "WideString.h"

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
