// Writes an 8-bit RGB picture as a PNG file. With libpng where the build
// found it (PngWriterLibpng.cpp); otherwise a plain encoder with stored
// deflate blocks (PngWriterStored.cpp), larger files but the same pictures.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <vector>

// pRgb: nHeight rows of nWidth pixels, 3 bytes each (R, G, B), rows packed.
bool WritePng(LPCWSTR pszPath, int nWidth, int nHeight, const std::vector<uint8_t>& vRgb);
