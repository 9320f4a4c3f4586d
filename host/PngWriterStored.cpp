// PNG without a compression library: the zlib stream holds stored (not
// compressed) deflate blocks, which every PNG reader accepts.
#include <string.h>

#include "HostPlatform.h"
#include "PngWriter.h"

namespace {

// The value is inverted on entry and on return, so passing one call's result as nCrc continues the
// same checksum. In the inner loop 0u - (nCrc & 1u) is all ones when the low bit is set and 0
// otherwise, which applies the polynomial without a branch.
uint32_t Crc32(const uint8_t* p, size_t cb, uint32_t nCrc = 0) {
    nCrc = ~nCrc;
    for (size_t i = 0; i < cb; ++i) {
        nCrc ^= p[i];
        for (int k = 0; k < 8; ++k) nCrc = (nCrc >> 1) ^ (0xEDB88320u & (0u - (nCrc & 1u)));
    }
    return ~nCrc;
}

void PutBE(std::vector<uint8_t>& v, uint32_t n) {
    for (int i = 3; i >= 0; --i) v.push_back((uint8_t)(n >> (8 * i)));
}

// The length field counts the data only, while the CRC covers the type and the data. That is why
// nStart is taken after the length has been written.
void Chunk(std::vector<uint8_t>& vOut, const char* pszType, const std::vector<uint8_t>& vData) {
    PutBE(vOut, (uint32_t)vData.size());
    size_t nStart = vOut.size();
    vOut.insert(vOut.end(), pszType, pszType + 4);
    vOut.insert(vOut.end(), vData.begin(), vData.end());
    PutBE(vOut, Crc32(&vOut[nStart], vOut.size() - nStart));
}

}  // namespace

bool WritePng(LPCWSTR pszPath, int nWidth, int nHeight, const std::vector<uint8_t>& vRgb) {
    if (nWidth <= 0 || nHeight <= 0 || vRgb.size() < (size_t)nWidth * (size_t)nHeight * 3) return false;
    std::vector<uint8_t> vRaw;  // each row: filter type 0, then the pixels
    size_t cbRow = (size_t)nWidth * 3;
    for (int y = 0; y < nHeight; ++y) {
        vRaw.push_back(0);
        vRaw.insert(vRaw.end(), vRgb.begin() + (ptrdiff_t)(y * cbRow),
                    vRgb.begin() + (ptrdiff_t)((y + 1) * cbRow));
    }
    std::vector<uint8_t> vZlib = {0x78, 0x01};
    uint32_t a = 1, b = 0;  // Adler-32
    for (uint8_t ch : vRaw) {
        a = (a + ch) % 65521u;
        b = (b + a) % 65521u;
    }
    // A stored block has a 16-bit length, so it holds 65535 bytes at most. A 150x200 picture gives
    // 200 rows of 451 bytes, 90200 in all: one block of 65535 with flag 0, then one of 24665 with
    // flag 1.
    for (size_t nPos = 0; nPos < vRaw.size() || nPos == 0;) {
        size_t cb = vRaw.size() - nPos < 65535 ? vRaw.size() - nPos : 65535;
        bool bLast = nPos + cb == vRaw.size();
        vZlib.push_back(bLast ? 1 : 0);
        // The length goes low byte first, followed by its complement in the same order.
        vZlib.push_back((uint8_t)cb);
        vZlib.push_back((uint8_t)(cb >> 8));
        vZlib.push_back((uint8_t)~cb);
        vZlib.push_back((uint8_t)(~cb >> 8));
        vZlib.insert(vZlib.end(), vRaw.begin() + (ptrdiff_t)nPos, vRaw.begin() + (ptrdiff_t)(nPos + cb));
        nPos += cb;
        if (bLast) break;
    }
    // The Adler-32 sum covers the raw rows with their filter bytes, not the block headers, and is
    // stored high byte first, unlike the block lengths.
    PutBE(vZlib, (b << 16) | a);

    std::vector<uint8_t> vFile = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> vHeader;
    PutBE(vHeader, (uint32_t)nWidth);
    PutBE(vHeader, (uint32_t)nHeight);
    vHeader.insert(vHeader.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    Chunk(vFile, "IHDR", vHeader);
    Chunk(vFile, "IDAT", vZlib);
    Chunk(vFile, "IEND", {});

    FILE* pFile = OpenOutputFile(pszPath);
    if (pFile == NULL) return false;
    bool bOk = fwrite(vFile.data(), 1, vFile.size(), pFile) == vFile.size();
    if (fclose(pFile) != 0) bOk = false;
    return bOk;
}
