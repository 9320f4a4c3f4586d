// Reads a file once so that both sides of a comparison find it in the page
// cache: whichever ran first would otherwise pay the disk for the other.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

inline bool WarmPageCache(const std::string& path) {
    FILE* pFile = fopen(path.c_str(), "rb");
    if (pFile == NULL) return false;
    std::vector<char> chunk(1 << 20);
    while (fread(chunk.data(), 1, chunk.size(), pFile) == chunk.size()) {
    }
    fclose(pFile);
    return true;
}
