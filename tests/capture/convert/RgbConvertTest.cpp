// RGB to YV12: the documented colour values and geometry, then every kernel
// set against a model that follows the four steps literally.
#include "ConvertTestSupport.h"

using namespace captest;

namespace {

// Converts RGB24 and RGB32 pictures to YV12 planes and compares the result with listed values or
// with ModelRgb, which works pixel by pixel through ModelY, ModelU and ModelV on bytes in B, G, R
// order. CheckRgb serves the sweeps over sizes and kernel sets: it runs the model and one kernel
// set on the same seeded source, into two plane sets that start out alike. Converted serves small
// pictures written out by hand. Stride and Header supply the row distance and bitmap header to
// both, so a mistake there would affect many tests at once.
int ModelY(const BYTE* p) { return ((1606 * p[0] + 8258 * p[1] + 4211 * p[2]) >> 14) + 16; }
// The weights add up to 0, so any grey gives exactly 128. The shift rounds negative sums down:
// pure red is -618375 >> 14 = -38, hence 90. Results span 16 to 239 and fit a byte without
// clamping.
int ModelU(const BYTE* p) { return ((7193 * p[0] - 4768 * p[1] - 2425 * p[2]) >> 14) + 128; }
// These weights add up to 1, not 0, but even white only reaches 255 >> 14 = 0, so greys still give
// 128.
int ModelV(const BYTE* p) { return ((7193 * p[2] - 6029 * p[1] - 1163 * p[0]) >> 14) + 128; }

// Here bpp counts bytes per pixel, not bits. Rows are padded to a multiple of 4: 5 pixels of 3
// bytes make (120 + 31) / 8 = 18, cut down to 16.
size_t Stride(int w, int bpp) { return ((static_cast<size_t>(w) * bpp * 8 + 31) / 8) & ~size_t{3}; }

// The model: positive h bottom-up, negative h top-down of |h| rows; a row is
// usable when its w * bpp bytes lie in the source.
void ModelRgb(int bpp, int w, int hSigned, const ExactSource& src, GuardedPlanes& out) {
    const int h = hSigned < 0 ? -hSigned : hSigned;
    const size_t S = Stride(w, bpp);
    // Takes a picture row counted from the top and gives its byte offset. For a bottom-up picture
    // of 2 rows, row 0 lies at S and row 1 at 0.
    auto srcRow = [&](int r) { return static_cast<size_t>(hSigned > 0 ? h - 1 - r : r) * S; };
    // Padding is left out of the test, so the last stored row counts as held even when the sample
    // ends right after its pixels.
    auto held = [&](int r) { return srcRow(r) + static_cast<size_t>(w) * bpp <= src.n; };
    auto px = [&](int r, int c) { return src.data() + srcRow(r) + static_cast<size_t>(c) * bpp; };
    const int w2 = w & ~1, h2 = h & ~1;
    for (int p = 0; 2 * p < h2; ++p) {
        // Rows go in pairs because they share chroma: if one is missing, the other's luma is not
        // written either. In a short bottom-up sample it is the top of the picture that stays
        // unconverted.
        if (!held(2 * p) || !held(2 * p + 1)) continue;
        for (int k = 0; 2 * k < w2; ++k) {  // step 1
            int su = 0, sv = 0;
            for (int dr = 0; dr < 2; ++dr)
                for (int dc = 0; dc < 2; ++dc) {
                    const BYTE* q = px(2 * p + dr, 2 * k + dc);
                    out.y(2 * p + dr, 2 * k + dc) = static_cast<BYTE>(ModelY(q));
                    su += ModelU(q);
                    sv += ModelV(q);
                }
            // Chroma is computed per pixel and then averaged; averaging the colours first could
            // round differently. The shift drops the remainder.
            out.u(p, k) = static_cast<BYTE>(su >> 2);
            out.v(p, k) = static_cast<BYTE>(sv >> 2);
        }
        // The unpaired last column has two pixels per block, so the sum is halved. With w = 3 it
        // lands in chroma column 1.
        if (w & 1) {  // step 2
            const BYTE *a = px(2 * p, w - 1), *b = px(2 * p + 1, w - 1);
            out.y(2 * p, w - 1) = static_cast<BYTE>(ModelY(a));
            out.y(2 * p + 1, w - 1) = static_cast<BYTE>(ModelY(b));
            out.u(p, (w - 1) / 2) = static_cast<BYTE>((ModelU(a) + ModelU(b)) >> 1);
            out.v(p, (w - 1) / 2) = static_cast<BYTE>((ModelV(a) + ModelV(b)) >> 1);
        }
    }
    // Bottom-up, the unpaired last row is stored first, at offset 0, so one row of data is enough
    // to convert it. Top-down it is stored last and is the first to be lost.
    if ((h & 1) && held(h - 1)) {
        for (int k = 0; 2 * k < w2; ++k) {  // step 3
            const BYTE *a = px(h - 1, 2 * k), *b = px(h - 1, 2 * k + 1);
            out.y(h - 1, 2 * k) = static_cast<BYTE>(ModelY(a));
            out.y(h - 1, 2 * k + 1) = static_cast<BYTE>(ModelY(b));
            out.u((h - 1) / 2, k) = static_cast<BYTE>((ModelU(a) + ModelU(b)) >> 1);
            out.v((h - 1) / 2, k) = static_cast<BYTE>((ModelV(a) + ModelV(b)) >> 1);
        }
        if (w & 1) {  // step 4
            const BYTE* a = px(h - 1, w - 1);
            out.y(h - 1, w - 1) = static_cast<BYTE>(ModelY(a));
            out.u((h - 1) / 2, (w - 1) / 2) = static_cast<BYTE>(ModelU(a));
            out.v((h - 1) / 2, (w - 1) / 2) = static_cast<BYTE>(ModelV(a));
        }
    }
}

// Keeps the sign of h, which tells bottom-up from top-down. Compression stays 0, which is BI_RGB.
BITMAPINFOHEADER Header(int w, int h, int bpp) {
    BITMAPINFOHEADER bmi = {};
    bmi.biSize = sizeof bmi;
    bmi.biWidth = w;
    bmi.biHeight = h;
    bmi.biPlanes = 1;
    bmi.biBitCount = static_cast<WORD>(8 * bpp);
    return bmi;
}

void CheckRgb(const ConvertKernels& k, int bpp, int w, int hSigned, size_t cbSrc, uint32_t seed) {
    SCOPED_TRACE(::testing::Message() << k.pszName << " RGB" << 8 * bpp << " " << w << "x" << hSigned
                                      << " source " << cbSrc << " seed " << seed);
    const int h = hSigned < 0 ? -hSigned : hSigned;
    const ExactSource src(cbSrc, seed);
    // Both sets start from the same seed, so bytes the model leaves untouched must be left
    // untouched by the kernels too.
    GuardedPlanes want(w, h, seed + 1), got(w, h, seed + 1);
    ModelRgb(bpp, w, hSigned, src, want);
    const BITMAPINFOHEADER bmi = Header(w, hSigned, bpp);
    ConvertRgb(k, bpp, &bmi, got.Y(), got.U(), got.V(), w, got.cw, got.cw, src.data(), src.n);
    EXPECT_TRUE(SamePlanes(want, got));
}

// Converts a picture given top row first, as a bottom-up bitmap.
struct Converted {
    GuardedPlanes planes;
    // Needs h rows of at most S bytes each; what a row does not fill stays zero as padding. Row 0
    // is copied to the end of the buffer, as a positive height requires.
    Converted(int bpp, int w, int h, const std::vector<std::vector<BYTE>>& rowsTopFirst) : planes(w, h, 1) {
        const size_t S = Stride(w, bpp);
        std::vector<BYTE> src(S * h, 0);
        for (int r = 0; r < h; ++r)
            memcpy(&src[(h - 1 - r) * S], rowsTopFirst[r].data(), rowsTopFirst[r].size());
        const BITMAPINFOHEADER bmi = Header(w, h, bpp);
        (bpp == 3 ? RGB24ToYV12 : RGB32ToYV12)(&bmi, planes.Y(), planes.U(), planes.V(), w, planes.cw,
                                               planes.cw, src.data(), src.size());
    }
};

}  // namespace

