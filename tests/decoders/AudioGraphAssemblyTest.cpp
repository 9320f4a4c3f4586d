// AddGetFrameFilter of the audio decoder on hand-built graphs of kit filters
// (tests/support/AssemblyFilters.h): the renderer found by IBasicAudio, the walk
// upstream with its "Remove filter" lines, the pruning of branches that do not
// end in the grabber, with the messages read back through the real companions.
// The named failure steps of both kinds: DecoderCoreTest.cpp.
//
// Not covered here: the steps "CGetFrameFilter::CreateInstance" and
// "CGetFrameRender::CreateInstance" fail only when memory runs out or the
// module's own filters refuse IBaseFilter, which no graph can bring about.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/AssemblyFilters.h"
#include "../support/AssemblyGraphTest.h"
#include "AudioFileDecoder.h"
#include "DSGraph.h"
#include "GetFrameFilter.h"
#include "pomrel_layer.h"

namespace fs = std::filesystem;

namespace {

class AudioGraphAssemblyTest : public CAssemblyGraphTest {
  protected:
    AudioGraphAssemblyTest() : CAssemblyGraphTest("audio_msgs") {}
    void SetUp() override {
        CAssemblyGraphTest::SetUp();
        m_pDecoder = new CAudioFileDecoder();
    }
    void TearDown() override {
        m_pDecoder->ScalarDeletingDestructor(POMREL_DELETE_FLAG_FREE);
        m_pDecoder = NULL;
        CAssemblyGraphTest::TearDown();
    }

    // Names of the filters in the graph, sorted.
    std::vector<std::u16string> FilterNames() {
        std::vector<std::u16string> names = CAssemblyGraphTest::FilterNames();
        std::sort(names.begin(), names.end());
        return names;
    }
    // The grabber in the graph, with one reference; NULL when it is not there.
    IBaseFilter* Grabber() {
        IBaseFilter* pGrabber = NULL;
        return SUCCEEDED(GetCLSIDFilter(m_pGraph, CLSID_GetFrameFilter, &pGrabber)) ? pGrabber : NULL;
    }
    // The subtype on the grabber's input, GUID_NULL when it is not connected;
    // also checks that the grabber's output feeds the null renderer.
    GUID ConnectedGrabberSubtype() {
        IBaseFilter* pGrabber = Grabber();
        if (pGrabber == NULL) return GUID_NULL;
        const GUID subtype = InputSubtype(pGrabber);
        IBaseFilter* pNull = NULL;
        if (SUCCEEDED(m_pGraph->FindFilterByName(u"Null Renderer", &pNull))) {
            IPin* pFed = FeedingPin(pNull);
            PIN_INFO pi = {};
            EXPECT_TRUE(pFed && SUCCEEDED(pFed->QueryPinInfo(&pi)) && pi.pFilter == pGrabber)
                << "the null renderer is not fed by the grabber";
            if (pFed) {
                if (pi.pFilter) pi.pFilter->Release();
                pFed->Release();
            }
            pNull->Release();
        } else {
            ADD_FAILURE() << "no null renderer";
        }
        pGrabber->Release();
        return subtype;
    }

    CAudioFileDecoder* m_pDecoder = NULL;
};

const std::vector<std::u16string> kCaptureGraph = {u"GetFrame Filter", u"Null Renderer", u"Source"};

}  // namespace

TEST_F(AudioGraphAssemblyTest, NoGraphIsEPointerWithoutAMessage) {
    EXPECT_EQ(E_POINTER, m_pDecoder->AddGetFrameFilter());
    EXPECT_TRUE(Log().empty());
    EXPECT_TRUE(Trace().empty());
}

// Of two renderers taking sound, the one that answers IBasicAudio is replaced,
// whichever comes first in the graph; the other one's branch is pruned.
TEST_F(AudioGraphAssemblyTest, ReplacesTheRendererThatAnswersIBasicAudio) {
    for (bool bBasicFirst : {true, false}) {
        SCOPED_TRACE(bBasicFirst ? "IBasicAudio renderer added first" : "IBasicAudio renderer added last");
        TearDown();
        SetUp();
        IBaseFilter* pSource =
            Add(AsFilter(new CListSource(std::vector<TestStream>{{MEDIATYPE_Audio, {MEDIASUBTYPE_PCM}},
                                                                 {MEDIATYPE_Audio, {MEDIASUBTYPE_PCM}}})),
                u"Source");
        IBaseFilter* pPlain = NULL;
        IBaseFilter* pBasic = NULL;
        if (bBasicFirst) pBasic = Add(AsFilter(new CTestAudioRenderer(true)), u"Audio Renderer");
        pPlain = Add(AsFilter(new CTestAudioRenderer(false)), u"Plain Renderer");
        if (!bBasicFirst) pBasic = Add(AsFilter(new CTestAudioRenderer(true)), u"Audio Renderer");
        Link(pSource, pPlain, 0);
        Link(pSource, pBasic, 1);
        IPin* pFedBasic = FeedingPin(pBasic);
        ASSERT_NE(nullptr, pFedBasic);
        m_pDecoder->Core().AdoptGraph(m_pGraph);

        EXPECT_EQ(S_OK, m_pDecoder->AddGetFrameFilter());
        EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_PCM, ConnectedGrabberSubtype()));
        IBaseFilter* pGrabber = Grabber();
        ASSERT_NE(nullptr, pGrabber);
        IPin* pFedGrabber = FeedingPin(pGrabber);
        EXPECT_EQ(pFedBasic, pFedGrabber) << "the grabber is not fed by the IBasicAudio renderer's pin";
        if (pFedGrabber) pFedGrabber->Release();
        pGrabber->Release();
        pFedBasic->Release();
        EXPECT_EQ(kCaptureGraph, FilterNames());
        EXPECT_EQ(0u, m_pDecoder->GetAudioInfo()->dwCodecFourCC);  // no Windows Media filter
        EXPECT_TRUE(Log().empty());                                // success writes nothing of its own
    }
}

