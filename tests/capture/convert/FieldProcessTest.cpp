// Field processing on the record's planes, with sentinels after each plane.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "FieldProcess.h"

namespace {

// Builds small three-plane pictures in memory, runs ProcessFields on them in place and compares
// the rows with values worked out by hand. FieldPicture owns the plane buffers together with the
// frame that points into them, so a test makes one, passes its frame on, and then reads the result
// back through YColumn and the spare bytes through GuardsIntact. Expected values for the originals
// have to be saved before the call, since the call overwrites them.
constexpr uint8_t kSentinel = 0xA5;

// Planes of a w x h picture in separate guarded buffers; Y rows filled from
// the given column values (every byte of row r is yRows[r]), chroma rows
// likewise from 100 + row.
struct FieldPicture {
    int w, h, cw, ch;
    std::vector<uint8_t> y, u, v;
    // Holds raw pointers into y, u and v above, so those vectors must not be resized after
    // construction, and a copied FieldPicture would still point at the first one's buffers.
    CapturedFrame frame = {};
    // Chroma sizes round up, so 5x7 has 3x4 chroma. A non-empty yRows needs at least nHeight
    // entries, as the fill indexes it by row.
    FieldPicture(int nWidth, int nHeight, const std::vector<int>& yRows)
        : w(nWidth), h(nHeight), cw((nWidth + 1) / 2), ch((nHeight + 1) / 2) {
        y.assign(static_cast<size_t>(w) * h + 16, kSentinel);
        u.assign(static_cast<size_t>(cw) * ch + 16, kSentinel);
        v.assign(static_cast<size_t>(cw) * ch + 16, kSentinel);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                y[r * w + c] = static_cast<uint8_t>(yRows.empty() ? 10 * r + c : yRows[r]);
        for (int r = 0; r < ch; ++r)
            for (int c = 0; c < cw; ++c) {
                u[r * cw + c] = static_cast<uint8_t>(100 + 7 * r + c);
                v[r * cw + c] = static_cast<uint8_t>(200 - 7 * r - c);
            }
        frame.nKind = POMREL_FRAME_PICTURE;
        frame.pY = y.data();
        frame.pU = u.data();
        frame.pV = v.data();
        frame.nWidth = w;
        frame.nHeight = h;
        frame.nStrideY = w;
        frame.nStrideU = frame.nStrideV = cw;
    }
    // Reads the first byte of each row only, which stands for the row when the picture was filled
    // from yRows.
    std::vector<int> YColumn() const {
        std::vector<int> col;
        for (int r = 0; r < h; ++r) col.push_back(y[r * w]);
        return col;
    }
    bool GuardsIntact() const {
        // Starts right after the last picture byte; the rows are tight, so that is w * h.
        for (size_t i = static_cast<size_t>(w) * h; i < y.size(); ++i)
            if (y[i] != kSentinel) return false;
        for (size_t i = static_cast<size_t>(cw) * ch; i < u.size(); ++i)
            if (u[i] != kSentinel || v[i] != kSentinel) return false;
        return true;
    }
};

}  // namespace

// Mode 1 repeats each even row below itself and mode 2 each odd row above itself. Mode 3 rebuilds
// row 1 as (10 + 31) >> 1 = 20, mode 4 row 2 as (50 + 90) >> 1 = 70. Two chroma rows are too few
// for either average, so both stay.
TEST(FieldProcess, ModesOnA1x4Picture) {
    struct Case {
        int nMode;
        std::vector<int> y;
        bool bChromaRow1FromRow0, bChromaRow0FromRow1;
    } const cases[] = {
        {1, {10, 10, 31, 31}, true, false},  {2, {50, 50, 90, 90}, false, true},
        {3, {10, 20, 31, 90}, false, false}, {4, {10, 50, 70, 90}, false, false},
        {0, {10, 50, 31, 90}, false, false}, {5, {10, 50, 31, 90}, false, false},
        {7, {10, 50, 31, 90}, false, false}, {-1, {10, 50, 31, 90}, false, false},
    };
    for (const Case& c : cases) {
        FieldPicture p(1, 4, {10, 50, 31, 90});
        // The chroma is one byte wide here, so indexes 0 and 1 are rows 0 and 1.
        const uint8_t u0 = p.u[0], u1 = p.u[1], v0 = p.v[0], v1 = p.v[1];
        ProcessFields(&p.frame, c.nMode);
        EXPECT_EQ(c.y, p.YColumn()) << "mode " << c.nMode;
        EXPECT_EQ(c.bChromaRow0FromRow1 ? u1 : u0, p.u[0]) << "mode " << c.nMode;
        EXPECT_EQ(c.bChromaRow1FromRow0 ? u0 : u1, p.u[1]) << "mode " << c.nMode;
        EXPECT_EQ(c.bChromaRow0FromRow1 ? v1 : v0, p.v[0]) << "mode " << c.nMode;
        EXPECT_EQ(c.bChromaRow1FromRow0 ? v0 : v1, p.v[1]) << "mode " << c.nMode;
        EXPECT_TRUE(p.GuardsIntact()) << "mode " << c.nMode;
    }
}

