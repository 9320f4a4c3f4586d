// Packed YUV to YV12: the documented byte layouts, then every kernel set
// against a per-pixel model over awkward shapes and short samples.
#include "ConvertTestSupport.h"

#include <vector>

using namespace captest;

namespace {

// Per-pixel model of YUY2 / UYVY, written from the format description rather
// than from the converter's structure. An odd width's last pair is whole when
// the stride holds it, else cut short after the unpaired pixel's U.
void ModelPacked422(bool bUyvy, const ExactSource& src, GuardedPlanes& out, int nSrcStride) {
    const int w = out.w, h = out.h;
    const size_t paired = 4 * ((static_cast<size_t>(w) + 1) / 2);
    const size_t rowBytes = static_cast<size_t>(nSrcStride) >= paired ? paired : 2 * static_cast<size_t>(w);
    for (int i = 0; i < h; ++i) {
        const size_t off = static_cast<size_t>(i) * nSrcStride;
        if (off + rowBytes > src.n) break;
        const BYTE* row = src.data() + off;
        for (int j = 0; j < w; ++j) {
            out.y(i, j) = row[2 * j + (bUyvy ? 1 : 0)];
            if ((i | j) & 1) continue;
            const size_t iU = 2 * j + (bUyvy ? 0 : 1);
            size_t iV = 2 * j + (bUyvy ? 2 : 3);
            if (iV >= rowBytes) {
                if (j < 2) {
                    out.u(i / 2, j / 2) = row[iU];
                    continue;
                }
                iV -= 4;
            }
            out.u(i / 2, j / 2) = row[iU];
            out.v(i / 2, j / 2) = row[iV];
        }
    }
}

void ModelY41P(const ExactSource& src, GuardedPlanes& out) {
    static const int kLuma[8] = {1, 3, 5, 7, 8, 9, 10, 11};
    const int w = out.w, h = out.h;
    const size_t rowBytes = 3 * static_cast<size_t>(w) / 2;
    const size_t pitch = (w + 3) / 4, cap = out.SizeC();
    for (int r = 0; r < h; ++r) {
        if ((r + 1) * rowBytes > src.n) break;
        const BYTE* row = src.data() + r * rowBytes;
        const bool bChroma = (r + 1) * pitch <= cap;
        for (int x = 0; x < w; ++x) {
            const size_t g = 12 * (x / 8);
            if (g + kLuma[x % 8] < rowBytes) out.y(r, x) = row[g + kLuma[x % 8]];
            if (x % 4 || !bChroma) continue;
            const size_t slot = r * pitch + x / 4;
            const size_t b = g + (x % 8 ? 4 : 0);
            if (b < rowBytes) out.U()[slot] = row[b];
            if (b + 2 < rowBytes) out.V()[slot] = row[b + 2];
        }
    }
}

struct Shape {
    int w, h;
};

// Widths around the SIMD block sizes, odd ones, 1 and 4095.
const Shape kShapes[] = {{1, 1},  {1, 4},  {2, 3},   {3, 1},   {3, 5},    {5, 2},    {7, 7},   {8, 2},
                         {9, 3},  {15, 4}, {16, 5},  {17, 6},  {31, 3},   {32, 2},   {33, 9},  {63, 4},
                         {64, 7}, {65, 1}, {100, 3}, {127, 8}, {4095, 3}, {4096, 2}, {13, 17}, {720, 5}};

// Rows 2w bytes apart by default; nStride: another distance.
void CheckPacked422(bool bUyvy, const ConvertKernels& k, int w, int h, size_t cbSrc, uint32_t seed,
                    int nStride = 0) {
    if (nStride == 0) nStride = 2 * w;
    SCOPED_TRACE(::testing::Message() << k.pszName << (bUyvy ? " UYVY " : " YUY2 ") << w << "x" << h
                                      << " stride " << nStride << " source " << cbSrc << " seed " << seed);
    const ExactSource src(cbSrc, seed);
    GuardedPlanes want(w, h, seed + 1), got(w, h, seed + 1);
    ModelPacked422(bUyvy, src, want, nStride);
    ConvertPacked422(k, bUyvy, src.data(), got.Y(), w, got.U(), got.V(), got.cw, w, h, nStride, src.n);
    EXPECT_TRUE(SamePlanes(want, got));
}

void CheckY41P(const ConvertKernels& k, int w, int h, size_t cbSrc, uint32_t seed) {
    SCOPED_TRACE(::testing::Message()
                 << k.pszName << " Y41P " << w << "x" << h << " source " << cbSrc << " seed " << seed);
    const ExactSource src(cbSrc, seed);
    GuardedPlanes want(w, h, seed + 1), got(w, h, seed + 1);
    ModelY41P(src, want);
    ConvertY41P(k, h, got.Y(), w, got.U(), got.V(), src.data(), w, src.n);
    EXPECT_TRUE(SamePlanes(want, got));
}

}  // namespace

