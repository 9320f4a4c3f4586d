// The grabber's converter table, plane layout and the YV12 copies.
#include "ConvertTestSupport.h"

using namespace captest;

TEST(PictureConverters, ConverterByFourccAndBitCount) {
    struct Case {
        DWORD dwCompression;
        WORD wBits;
        const char* pszName;  // nullptr: no converter, planes left alone
    } const cases[] = {
        {kFourccYV12, 12, "YV12"},   {kFourccYUY2, 16, "YUY2"}, {kFourccUYVY, 16, "UYVY"},
        {kFourccY41P, 12, "Y41P"},   {BI_RGB, 24, "RGB24"},     {BI_RGB, 32, "RGB32"},
        {BI_RGB, 16, nullptr},       {BI_RGB, 8, nullptr},      {0x3231564E /* NV12 */, 12, nullptr},
        {BI_BITFIELDS, 32, nullptr},
    };
    for (const Case& c : cases) {
        const PictureFormat* p = FindPictureFormat(c.dwCompression, c.wBits);
        if (!c.pszName) {
            EXPECT_EQ(nullptr, p) << std::hex << c.dwCompression << " " << c.wBits;
            continue;
        }
        ASSERT_NE(nullptr, p) << c.pszName;
        EXPECT_STREQ(c.pszName, p->pszName);
    }
}

TEST(PictureConverters, SubtypeAndConnectedFormatFindTheSameEntry) {
    // Acceptance goes by subtype, the converter by the connected header: for
    // every subtype the grabber takes, the two must meet in one entry (ARGB32
    // in the RGB32 converter).
    struct Case {
        const GUID* pSubtype;
        DWORD dwCompression;
        WORD wBits;
        bool bDefault;
        const char* pszConverter;
    } const cases[] = {
        {&MEDIASUBTYPE_YV12, kFourccYV12, 12, true, "YV12"},
        {&MEDIASUBTYPE_YUY2, kFourccYUY2, 16, true, "YUY2"},
        {&MEDIASUBTYPE_UYVY, kFourccUYVY, 16, true, "UYVY"},
        {&MEDIASUBTYPE_Y41P, kFourccY41P, 12, false, "Y41P"},
        {&MEDIASUBTYPE_RGB24, BI_RGB, 24, true, "RGB24"},
        {&MEDIASUBTYPE_RGB32, BI_RGB, 32, true, "RGB32"},
        {&MEDIASUBTYPE_ARGB32, BI_RGB, 32, true, "RGB32"},
    };
    for (const Case& c : cases) {
        const PictureFormat* pBySubtype = FindPictureFormatBySubtype(*c.pSubtype);
        ASSERT_NE(nullptr, pBySubtype) << c.pszConverter;
        EXPECT_EQ(c.bDefault, pBySubtype->bDefaultAccepted) << pBySubtype->pszName;
        const PictureFormat* pByHeader = FindPictureFormat(c.dwCompression, c.wBits);
        ASSERT_NE(nullptr, pByHeader);
        EXPECT_STREQ(c.pszConverter, pByHeader->pszName);
        EXPECT_EQ(pBySubtype->pfnConvert, pByHeader->pfnConvert) << pBySubtype->pszName;
    }
    EXPECT_EQ(nullptr, FindPictureFormatBySubtype(MEDIASUBTYPE_PCM));
    EXPECT_EQ(nullptr, FindPictureFormatBySubtype(GUID_NULL));
}

TEST(PictureConverters, PlaneLayoutOfTheGrabbersBlock) {
    BYTE block[64];
    const YV12Planes p = MakeYV12Planes(block, 5, 3);
    EXPECT_EQ(5, p.nStrideY);
    EXPECT_EQ(3, p.nStrideC);
    EXPECT_EQ(block + 15, p.pV);
    EXPECT_EQ(p.pV + 6, p.pU);
    EXPECT_EQ(size_t{27}, p.cbPlanes);
    // Signed sizes give the magnitude's planes; 320x240 as the grabber sizes it.
    EXPECT_EQ(size_t{27}, YV12PlanesSize(-5, -3));
    EXPECT_EQ(size_t{115200}, YV12PlanesSize(320, 240));
    EXPECT_EQ(size_t{0}, YV12PlanesSize(INT32_MIN, 2));
}

