// The picture writer's streaming plane copy against the plain one, over
// awkward row lengths and destination alignments, into sentinel-filled
// buffers: the same bytes in every row, nothing written between rows or
// around the plane.
#include <ffmpeg/PlaneCopy.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint8_t kSentinel = 0xA5;
constexpr size_t kGuard = 64;

struct CopyCase {
    int cbRow;
    int rows;
    int dstPad;     // destination stride beyond the row
    int dstOffset;  // misalignment of the destination's first byte
};

TEST(PlaneCopy, StreamingCopyMatchesThePlainCopy) {
    const CopyCase cases[] = {
        {0, 3, 0, 0},   {1, 3, 0, 1},    {15, 4, 1, 3},    {16, 2, 0, 0},    {17, 5, 7, 15},
        {63, 3, 1, 1},  {64, 3, 0, 0},   {65, 3, 3, 9},    {127, 2, 1, 8},   {161, 7, 1, 0},
        {960, 3, 0, 0}, {1920, 4, 0, 0}, {1920, 4, 32, 5}, {4097, 2, 0, 13},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.cbRow << ", rows " << c.rows << ", pad " << c.dstPad
                                        << ", offset " << c.dstOffset);
        const ptrdiff_t srcStride = c.cbRow + 11;  // source rows are not packed either
        std::vector<uint8_t> src(static_cast<size_t>(srcStride) * c.rows + 1);
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
        const ptrdiff_t dstStride = c.cbRow + c.dstPad;
        const size_t cbPlane = static_cast<size_t>(dstStride) * c.rows;
        std::vector<uint8_t> want(cbPlane + 2 * kGuard + 16, kSentinel), got(want.size(), kSentinel);
        // Both destinations at the same offset from a 16-byte boundary.
        auto place = [&](std::vector<uint8_t>& v) {
            uint8_t* p = v.data() + kGuard;
            p += (16 - (reinterpret_cast<uintptr_t>(p) & 15)) & 15;
            return p + c.dstOffset;
        };
        pomrel::ffmpeg::CopyPlane(place(want), dstStride, src.data(), srcStride, c.cbRow, c.rows);
        pomrel::ffmpeg::CopyPlaneStreaming(place(got), dstStride, src.data(), srcStride, c.cbRow, c.rows);
        EXPECT_EQ(want, got);
        // The reference itself wrote each row and nothing else.
        const uint8_t* pWant = place(want);
        for (int y = 0; y < c.rows; ++y) {
            for (int x = 0; x < c.dstPad; ++x)
                ASSERT_EQ(kSentinel, pWant[y * dstStride + c.cbRow + x]) << "gap after row " << y;
        }
    }
}

}  // namespace
