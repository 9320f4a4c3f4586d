// AddGetFrameFilter on hand-built graphs of kit filters (AssemblyFilters.h):
// the YV12-first connection, the CLSID_NoYV12Filter exception, the walk
// upstream with its "Remove filter" lines. The named failure steps of both
// kinds: DecoderCoreTest.cpp.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/AssemblyFilters.h"
#include "../support/AssemblyGraphTest.h"
#include "DSGraph.h"
#include "VideoFileDecoder.h"
#include "VideoKind.h"
#include "pomrel_layer.h"

namespace fs = std::filesystem;

namespace {

class VideoGraphAssemblyTest : public CAssemblyGraphTest {
  protected:
    VideoGraphAssemblyTest() : CAssemblyGraphTest("video_msgs") {}
    void SetUp() override {
        CAssemblyGraphTest::SetUp();
        m_pDecoder = new CVideoFileDecoder();
    }
    void TearDown() override {
        if (m_pDecoder) m_pDecoder->ScalarDeletingDestructor(POMREL_DELETE_FLAG_FREE);
        m_pDecoder = NULL;
        CAssemblyGraphTest::TearDown();
    }
    // The subtype on the grabber's input, GUID_NULL when it is not connected.
    GUID GrabberInputSubtype() {
        IBaseFilter* pGrabber = NULL;
        if (FAILED(GetCLSIDFilter(m_pGraph, CLSID_GetFrameFilterForTest(), &pGrabber))) return GUID_NULL;
        const GUID subtype = InputSubtype(pGrabber);
        pGrabber->Release();
        return subtype;
    }
    static const CLSID& CLSID_GetFrameFilterForTest();

    CVideoFileDecoder* m_pDecoder = NULL;
};

}  // namespace

#include "GetFrameFilter.h"
const CLSID& VideoGraphAssemblyTest::CLSID_GetFrameFilterForTest() { return CLSID_GetFrameFilter; }

TEST_F(VideoGraphAssemblyTest, NoGraphIsEPointerWithoutAMessage) {
    EXPECT_EQ(E_POINTER, m_pDecoder->AddGetFrameFilter());
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(Trace().empty());
}

// The grabber takes YV12 at the first attempt unless the chain holds a filter
// of class CLSID_NoYV12Filter; then the default list decides (YUY2 comes first
// from this source).
TEST_F(VideoGraphAssemblyTest, YV12FirstUnlessBelowANoYV12Filter) {
    const CLSID otherClass = {0x7f1d0010, 0x2222, 0x4b4b, {0x81, 0, 0, 0, 0, 0, 0, 0x10}};
    struct Case {
        const char* what;
        const CLSID* pMiddle;  // NULL: source straight into the renderer
        GUID expected;
    } cases[] = {{"direct", NULL, MEDIASUBTYPE_YV12},
                 {"below another filter", &otherClass, MEDIASUBTYPE_YV12},
                 {"below CLSID_NoYV12Filter", &CLSID_NoYV12Filter, MEDIASUBTYPE_YUY2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        IBaseFilter* pSource =
            Add(AsFilter(new CListSource({MEDIASUBTYPE_YUY2, MEDIASUBTYPE_YV12})), u"Source");
        IBaseFilter* pUp = pSource;
        if (c.pMiddle) {
            IBaseFilter* pMiddle = Add(AsFilter(new CPassThrough(*c.pMiddle)), u"Middle");
            Link(pSource, pMiddle);
            pUp = pMiddle;
        }
        IBaseFilter* pRenderer =
            Add(AsFilter(new CTestVideoRenderer(MEDIATYPE_Video, true)), u"Video Renderer");
        Link(pUp, pRenderer);
        m_pDecoder->Core().AdoptGraph(m_pGraph);

        EXPECT_EQ(S_OK, m_pDecoder->AddGetFrameFilter());
        EXPECT_TRUE(IsEqualGUID(c.expected, GrabberInputSubtype()));
        std::vector<std::u16string> want = {u"Source"};
        if (c.pMiddle) want.push_back(u"Middle");
        want.push_back(u"GetFrame Filter");
        want.push_back(u"Null Renderer");
        std::vector<std::u16string> names = FilterNames();
        std::sort(names.begin(), names.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(want, names);
        EXPECT_TRUE(Log().empty());  // success writes nothing of its own
    }
}

// A decoder whose output the grabber cannot take is removed with its "Remove
// filter" lines and the pin that fed it is tried next; with nothing left that
// fits, the call fails after removing the source too.
TEST_F(VideoGraphAssemblyTest, WalksUpstreamPastFiltersThatCannotFeedTheGrabber) {
    for (bool bSourceFits : {true, false}) {
        SCOPED_TRACE(bSourceFits);
        TearDown();
        SetUp();
        IBaseFilter* pSource = Add(
            AsFilter(new CListSource({bSourceFits ? MEDIASUBTYPE_YV12 : MEDIASUBTYPE_TestUnfit})), u"Source");
        IBaseFilter* pDecoder = Add(AsFilter(new CUnfitDecoder()), u"Unfit Decoder");
        IBaseFilter* pRenderer =
            Add(AsFilter(new CTestVideoRenderer(MEDIATYPE_Video, true)), u"Video Renderer");
        Link(pSource, pDecoder);
        Link(pDecoder, pRenderer);
        m_pDecoder->Core().AdoptGraph(m_pGraph);

        const HRESULT hr = m_pDecoder->AddGetFrameFilter();
        const auto log = Log();
        const auto trace = Trace();
        ASSERT_GE(log.size(), 1u);
        EXPECT_EQ("Remove filter: Unfit Decoder", log[0]);
        EXPECT_EQ("Remove filter: Unfit Decoder", trace.at(0));
        std::vector<std::u16string> names = FilterNames();
        std::sort(names.begin(), names.end());
        if (bSourceFits) {
            EXPECT_EQ(S_OK, hr);
            EXPECT_EQ(1u, log.size());
            EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_YV12, GrabberInputSubtype()));
            EXPECT_EQ((std::vector<std::u16string>{u"GetFrame Filter", u"Null Renderer", u"Source"}), names);
        } else {
            EXPECT_TRUE(FAILED(hr));
            EXPECT_EQ((std::vector<std::string>{"Remove filter: Unfit Decoder", "Remove filter: Source"}),
                      log);
            EXPECT_EQ((std::vector<std::u16string>{u"GetFrame Filter", u"Null Renderer"}), names);
        }
    }
}

TEST_F(VideoGraphAssemblyTest, RendererWithoutAVideoPeerFailsWithEFail) {
    Add(AsFilter(new CListSource({MEDIASUBTYPE_YV12})), u"Source");
    Add(AsFilter(new CTestVideoRenderer(MEDIATYPE_Video, true)), u"Video Renderer");
    m_pDecoder->Core().AdoptGraph(m_pGraph);
    EXPECT_EQ(E_FAIL, m_pDecoder->AddGetFrameFilter());
    std::vector<std::u16string> names = FilterNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::u16string>{u"GetFrame Filter", u"Null Renderer", u"Source"}), names);
    EXPECT_TRUE(Log().empty());
}