// A row lacking the neighbour its mode needs keeps its content: with five rows, modes 1 and 2
// leave the last one alone. Averages round down, as in (10 + 21) >> 1 = 15.
TEST(FieldProcess, ShortPicturesAndOddRowCounts) {
    struct Case {
        int h, nMode;
        std::vector<int> in, out;
    } const cases[] = {
        {1, 1, {40}, {40}},
        {1, 2, {40}, {40}},
        {1, 3, {40}, {40}},
        {1, 4, {40}, {40}},
        {2, 3, {40, 60}, {40, 60}},
        {2, 4, {40, 60}, {40, 60}},
        {2, 1, {40, 60}, {40, 40}},
        {5, 1, {1, 2, 3, 4, 5}, {1, 1, 3, 3, 5}},
        {5, 2, {1, 2, 3, 4, 5}, {2, 2, 4, 4, 5}},
        {5, 3, {0, 99, 10, 99, 21}, {0, 5, 10, 15, 21}},  // rows 1, 3 from 0, 2, 4
        {5, 4, {99, 0, 99, 11, 99}, {99, 0, 5, 11, 99}},  // row 2 only
        {4, 3, {0, 99, 10, 99}, {0, 5, 10, 99}},          // even count: last row kept
        {3, 4, {0, 1, 2}, {0, 1, 2}},                     // needs four rows
    };
    for (const Case& c : cases) {
        FieldPicture p(3, c.h, c.in);
        ProcessFields(&p.frame, c.nMode);
        EXPECT_EQ(c.out, p.YColumn()) << "h " << c.h << " mode " << c.nMode;
        EXPECT_TRUE(p.GuardsIntact());
    }
}

TEST(FieldProcess, WholeRowsOfEveryPlaneAtOddWidths) {
    // 5x7: Y 7 rows of 5, chroma 4 rows of 3. Mode 3 averages every byte of the
    // rebuilt rows, each plane with its own row count.
    FieldPicture p(5, 7, {});
    const std::vector<uint8_t> y0 = p.y, u0 = p.u;
    ProcessFields(&p.frame, 3);
    for (int r = 1; r + 1 < 7; r += 2)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ((y0[(r - 1) * 5 + c] + y0[(r + 1) * 5 + c]) >> 1, p.y[r * 5 + c]);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ((u0[c] + u0[6 + c]) >> 1, p.u[3 + c]);
        EXPECT_EQ(u0[9 + c], p.u[9 + c]);  // chroma row 3 has no row below
    }
    EXPECT_TRUE(p.GuardsIntact());
}

TEST(FieldProcess, NothingForMissingOrDegeneratePictures) {
    ProcessFields(nullptr, 1);  // must not crash
    FieldPicture p(4, 4, {1, 2, 3, 4});
    // Only the frame's header changes; the buffers stay 4x4, so YColumn can still read all four
    // rows.
    p.frame.nHeight = -4;
    ProcessFields(&p.frame, 1);
    p.frame.nHeight = 4;
    p.frame.nWidth = 0;
    ProcessFields(&p.frame, 2);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), p.YColumn());
}
