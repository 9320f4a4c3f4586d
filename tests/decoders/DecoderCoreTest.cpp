// The core that both decoders share, on hand-built graphs of kit filters: the
// end of the capture chain (the grabber made as a kit filter, then connected
// to a renderer, or not when the renderer has no input pin), and the named
// failure steps of the graph assembly for either kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../support/AssemblyFilters.h"
#include "../support/AssemblyGraphTest.h"
#include "AudioFileDecoder.h"
#include "DSGraph.h"
#include "DecoderCore.h"
#include "GetFrameFilter.h"
#include "GetFrameRender.h"
#include "VideoFileDecoder.h"

namespace {

// The graph assembly of one decoder kind: a source of its stream and a
// renderer that answers the kind's interface or not, and the assembly run by
// a decoder of the kind that is destroyed again.
struct AssemblyKind {
    const char* pszName;
    const char* pszRendererStep;
    IBaseFilter* (*pfnSource)();
    IBaseFilter* (*pfnRenderer)(bool bAnswersInterface);
    HRESULT (*pfnAssemble)(IGraphBuilder* pGraph);
};

template <class TDecoder>
HRESULT AssembleWith(IGraphBuilder* pGraph) {
    TDecoder* pDecoder = new TDecoder();
    pDecoder->Core().AdoptGraph(pGraph);
    const HRESULT hr = pDecoder->AddGetFrameFilter();
    pDecoder->ScalarDeletingDestructor(POMREL_DELETE_FLAG_FREE);
    return hr;
}

const AssemblyKind kKinds[] = {
    {"video", "GetSupportIIDFilter: IID_IBasicVideo",
     [] { return AsFilter(new CListSource({MEDIASUBTYPE_YV12})); },
     [](bool bBasic) { return AsFilter(new CTestVideoRenderer(MEDIATYPE_Video, bBasic)); },
     &AssembleWith<CVideoFileDecoder>},
    {"audio", "GetSupportIIDFilter: IID_IBasicAudio",
     [] {
         return AsFilter(new CListSource(std::vector<TestStream>{{MEDIATYPE_Audio, {MEDIASUBTYPE_PCM}}}));
     },
     [](bool bBasic) { return AsFilter(new CTestAudioRenderer(bBasic)); }, &AssembleWith<CAudioFileDecoder>},
};

std::vector<std::u16string> Sorted(std::vector<std::u16string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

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

// Each named step of either kind: its "DOZ ERROR" line on both channels, then
// the filter list on the log, and the failed call's HRESULT; what was added
// before the failure stays in the graph.
TEST_F(DecoderCoreTest, FailedStepsAreNamedOnBothChannels) {
    const HRESULT kRefusal = static_cast<HRESULT>(0x80040217);  // any failure will do
    for (const AssemblyKind& kind : kKinds) {
        struct Case {
            const char* step;
            const char16_t* refusedName;  // NULL: the renderer lacks the kind's interface
            std::vector<std::u16string> filtersAfter;
        } cases[] = {
            {kind.pszRendererStep, NULL, {u"Renderer", u"Source"}},
            {"AddFilter::GetFrame Filter", u"GetFrame Filter", {u"Renderer", u"Source"}},
            {"AddFilter::Null Renderer", u"Null Renderer", {u"GetFrame Filter", u"Renderer", u"Source"}}};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.pszName) + ": " + c.step);
            TearDown();
            SetUp();
            IBaseFilter* pSource = Add(kind.pfnSource(), u"Source");
            IBaseFilter* pRenderer = Add(kind.pfnRenderer(c.refusedName != NULL), u"Renderer");
            Link(pSource, pRenderer);
            CRefusingGraph refusing(m_pGraph, c.refusedName ? c.refusedName : u"", kRefusal);

            const HRESULT hr = kind.pfnAssemble(&refusing);
            EXPECT_TRUE(FAILED(hr));
            if (c.refusedName) EXPECT_EQ(kRefusal, hr);
            const std::string line = std::string("DOZ ERROR::") + c.step + " Error!";
            const auto log = Log();
            EXPECT_EQ((std::vector<std::string>{line}), Trace());
            ASSERT_GE(log.size(), 2u);
            EXPECT_EQ(line, log[0]);
            EXPECT_EQ("%%%% [Filters] -----------------------------------------------------", log[1]);
            EXPECT_NE(log.end(),
                      std::find(log.begin(), log.end(), "Filter:Renderer"));  // nothing taken out yet
            EXPECT_EQ(c.filtersAfter, Sorted(FilterNames()));
        }
    }
}