TEST(PackedYuvConvert, Yuy2AndUyvyOfA4x2Picture) {
    const BYTE src[16] = {10, 20, 11, 30, 12, 40, 13, 50, 14, 60, 15, 70, 16, 80, 17, 90};
    struct Case {
        bool bUyvy;
        BYTE y[8], u[2], v[2];
    } const cases[] = {
        {false, {10, 11, 12, 13, 14, 15, 16, 17}, {20, 40}, {30, 50}},
        {true, {20, 30, 40, 50, 60, 70, 80, 90}, {10, 12}, {11, 13}},
    };
    for (const Case& c : cases) {
        GuardedPlanes p(4, 2, 7);
        (c.bUyvy ? UYVYToYV12 : YUY2ToYV12)(src, p.Y(), 4, p.U(), p.V(), 2, 4, 2, 8, sizeof src);
        EXPECT_EQ(0, memcmp(p.Y(), c.y, 8)) << c.bUyvy;
        EXPECT_EQ(0, memcmp(p.U(), c.u, 2)) << c.bUyvy;
        EXPECT_EQ(0, memcmp(p.V(), c.v, 2)) << c.bUyvy;
    }
}

TEST(PackedYuvConvert, Yuy2ChromaRowsFollowTheChromaStride) {
    // 6x4: the second chroma row (from source row 2) starts at offset 3.
    BYTE src[4 * 12];
    for (int i = 0; i < 48; ++i) src[i] = static_cast<BYTE>(i);
    GuardedPlanes p(6, 4, 3);
    YUY2ToYV12(src, p.Y(), 6, p.U(), p.V(), 3, 6, 4, 12, sizeof src);
    const BYTE u[6] = {1, 5, 9, 25, 29, 33}, v[6] = {3, 7, 11, 27, 31, 35};
    EXPECT_EQ(0, memcmp(p.U(), u, 6));
    EXPECT_EQ(0, memcmp(p.V(), v, 6));

    // 2x3: two chroma rows, from source rows 0 and 2.
    const BYTE src3[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    GuardedPlanes q(2, 3, 4);
    YUY2ToYV12(src3, q.Y(), 2, q.U(), q.V(), 1, 2, 3, 4, sizeof src3);
    EXPECT_EQ(2, q.u(0, 0));
    EXPECT_EQ(4, q.v(0, 0));
    EXPECT_EQ(10, q.u(1, 0));
    EXPECT_EQ(12, q.v(1, 0));
}

TEST(PackedYuvConvert, Y41PGroupsAndRows) {
    // 8x2: the second row is read from source offset 12.
    BYTE src[24];
    for (int i = 0; i < 24; ++i) src[i] = static_cast<BYTE>(100 + i);
    GuardedPlanes p(8, 2, 5);
    Y41PToYV12(2, p.Y(), 8, p.U(), p.V(), src, 8, sizeof src);
    const BYTE y0[8] = {101, 103, 105, 107, 108, 109, 110, 111};
    const BYTE y1[8] = {113, 115, 117, 119, 120, 121, 122, 123};
    EXPECT_EQ(0, memcmp(&p.y(0, 0), y0, 8));
    EXPECT_EQ(0, memcmp(&p.y(1, 0), y1, 8));
    // Each row's U0, U4 (and V0, V4) one after another, rows w / 4 apart.
    const BYTE u[4] = {100, 104, 112, 116}, v[4] = {102, 106, 114, 118};
    EXPECT_EQ(0, memcmp(p.U(), u, 4));
    EXPECT_EQ(0, memcmp(p.V(), v, 4));
}

TEST(PackedYuvConvert, OddWidthTakesItsLastPairsVOrBorrowsThePreviousOne) {
    // 3x1 YUY2, Y0 U Y1 V Y2 U' and, where the row holds the last pair whole,
    // pad V': the last pixel takes its own pair's V, else the pair before's.
    const struct {
        std::vector<BYTE> row;
        BYTE vLast;
    } kRows[] = {{{1, 2, 3, 4, 5, 6, 0, 8}, 8}, {{1, 2, 3, 4, 5, 6}, 4}};
    for (const auto& c : kRows) {
        const int cb = static_cast<int>(c.row.size());
        GuardedPlanes p(3, 1, 9);
        YUY2ToYV12(c.row.data(), p.Y(), 3, p.U(), p.V(), 2, 3, 1, cb, c.row.size());
        const BYTE y[3] = {1, 3, 5}, u[2] = {2, 6}, v[2] = {4, c.vLast};
        EXPECT_EQ(0, memcmp(p.Y(), y, 3)) << cb << "-byte row";
        EXPECT_EQ(0, memcmp(p.U(), u, 2)) << cb << "-byte row";
        EXPECT_EQ(0, memcmp(p.V(), v, 2)) << cb << "-byte row";
    }
    // 1x1 UYVY: U Y, no V anywhere: V keeps its content.
    const BYTE src1[2] = {7, 8};
    GuardedPlanes q(1, 1, 10);
    const BYTE vBefore = q.v(0, 0);
    UYVYToYV12(src1, q.Y(), 1, q.U(), q.V(), 1, 1, 1, 2, sizeof src1);
    EXPECT_EQ(8, q.y(0, 0));
    EXPECT_EQ(7, q.u(0, 0));
    EXPECT_EQ(vBefore, q.v(0, 0));
}

TEST(PackedYuvConvert, NonPositiveSizesTouchNothing) {
    const BYTE src[64] = {};
    for (const Shape s : {Shape{0, 4}, Shape{4, 0}, Shape{-4, 2}, Shape{4, -2}}) {
        GuardedPlanes p(4, 2, 11), before(4, 2, 11);
        YUY2ToYV12(src, p.Y(), 4, p.U(), p.V(), 2, s.w, s.h, 8, sizeof src);
        Y41PToYV12(s.h, p.Y(), 4, p.U(), p.V(), src, s.w, sizeof src);
        EXPECT_TRUE(SamePlanes(before, p)) << s.w << "x" << s.h;
    }
}

TEST(PackedYuvConvert, EveryKernelSetMatchesTheModel) {
    uint32_t seed = 1000;
    for (const ConvertKernels* k : KernelSets()) {
        for (const Shape s : kShapes) {
            const size_t full422 = 2 * static_cast<size_t>(s.w) * s.h;
            const size_t fullY41P = 3 * static_cast<size_t>(s.w) / 2 * s.h;
            // Rows of whole pairs, as the files store an odd width.
            const int nPaired = 4 * ((s.w + 1) / 2);
            for (bool bUyvy : {false, true}) {
                CheckPacked422(bUyvy, *k, s.w, s.h, full422, ++seed);
                // Larger than needed: the excess is never read.
                CheckPacked422(bUyvy, *k, s.w, s.h, full422 + 5, ++seed);
                CheckPacked422(bUyvy, *k, s.w, s.h, static_cast<size_t>(nPaired) * s.h, ++seed, nPaired);
                // The last row short of its last pair's V.
                CheckPacked422(bUyvy, *k, s.w, s.h, static_cast<size_t>(nPaired) * s.h - 1, ++seed, nPaired);
            }
            CheckY41P(*k, s.w, s.h, fullY41P, ++seed);
        }
    }
}

TEST(PackedYuvConvert, ShortSamplesConvertOnlyTheRowsTheyHold) {
    uint32_t seed = 5000;
    for (const ConvertKernels* k : KernelSets()) {
        for (const Shape s : {Shape{1, 3}, Shape{7, 5}, Shape{33, 6}, Shape{64, 4}, Shape{4095, 3}}) {
            const size_t row422 = 2 * static_cast<size_t>(s.w), rowY41P = 3 * static_cast<size_t>(s.w) / 2;
            // Empty, part of the first row, one row and a bit, all but one byte.
            for (size_t cb : {size_t{0}, row422 / 2, row422 + 1, row422 * s.h - 1}) {
                CheckPacked422(false, *k, s.w, s.h, cb, ++seed);
                CheckPacked422(true, *k, s.w, s.h, cb, ++seed);
            }
            for (size_t cb : {size_t{0}, rowY41P / 2, rowY41P + 1, rowY41P * s.h - 1})
                CheckY41P(*k, s.w, s.h, cb, ++seed);
        }
    }
}

TEST(PackedYuvConvert, Y41PChromaStaysInsideThePlanes) {
    // Widths that are not a multiple of 4 need more 4:1:1 chroma per row than
    // YV12 planes hold for some heights; the model clamps the same way, and the
    // sentinels catch any write past the planes.
    uint32_t seed = 9000;
    for (const ConvertKernels* k : KernelSets())
        for (const Shape s : {Shape{1, 9}, Shape{2, 8}, Shape{3, 7}, Shape{5, 6}, Shape{6, 5}, Shape{13, 11}})
            CheckY41P(*k, s.w, s.h, 3 * static_cast<size_t>(s.w) / 2 * s.h, ++seed);
}