TEST(RgbConvert, DocumentedColours) {
    struct Case {
        BYTE b, g, r;
        int y, u, v;
    } const cases[] = {
        {255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128},  {128, 128, 128, 125, 128, 128},
        {0, 0, 255, 81, 90, 239},       {0, 255, 0, 144, 53, 34}, {255, 0, 0, 40, 239, 109},
    };
    for (const Case& c : cases) {
        for (int bpp : {3, 4}) {
            // A 2x2 block of one colour: Y of each pixel, chroma its own u and v.
            std::vector<BYTE> row;
            // The fourth byte is set to a non-zero value because RGB32 must give the same result
            // as RGB24, whatever that byte holds.
            for (int i = 0; i < 2; ++i) row.insert(row.end(), {c.b, c.g, c.r, 0x77});
            if (bpp == 3) row = {c.b, c.g, c.r, c.b, c.g, c.r};
            Converted x(bpp, 2, 2, {row, row});
            SCOPED_TRACE(::testing::Message()
                         << "BGR " << int(c.b) << "," << int(c.g) << "," << int(c.r) << " bpp " << bpp);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(c.y, x.planes.Y()[i]);
            EXPECT_EQ(c.u, x.planes.u(0, 0));
            EXPECT_EQ(c.v, x.planes.v(0, 0));
        }
    }
}

