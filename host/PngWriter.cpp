#include "PngWriter.h"

// Only the in-memory writer, kept private to this file; the host does its own file handling.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace {

struct PngSink {
    FILE* pFile;
    bool bOk;
};

void WriteToFile(void* pContext, void* pData, int cb) {
    PngSink* pSink = static_cast<PngSink*>(pContext);
    if (cb > 0 && fwrite(pData, 1, (size_t)cb, pSink->pFile) != (size_t)cb) pSink->bOk = false;
}

}  // namespace

bool WritePng(FILE* pFile, int nWidth, int nHeight, const std::vector<uint8_t>& vRgb) {
    if (nWidth <= 0 || nHeight <= 0 || vRgb.size() < (size_t)nWidth * (size_t)nHeight * 3) return false;
    PngSink sink = {pFile, true};
    return stbi_write_png_to_func(WriteToFile, &sink, nWidth, nHeight, 3, vRgb.data(), nWidth * 3) != 0 &&
           sink.bOk;
}
