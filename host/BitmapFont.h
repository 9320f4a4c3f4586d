// A small built-in bitmap font for the contact sheet's time labels: 5 x 7
// glyphs for the digits, ':' and '.'; other characters leave a blank cell.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// A rectangle of an RGB picture, in pixels.
struct PixelRect {
    int nLeft;
    int nTop;
    int nWidth;
    int nHeight;
};

// Draws strText white on a black box in the lower left corner of rcTile of
// the picture vRgb (nImageWidth pixels across, 3 bytes each), each glyph
// pixel nScale x nScale; whatever does not fit in rcTile is cut off.
void DrawLabel(std::vector<uint8_t>& vRgb, int nImageWidth, const PixelRect& rcTile,
               const std::string& strText, int nScale);