// A film: after the sound is connected to the grabber, the picture branch
// (its decoder and renderer) is gone.
TEST_F(AudioGraphAssemblyTest, PrunesTheBranchesThatDoNotEndInTheGrabber) {
    IBaseFilter* pSource =
        Add(AsFilter(new CListSource(std::vector<TestStream>{{MEDIATYPE_Video, {MEDIASUBTYPE_YV12}},
                                                             {MEDIATYPE_Audio, {MEDIASUBTYPE_PCM}}})),
            u"Source");
    IBaseFilter* pVideoDecoder = Add(AsFilter(new CUnfitDecoder(MEDIATYPE_Video)), u"Video Decoder");
    IBaseFilter* pVideoRenderer =
        Add(AsFilter(new CTestVideoRenderer(MEDIATYPE_Video, true)), u"Video Renderer");
    IBaseFilter* pAudioRenderer = Add(AsFilter(new CTestAudioRenderer(true)), u"Audio Renderer");
    Link(pSource, pVideoDecoder, 0);
    Link(pVideoDecoder, pVideoRenderer);
    Link(pSource, pAudioRenderer, 1);
    m_pDecoder->Core().AdoptGraph(m_pGraph);

    EXPECT_EQ(S_OK, m_pDecoder->AddGetFrameFilter());
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_PCM, ConnectedGrabberSubtype()));
    EXPECT_EQ(kCaptureGraph, FilterNames());
    IPin* pVideoOut = NthOutputPin(pSource, 0);
    ASSERT_NE(nullptr, pVideoOut);
    IPin* pPeer = NULL;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pVideoOut->ConnectedTo(&pPeer));
    if (pPeer) pPeer->Release();
    pVideoOut->Release();
    EXPECT_TRUE(Log().empty());
}

// A decoder whose output the grabber cannot take is removed with its "Remove
// filter" lines and the pin that fed it is tried next; with nothing left that
// fits, the call fails after removing the source too, with no "DOZ ERROR" line.
TEST_F(AudioGraphAssemblyTest, WalksUpstreamPastFiltersThatCannotFeedTheGrabber) {
    for (bool bSourceFits : {true, false}) {
        SCOPED_TRACE(bSourceFits ? "PCM source" : "unfit source");
        TearDown();
        SetUp();
        IBaseFilter* pSource =
            Add(AsFilter(new CListSource(std::vector<TestStream>{
                    {MEDIATYPE_Audio, {bSourceFits ? MEDIASUBTYPE_PCM : MEDIASUBTYPE_TestUnfit}}})),
                u"Source");
        IBaseFilter* pDecoder = Add(AsFilter(new CUnfitDecoder(MEDIATYPE_Audio)), u"Unfit Decoder");
        IBaseFilter* pRenderer = Add(AsFilter(new CTestAudioRenderer(true)), u"Audio Renderer");
        Link(pSource, pDecoder);
        Link(pDecoder, pRenderer);
        m_pDecoder->Core().AdoptGraph(m_pGraph);

        const HRESULT hr = m_pDecoder->AddGetFrameFilter();
        std::vector<std::string> removed = {"Remove filter: Unfit Decoder"};
        if (bSourceFits) {
            EXPECT_EQ(S_OK, hr);
            EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_PCM, ConnectedGrabberSubtype()));
            EXPECT_EQ(kCaptureGraph, FilterNames());
        } else {
            EXPECT_TRUE(FAILED(hr));
            removed.push_back("Remove filter: Source");
            EXPECT_EQ((std::vector<std::u16string>{u"GetFrame Filter", u"Null Renderer"}), FilterNames());
        }
        EXPECT_EQ(removed, Log());
        EXPECT_EQ(removed, Trace());
    }
}

TEST_F(AudioGraphAssemblyTest, RendererWithoutASoundPeerFailsWithEFail) {
    Add(AsFilter(new CListSource(std::vector<TestStream>{{MEDIATYPE_Audio, {MEDIASUBTYPE_PCM}}})), u"Source");
    Add(AsFilter(new CTestAudioRenderer(true)), u"Audio Renderer");
    m_pDecoder->Core().AdoptGraph(m_pGraph);
    EXPECT_EQ(E_FAIL, m_pDecoder->AddGetFrameFilter());
    EXPECT_EQ(kCaptureGraph, FilterNames());
    EXPECT_TRUE(Log().empty());
}
