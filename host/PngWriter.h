// Writes an 8-bit RGB picture as a PNG stream, with the deflate coder of the
// public-domain stb_image_write header (the same writer on both targets).
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <vector>

// vRgb: nHeight rows of nWidth pixels, 3 bytes each (R, G, B), rows packed.
bool WritePng(FILE* pFile, int nWidth, int nHeight, const std::vector<uint8_t>& vRgb);
