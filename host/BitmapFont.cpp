/*
 * Draws a label by going over the pixels of its box and working out for each which glyph pixel, if
 * any, lies under it. DrawLabel divides by nScale, which must be at least 1, and clips to the tile
 * only, so the tile must lie inside the picture.
 */
#include "BitmapFont.h"

namespace {

const int kGlyphWidth = 5;
const int kGlyphHeight = 7;

struct Glyph {
    char ch;
    uint8_t rows[kGlyphHeight];  // top row first, bit 4 the leftmost pixel
};

const Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
};

const Glyph* FindGlyph(char ch) {
    for (const Glyph& glyph : kGlyphs)
        if (glyph.ch == ch) return &glyph;
    return nullptr;
}

}  // namespace

void DrawLabel(std::vector<uint8_t>& vRgb, int nImageWidth, const PixelRect& rcTile,
               const std::string& strText, int nScale) {
    const int nAdvance = (kGlyphWidth + 1) * nScale;
    const int nPad = nScale;
    // The last glyph's gap is dropped and a margin added on both sides: four characters at scale 2
    // give 4 * 12 - 2 + 4 = 50 pixels.
    const int nBoxWidth = (int)strText.size() * nAdvance - nScale + 2 * nPad;
    const int nBoxHeight = kGlyphHeight * nScale + 2 * nPad;
    const int nBoxTop = rcTile.nTop + rcTile.nHeight - nBoxHeight;
    for (int y = 0; y < nBoxHeight; ++y) {
        int nRow = nBoxTop + y;
        if (nRow < rcTile.nTop) continue;
        for (int x = 0; x < nBoxWidth && x < rcTile.nWidth; ++x) {
            // Which glyph pixel, if any, this box pixel shows.
            bool bInk = false;
            int gx = x - nPad, gy = y - nPad;
            if (gx >= 0 && gy >= 0 && gy < kGlyphHeight * nScale) {
                // The index stays in range: in that example gx ends at 47, and 47 / 12 is 3, the
                // last character.
                const Glyph* pGlyph = FindGlyph(strText[(size_t)(gx / nAdvance)]);
                // Column 5 is the gap between glyphs and stays black.
                int nColumn = (gx % nAdvance) / nScale;
                bInk = pGlyph != nullptr && nColumn < kGlyphWidth &&
                       (pGlyph->rows[gy / nScale] >> (kGlyphWidth - 1 - nColumn) & 1) != 0;
            }
            uint8_t* pPixel = &vRgb[((size_t)nRow * (size_t)nImageWidth + (size_t)(rcTile.nLeft + x)) * 3];
            pPixel[0] = pPixel[1] = pPixel[2] = bInk ? 0xFF : 0x00;
        }
    }
}
