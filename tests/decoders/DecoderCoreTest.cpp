// The end of the capture chain that both decoders' graph assembly makes, on
// hand-built graphs of kit filters: the grabber made as a kit filter, then
// connected to a renderer, or not when the renderer has no input pin.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../support/AssemblyFilters.h"
#include "../support/AssemblyGraphTest.h"
#include "DSGraph.h"
#include "DecoderCore.h"
#include "GetFrameFilter.h"
#include "GetFrameRender.h"

namespace {

class DecoderCoreTest : public CAssemblyGraphTest {
  protected:
    DecoderCoreTest() : CAssemblyGraphTest("core_msgs") {}

    // A source whose YV12 pin feeds a new grabber and whose sound pin feeds
    // a renderer, all in the graph.
    IBaseFilter* AddFedGrabber() {
        IBaseFilter* pSource =
            Add(AsFilter(new CListSource(std::vector<TestStream>{{MEDIATYPE_Video, {MEDIASUBTYPE_YV12}},
                                                                 {MEDIATYPE_Audio, {MEDIASUBTYPE_PCM}}})),
                u"Source");
        IBaseFilter* pGrabber = NULL;
        EXPECT_EQ(S_OK, CreateKitFilter(CGetFrameFilter::CreateInstance, &pGrabber));
        Add(pGrabber, u"GetFrame Filter");
        Link(pSource, pGrabber);
        Link(pSource, Add(AsFilter(new CTestAudioRenderer(true)), u"Audio Renderer"), 1);
        return pGrabber;
    }
};

}  // namespace

TEST_F(DecoderCoreTest, ConnectsTheGrabberToTheRendererAndCutsTheRest) {
    IBaseFilter* pGrabber = AddFedGrabber();
    IBaseFilter* pRenderer = NULL;
    ASSERT_EQ(S_OK, CreateKitFilter(CGetFrameRender::CreateInstance, &pRenderer));
    Add(pRenderer, u"Null Renderer");

    EXPECT_EQ(S_OK, CDecoderCore::ConnectRenderer(m_pGraph, pGrabber, pRenderer));
    IPin* pFeeding = FeedingPin(pRenderer);
    ASSERT_NE(nullptr, pFeeding);
    PIN_INFO info;
    ASSERT_EQ(S_OK, pFeeding->QueryPinInfo(&info));
    EXPECT_EQ(pGrabber, info.pFilter);
    info.pFilter->Release();
    pFeeding->Release();
    std::vector<std::u16string> names = FilterNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::u16string>{u"GetFrame Filter", u"Null Renderer", u"Source"}), names);
}

// A chain without its end is no capture graph: a renderer without an input
// pin fails the assembly instead of leaving the grabber's output open.
TEST_F(DecoderCoreTest, ARendererWithoutAnInputPinFails) {
    IBaseFilter* pGrabber = AddFedGrabber();
    IBaseFilter* pNoInput = Add(AsFilter(new CListSource({MEDIASUBTYPE_YV12})), u"No Input");

    EXPECT_EQ(E_FAIL, CDecoderCore::ConnectRenderer(m_pGraph, pGrabber, pNoInput));
    EXPECT_EQ(4u, FilterNames().size());  // nothing cut
}