TEST(PictureConverters, Yv12CopyLength) {
    // min(buffer size, biSizeImage) as signed values, never past the planes.
    struct Case {
        LONG cbBuffer, cbSizeImage;
        size_t cbPlanes, cbCopied;
    } const cases[] = {
        {100, 60, 80, 60},   // buffer larger than the image: the image's size
        {40, 60, 80, 40},    // buffer smaller: the buffer
        {100, 100, 80, 80},  // both past the planes: the planes' end
        {100, -1, 80, 0},    // a biSizeImage of 0xFFFFFFFF is negative: nothing
        {0, 60, 80, 0},
    };
    for (const Case& c : cases) {
        const ExactSource src(static_cast<size_t>(c.cbBuffer > 0 ? c.cbBuffer : 0), 3);
        std::vector<BYTE> dst(c.cbPlanes + kGuard, kSentinel);
        EXPECT_EQ(c.cbCopied, CopyYV12(dst.data(), c.cbPlanes, src.data(), c.cbBuffer, c.cbSizeImage));
        EXPECT_EQ(0, memcmp(dst.data(), src.data(), c.cbCopied));
        for (size_t i = c.cbCopied; i < dst.size(); ++i) ASSERT_EQ(kSentinel, dst[i]) << i;
    }
}

TEST(PictureConverters, GrabberArgumentsThroughTheTable) {
    // Each table entry, given a full sample, gives what the direct call with
    // the grabber's strides gives; given a sample whose valid length is short,
    // only what that length holds.
    const int w = 37, h = 9;
    const int nPairedRow = 4 * ((w + 1) / 2);  // packed 4:2:2 rows end with a whole pair
    struct Case {
        DWORD dwCompression;
        WORD wBits;
        size_t cbImage;
    } const cases[] = {
        {kFourccYUY2, 16, 1u * nPairedRow * h},
        {kFourccUYVY, 16, 1u * nPairedRow * h},
        {kFourccY41P, 12, 3u * w / 2 * h},
        {BI_RGB, 24, ((w * 24u + 31) / 8 & ~3u) * h},
        {BI_RGB, 32, 4u * w * h},
    };
    for (const Case& c : cases) {
        for (size_t cbValid : {c.cbImage, c.cbImage / 2}) {
            SCOPED_TRACE(::testing::Message()
                         << std::hex << c.dwCompression << std::dec << " valid " << cbValid);
            const ExactSource src(c.cbImage, 44);
            BITMAPINFOHEADER bmi = {};
            bmi.biWidth = w;
            bmi.biHeight = h;
            bmi.biBitCount = c.wBits;
            bmi.biCompression = c.dwCompression;
            bmi.biSizeImage = static_cast<DWORD>(c.cbImage);
            GuardedPlanes want(w, h, 8), got(w, h, 8);
            const size_t cbDirect = cbValid;
            switch (c.dwCompression) {
                case kFourccYUY2:
                case kFourccUYVY:
                    (c.dwCompression == kFourccYUY2 ? YUY2ToYV12 : UYVYToYV12)(
                        src.data(), want.Y(), w, want.U(), want.V(), want.cw, w, h, nPairedRow, cbDirect);
                    break;
                case kFourccY41P:
                    Y41PToYV12(h, want.Y(), w, want.U(), want.V(), src.data(), w, cbDirect);
                    break;
                default:
                    (c.wBits == 24 ? RGB24ToYV12 : RGB32ToYV12)(&bmi, want.Y(), want.U(), want.V(), w,
                                                                want.cw, want.cw, src.data(), cbDirect);
            }
            // The grabber's planes are Y, V, U in one block; lay the guarded
            // buffer's planes out the same way by hand.
            YV12Planes planes;
            planes.pY = got.Y();
            planes.pU = got.U();
            planes.pV = got.V();
            planes.nWidth = w;
            planes.nHeight = h;
            planes.nStrideY = w;
            planes.nStrideC = got.cw;
            planes.cbPlanes = YV12PlanesSize(w, h);
            PictureSample sample;
            sample.pData = src.data();
            sample.cbValid = static_cast<LONG>(cbValid);
            sample.cbBuffer = static_cast<LONG>(c.cbImage);
            const PictureFormat* p = FindPictureFormat(c.dwCompression, c.wBits);
            ASSERT_NE(nullptr, p);
            p->pfnConvert(*p, bmi, sample, planes);
            EXPECT_TRUE(SamePlanes(want, got));
        }
    }
}

TEST(PictureConverters, Yv12ThroughTheTableCopiesTheBlock) {
    const int w = 6, h = 4;
    const size_t cbPlanes = YV12PlanesSize(w, h);
    const ExactSource src(cbPlanes + 10, 5);
    std::vector<BYTE> block(cbPlanes + kGuard, kSentinel);
    const YV12Planes planes = MakeYV12Planes(block.data(), w, h);
    BITMAPINFOHEADER bmi = {};
    bmi.biWidth = w;
    bmi.biHeight = h;
    bmi.biCompression = kFourccYV12;
    bmi.biSizeImage = static_cast<DWORD>(cbPlanes + 10);  // larger than the planes
    PictureSample sample;
    sample.pData = src.data();
    sample.cbValid = 3;  // the copy goes by buffer size, not valid length
    sample.cbBuffer = static_cast<LONG>(src.n);
    const PictureFormat* p = FindPictureFormat(kFourccYV12, 12);
    p->pfnConvert(*p, bmi, sample, planes);
    EXPECT_EQ(0, memcmp(block.data(), src.data(), cbPlanes));
    for (size_t i = cbPlanes; i < block.size(); ++i) ASSERT_EQ(kSentinel, block[i]) << i;
}

