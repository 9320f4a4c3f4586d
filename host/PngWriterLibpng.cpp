/*
 * Writes a packed 8-bit RGB picture to a PNG file through libpng, one row at a time. libpng
 * reports an error by jumping back to the setjmp test, so the cleanup stands after that block and
 * runs on both paths.
 */
#include <png.h>

#include "HostPlatform.h"
#include "PngWriter.h"

bool WritePng(LPCWSTR pszPath, int nWidth, int nHeight, const std::vector<uint8_t>& vRgb) {
    if (nWidth <= 0 || nHeight <= 0 || vRgb.size() < (size_t)nWidth * (size_t)nHeight * 3) return false;
    FILE* pFile = OpenOutputFile(pszPath);
    if (pFile == NULL) return false;
    png_structp pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop pInfo = pPng ? png_create_info_struct(pPng) : NULL;
    bool bOk = false;
    if (pInfo != NULL && setjmp(png_jmpbuf(pPng)) == 0) {
        png_init_io(pPng, pFile);
        png_set_IHDR(pPng, pInfo, (png_uint_32)nWidth, (png_uint_32)nHeight, 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(pPng, pInfo);
        for (int y = 0; y < nHeight; ++y)
            png_write_row(pPng, const_cast<png_bytep>(&vRgb[(size_t)y * (size_t)nWidth * 3]));
        png_write_end(pPng, NULL);
        bOk = true;
    }
    png_destroy_write_struct(pPng ? &pPng : NULL, pInfo ? &pInfo : NULL);
    // Buffered bytes may reach the disk only at the close, so a failed fclose turns a finished
    // picture into a failure.
    if (fclose(pFile) != 0) bOk = false;
    return bOk;
}