TEST(RgbConvert, ChromaAveragesWithoutRounding) {
    const std::vector<BYTE> red = {0, 0, 255}, black = {0, 0, 0};
    // Takes its first argument by value, so red and black can be reused.
    auto cat = [](std::vector<BYTE> a, const std::vector<BYTE>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Two red and two black pixels in a block.
    Converted block(3, 2, 2, {cat(red, black), cat(black, red)});
    // Red has U 90 and V 239, black 128 for both. U sums to 436, a quarter of which is 109; V sums
    // to 734, and 183.5 becomes 183.
    EXPECT_EQ(109, block.planes.u(0, 0));
    EXPECT_EQ(183, block.planes.v(0, 0));
    // A red over a black pixel in the last column of a 3-wide picture.
    Converted column(3, 3, 2, {cat(cat(black, black), red), cat(cat(black, black), black)});
    // Same colours over two pixels: (90 + 128) >> 1 = 109 and (239 + 128) >> 1 = 183.
    EXPECT_EQ(109, column.planes.u(0, 1));
    EXPECT_EQ(183, column.planes.v(0, 1));
}

TEST(RgbConvert, BottomUpSourceAndStrides) {
    // 2x2 RGB32: the first source bytes are the bottom-left pixel.
    const BYTE src[16] = {255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    GuardedPlanes p(2, 2, 2);
    const BITMAPINFOHEADER bmi = Header(2, 2, 4);
    RGB32ToYV12(&bmi, p.Y(), p.U(), p.V(), 2, 1, 1, src, sizeof src);
    // The white pixel, first in the source, comes out at index 2, the start of the lower row.
    const BYTE y[4] = {16, 16, 235, 16};
    EXPECT_EQ(0, memcmp(p.Y(), y, 4));

    // Strides: RGB24 5 wide rows 16 bytes apart, RGB32 20. The second source
    // row (picture row 0 of a 5x2) is white; the first is black.
    for (int bpp : {3, 4}) {
        // Written as literals so that the Stride helper is itself checked. At 24 bits the 15 pixel
        // bytes are followed by one of padding.
        const size_t S = bpp == 3 ? 16 : 20;
        ASSERT_EQ(S, Stride(5, bpp));
        std::vector<BYTE> s(2 * S, 0);
        for (int c = 0; c < 5; ++c) memset(&s[S + c * bpp], 255, 3);
        GuardedPlanes q(5, 2, 3);
        const BITMAPINFOHEADER b5 = Header(5, 2, bpp);
        (bpp == 3 ? RGB24ToYV12 : RGB32ToYV12)(&b5, q.Y(), q.U(), q.V(), 5, 3, 3, s.data(), s.size());
        for (int c = 0; c < 5; ++c) {
            EXPECT_EQ(235, q.y(0, c)) << bpp;
            EXPECT_EQ(16, q.y(1, c)) << bpp;
        }
    }
}

TEST(RgbConvert, TopDownBitmapComesOutUpright) {
    // The same picture as a bottom-up bitmap and as a top-down one (negative
    // height, rows in picture order) gives the same planes.
    for (int bpp : {3, 4}) {
        // One row alone, rows that all pair up, and pairs plus an unpaired row.
        for (const int h : {1, 4, 5}) {
            const int w = 7;
            const size_t S = Stride(w, bpp);
            const ExactSource bottomUp(S * h, 77 + h);
            ExactSource topDown(S * h, 0);
            // Copies whole strides, so every byte of topDown is replaced and the seed it was built
            // with does not matter.
            for (int r = 0; r < h; ++r) memcpy(topDown.p.get() + r * S, bottomUp.data() + (h - 1 - r) * S, S);
            GuardedPlanes a(w, h, 5), b(w, h, 5);
            const BITMAPINFOHEADER up = Header(w, h, bpp), down = Header(w, -h, bpp);
            (bpp == 3 ? RGB24ToYV12 : RGB32ToYV12)(&up, a.Y(), a.U(), a.V(), w, a.cw, a.cw, bottomUp.data(),
                                                   bottomUp.n);
            (bpp == 3 ? RGB24ToYV12 : RGB32ToYV12)(&down, b.Y(), b.U(), b.V(), w, b.cw, b.cw, topDown.data(),
                                                   topDown.n);
            EXPECT_TRUE(SamePlanes(a, b)) << bpp << " " << h;
        }
    }
}

TEST(RgbConvert, EveryKernelSetMatchesTheModel) {
    // 3x3 uses all four steps, 1x1 step 4 alone; the rest straddle SIMD widths.
    static const int kSizes[][2] = {{1, 1},  {3, 3},   {2, 2},    {1, 5},    {5, 1},   {4, 3},
                                    {7, 2},  {8, 8},   {9, 5},    {15, 3},   {16, 4},  {17, 7},
                                    {23, 2}, {24, 3},  {31, 4},   {33, 5},   {47, 2},  {64, 3},
                                    {65, 6}, {100, 5}, {4095, 3}, {4096, 2}, {720, 3}, {1, 2}};
    // Raised before each check, so each case gets its own seed, which the trace prints for
    // repeating a failure.
    uint32_t seed = 20000;
    for (const ConvertKernels* k : KernelSets())
        for (int bpp : {3, 4})
            for (const auto& s : kSizes)
                for (int sign : {1, -1})
                    CheckRgb(*k, bpp, s[0], sign * s[1], Stride(s[0], bpp) * s[1], ++seed);
}

TEST(RgbConvert, ShortSamplesConvertOnlyTheRowsTheyHold) {
    uint32_t seed = 30000;
    for (const ConvertKernels* k : KernelSets())
        for (int bpp : {3, 4})
            for (const auto& s : {std::pair<int, int>{5, 5}, {33, 4}, {1, 3}, {4095, 3}}) {
                // For width 5 at 24 bits S is 16 and row 15, so the lengths are 0, 15, 46, 47 and
                // 79. At 46 the third row is one byte short, at 47 it is complete. Losing the
                // final byte costs only padding there, but at 32 bits, with no padding, it costs
                // the last row.
                const size_t S = Stride(s.first, bpp), row = static_cast<size_t>(s.first) * bpp;
                // Nothing, one row without its padding, three rows, all but one byte.
                for (size_t cb : {size_t{0}, row, 2 * S + row - 1, 2 * S + row, S * s.second - 1})
                    for (int sign : {1, -1}) CheckRgb(*k, bpp, s.first, sign * s.second, cb, ++seed);
            }
}

TEST(RgbConvert, DegenerateHeadersTouchNothing) {
    const BYTE src[64] = {};
    // INT32_MIN has no positive counterpart in 32 bits, so its row count cannot be had by negating
    // it.
    for (const auto& wh : {std::pair<LONG, LONG>{0, 2}, {2, 0}, {-2, 2}, {2, INT32_MIN}}) {
        GuardedPlanes p(2, 2, 12), before(2, 2, 12);
        const BITMAPINFOHEADER bmi = Header(wh.first, wh.second, 4);
        RGB32ToYV12(&bmi, p.Y(), p.U(), p.V(), 2, 1, 1, src, sizeof src);
        RGB24ToYV12(&bmi, p.Y(), p.U(), p.V(), 2, 1, 1, src, sizeof src);
        EXPECT_TRUE(SamePlanes(before, p)) << wh.first << "x" << wh.second;
    }
    // Fresh planes for the null header, which has to leave them as they were.
    GuardedPlanes p(2, 2, 12), before(2, 2, 12);
    RGB32ToYV12(nullptr, p.Y(), p.U(), p.V(), 2, 1, 1, src, sizeof src);
    EXPECT_TRUE(SamePlanes(before, p));
}