TEST(PictureConverters, PlanesCopyGivesWhatTheTightSampleGives) {
    // A decoder's 4:2:0 planes, rows padded or bottom-up, copied into the
    // block give the bytes that CopyYV12 gives from the same picture in a
    // tight YV12 sample; a picture larger than the block writes only what the
    // block holds.
    struct Case {
        int w, h;    // the picture
        int pad;     // bytes after each source row
        bool bFlip;  // source rows bottom-up (negative strides)
        int bw, bh;  // the block
    } const cases[] = {
        {161, 121, 31, false, 161, 121}, {160, 120, 0, false, 160, 120}, {5, 3, 1, true, 5, 3},
        {1, 1, 0, false, 1, 1},          {7, 5, 0, false, 6, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.w << "x" << c.h << " pad " << c.pad << " into " << c.bw << "x" << c.bh);
        const int cw = (c.w + 1) / 2, ch = (c.h + 1) / 2;
        const int sy = c.w + c.pad, sc = cw + c.pad;
        const ExactSource y(static_cast<size_t>(sy) * c.h, 1), u(static_cast<size_t>(sc) * ch, 2),
            v(static_cast<size_t>(sc) * ch, 3);
        // Row r of each plane at its start, or from its last row upwards.
        auto Row = [&](const ExactSource& plane, int stride, int rows, int r) {
            return plane.data() + static_cast<size_t>(c.bFlip ? rows - 1 - r : r) * stride;
        };
        auto Origin = [&](const ExactSource& plane, int stride, int rows) {
            return Row(plane, stride, rows, 0);
        };
        const int dy = c.bFlip ? -sy : sy, dc = c.bFlip ? -sc : sc;

        const size_t cbBlock = YV12PlanesSize(c.bw, c.bh);
        std::vector<BYTE> want(cbBlock + kGuard, kSentinel), got(cbBlock + kGuard, kSentinel);
        if (c.bw == c.w && c.bh == c.h) {
            std::vector<BYTE> tight;  // Y, V, U
            for (int r = 0; r < c.h; ++r)
                tight.insert(tight.end(), Row(y, sy, c.h, r), Row(y, sy, c.h, r) + c.w);
            for (const ExactSource* p : {&v, &u})
                for (int r = 0; r < ch; ++r)
                    tight.insert(tight.end(), Row(*p, sc, ch, r), Row(*p, sc, ch, r) + cw);
            CopyYV12(want.data(), cbBlock, tight.data(), static_cast<LONG>(tight.size()),
                     static_cast<LONG>(tight.size()));
        } else {
            const YV12Planes block = MakeYV12Planes(want.data(), c.bw, c.bh);
            for (int r = 0; r < c.bh; ++r) memcpy(block.pY + r * block.nStrideY, Row(y, sy, c.h, r), c.bw);
            for (int r = 0; r < (c.bh + 1) / 2; ++r) {
                memcpy(block.pU + r * block.nStrideC, Row(u, sc, ch, r), block.nStrideC);
                memcpy(block.pV + r * block.nStrideC, Row(v, sc, ch, r), block.nStrideC);
            }
        }
        CopyPlanesToYV12(Origin(y, sy, c.h), dy, Origin(u, sc, ch), dc, Origin(v, sc, ch), dc, c.w, c.h,
                         MakeYV12Planes(got.data(), c.bw, c.bh));
        EXPECT_EQ(want, got);
    }
}

TEST(PictureConverters, EveryKernelSetTheCpuRunsIsOfferedBestFirst) {
    // The kernel tests walk this list: a set left out of it would go untested
    // and unused.
    std::vector<std::string> expected;
#if defined(__i386__) || defined(__x86_64__)
    if (__builtin_cpu_supports("avx2")) expected.push_back("avx2");
    if (__builtin_cpu_supports("ssse3")) expected.push_back("ssse3");
    if (__builtin_cpu_supports("sse2")) expected.push_back("sse2");
#endif
    expected.push_back("reference");
    std::vector<std::string> offered;
    for (const ConvertKernels* k : KernelSets()) offered.push_back(k->pszName);
    EXPECT_EQ(expected, offered);
    EXPECT_EQ(&ActiveKernels(), AvailableKernels()[0]);
}
