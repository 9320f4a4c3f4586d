// Media type ownership: every copy has its own task-allocated format block.
#include <gtest/gtest.h>

#include "../support/KitTestFilters.h"

// Flipping one bit through b's block tells the two cases apart: with a shared block the types
// would still compare equal after the write.
TEST(KitMediaType, CopiesOwnTheirFormatBlock) {
    CMediaType a;
    MakePictureType(&a);
    CMediaType b(a);
    ASSERT_NE(a.Format(), b.Format());
    EXPECT_TRUE(a == b);
    b.Format()[0] ^= 1;
    EXPECT_FALSE(a == b);

    AM_MEDIA_TYPE* pCreated = CreateMediaType(&a);
    ASSERT_NE(pCreated, nullptr);
    EXPECT_NE(pCreated->pbFormat, a.Format());
    EXPECT_EQ(pCreated->cbFormat, a.FormatLength());

    // Starts uninitialised, so CopyMediaType has to fill every field. Being on the stack, it is
    // released with FreeMediaType, which frees the format block but not the structure.
    AM_MEDIA_TYPE copied;
    ASSERT_EQ(CopyMediaType(&copied, pCreated), S_OK);
    DeleteMediaType(pCreated);
    // The copy survives the original's deletion.
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(copied.pbFormat)->bmiHeader.biWidth, 16);
    FreeMediaType(copied);
    EXPECT_EQ(copied.cbFormat, 0u);
    EXPECT_EQ(copied.pbFormat, nullptr);

    // b differs by the flipped bit here, so equality afterwards shows that assignment replaced the
    // block's contents.
    b = a;
    EXPECT_TRUE(a == b);
    a.ResetFormatBuffer();
    EXPECT_EQ(a.FormatLength(), 0u);
    EXPECT_FALSE(a == b);
    DeleteMediaType(NULL);
}

TEST(KitMediaType, PartialMatch) {
    CMediaType full;
    MakePictureType(&full);
    struct Case {
        const GUID* major;
        const GUID* sub;
        bool matches;
    } cases[] = {
        {&GUID_NULL, &GUID_NULL, true},
        {&MEDIATYPE_Video, &GUID_NULL, true},
        {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12, true},
        {&MEDIATYPE_Audio, &GUID_NULL, false},
        {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2, false},
    };
    for (const Case& c : cases) {
        // The format type is never set, so even the video/YV12 case counts as partially specified.
        // GUID_NULL fields match anything.
        CMediaType partial(c.major);
        partial.SetSubtype(c.sub);
        EXPECT_TRUE(partial.IsPartiallySpecified());
        EXPECT_EQ(full.MatchesPartial(&partial) != FALSE, c.matches);
    }
}
