// The graph helpers on graphs built by hand in the layer's graph manager from
// small kit filters, connected with ConnectDirect and never run. Every test
// ends with the live-object count back where it started, so a helper that
// keeps a reference it obtained shows up as a leak.
#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DSGraph.h"
#include "GetFrameFilter.h"
#include "GetFrameRender.h"
#include "GraphTestFilters.h"
#include "WideText.h"
#include "pomrel_layer.h"

namespace fs = std::filesystem;

namespace {

// Class IDs of the test filters: {5D1E7A00-0000-4000-8000-0000000000nn}.
CLSID TestClsid(BYTE n) { return {0x5D1E7A00, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, n}}; }
const CLSID kSource = TestClsid(1), kDemux = TestClsid(2), kAudioDec = TestClsid(3), kVideoDec = TestClsid(4),
            kAudioSink = TestClsid(5), kVideoSink = TestClsid(6), kMixed = TestClsid(7),
            kUnused = TestClsid(99);

// Drops a carriage return at the end, so lines compare equal with either line ending. A file that
// does not exist reads as no lines, which lets a test check that nothing was logged.
std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Owns a fresh graph and one reference to each filter that a test adds. The named filter pointers
// are borrowed from m_filters, so a test can still inspect a filter after a helper has removed it
// from the graph.
class DSGraphTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { CoInitializeEx(NULL, COINIT_MULTITHREADED); }
    static void TearDownTestSuite() { CoUninitialize(); }

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path(POMREL_TEST_DATA_DIR) / "graph-tests" / info->name();
        // Files of an earlier run would add their lines to the log that the tests count.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // The companions read these per line, so each test gets files of its own.
        setenv("IVOLOG_FILE", (m_dir / "log.txt").c_str(), 1);
        setenv("ZEMBLO_FILE", (m_dir / "trace.txt").c_str(), 1);
        // Counted before the graph exists, so the check in TearDown covers the graph itself as
        // well as the filters.
        m_cLiveAtStart = PomrelLiveComObjects();
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&m_pGraph)),
                  S_OK);
    }

    void TearDown() override {
        // The graph lets go of its filters first, then the fixture drops its own references; only
        // after both can the live count be back at its start. The pointer is NULL when SetUp
        // failed to create the graph.
        if (m_pGraph) m_pGraph->Release();
        for (IBaseFilter* pFilter : m_filters) pFilter->Release();
        EXPECT_EQ(PomrelLiveComObjects(), m_cLiveAtStart) << "COM objects left alive";
    }

    // A test filter, added to the graph; the fixture holds one reference.
    CGraphTestFilter* Add(REFCLSID clsid, std::vector<PinSpec> pins, const char16_t* pszName,
                          REFIID riidExtra = GUID_NULL) {
        // The new filter gets its first reference from AddFilter, so the pointer returned here is
        // borrowed and the caller must not release it.
        CGraphTestFilter* pFilter = new CGraphTestFilter(clsid, std::move(pins), riidExtra);
        AddFilter(pFilter, pszName);
        return pFilter;
    }
    // Takes a reference of the fixture's own and leaves the caller's alone: a caller that holds
    // one, as with the grabber, still has to release it.
    void AddFilter(IBaseFilter* pFilter, const char16_t* pszName) {
        pFilter->AddRef();
        m_filters.push_back(pFilter);
        EXPECT_EQ(m_pGraph->AddFilter(pFilter, reinterpret_cast<LPCWSTR>(pszName)), S_OK);
    }
    // No media type is given, so the two pins settle on one from the types they were built with.
    void Connect(IPin* pOut, IPin* pIn) { ASSERT_EQ(m_pGraph->ConnectDirect(pOut, pIn, NULL), S_OK); }

    // QueryFilterInfo hands out a counted graph pointer, which must be released or the graph would
    // outlive the test. After that the pointer is only compared with NULL.
    bool InGraph(IBaseFilter* pFilter) {
        FILTER_INFO info = {};
        pFilter->QueryFilterInfo(&info);
        if (info.pGraph) info.pGraph->Release();
        return info.pGraph != NULL;
    }
    // ConnectedTo also hands out a counted reference. On an unconnected pin the peer is NULL and
    // there is nothing to release.
    static bool IsConnected(IPin* pPin) {
        IPin* pPeer = NULL;
        pPin->ConnectedTo(&pPeer);
        if (pPeer) pPeer->Release();
        return pPeer != NULL;
    }

    // source -> demux -> (audio decoder, video decoder); the decoders' outputs
    // are left for each test to connect.
    void BuildPlayback() {
        m_pSource = Add(kSource, {{PINDIR_OUTPUT, {StreamType()}}}, u"Source");
        // Pin numbers follow the order of this list: 0 is the input, 1 the audio output, 2 the
        // video output. The tests rely on these numbers.
        m_pDemux = Add(
            kDemux,
            {{PINDIR_INPUT, {StreamType()}}, {PINDIR_OUTPUT, {AudioType()}}, {PINDIR_OUTPUT, {VideoType()}}},
            u"Demux");
        m_pAudioDec =
            Add(kAudioDec, {{PINDIR_INPUT, {AudioType()}}, {PINDIR_OUTPUT, {AudioType()}}}, u"Audio Decoder");
        m_pVideoDec =
            Add(kVideoDec, {{PINDIR_INPUT, {VideoType()}}, {PINDIR_OUTPUT, {VideoType()}}}, u"Video Decoder");
        Connect(m_pSource->Pin(0), m_pDemux->Pin(0));
        Connect(m_pDemux->Pin(1), m_pAudioDec->Pin(0));
        Connect(m_pDemux->Pin(2), m_pVideoDec->Pin(0));
    }
    // Needs BuildPlayback first, as it connects to the decoders' outputs. The extra interface on
    // each sink is what the search by interface finds.
    void AddRenderers() {
        m_pAudioSink = Add(kAudioSink, {{PINDIR_INPUT, {AudioType()}}}, u"Audio Renderer", IID_IBasicAudio);
        m_pVideoSink = Add(kVideoSink, {{PINDIR_INPUT, {VideoType()}}}, u"Video Renderer", IID_IBasicVideo);
        Connect(m_pAudioDec->Pin(1), m_pAudioSink->Pin(0));
        Connect(m_pVideoDec->Pin(1), m_pVideoSink->Pin(0));
    }

    std::vector<std::string> Log() const { return ReadLines(m_dir / "log.txt"); }

    fs::path m_dir;
    LONG m_cLiveAtStart = 0;
    IGraphBuilder* m_pGraph = NULL;
    std::vector<IBaseFilter*> m_filters;
    CGraphTestFilter *m_pSource = NULL, *m_pDemux = NULL, *m_pAudioDec = NULL, *m_pVideoDec = NULL;
    CGraphTestFilter *m_pAudioSink = NULL, *m_pVideoSink = NULL;
};

TEST_F(DSGraphTest, GetDirectionPinFindsTheFirstPinOfThatDirection) {
    // Two outputs around one input: the output search must stop at pin 0, and the input search
    // must pass over it to pin 1.
    CGraphTestFilter* pMixed =
        Add(kMixed, {{PINDIR_OUTPUT, {}}, {PINDIR_INPUT, {}}, {PINDIR_OUTPUT, {}}}, u"Mixed");
    CGraphTestFilter* pSink = Add(kAudioSink, {{PINDIR_INPUT, {}}}, u"Sink");
    struct Case {
        IBaseFilter* pFilter;
        PIN_DIRECTION dir;
        HRESULT hr;
        IPin* pExpected;
    } cases[] = {
        {pMixed, PINDIR_OUTPUT, S_OK, pMixed->Pin(0)}, {pMixed, PINDIR_INPUT, S_OK, pMixed->Pin(1)},
        {pSink, PINDIR_INPUT, S_OK, pSink->Pin(0)},    {pSink, PINDIR_OUTPUT, E_FAIL, NULL},
        {NULL, PINDIR_INPUT, E_POINTER, NULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // The count is taken before the call and compared after the pin is released, so a
        // reference kept on the filter shows up in the very case that leaked it. The NULL case has
        // nothing to count.
        const ULONG cRefBefore = c.pFilter ? RefCount(c.pFilter) : 0;
        IPin* pPin = NULL;
        EXPECT_EQ(GetDirectionPin(c.pFilter, c.dir, &pPin), c.hr);
        EXPECT_EQ(pPin, c.pExpected);
        if (pPin) pPin->Release();
        if (c.pFilter) EXPECT_EQ(RefCount(c.pFilter), cRefBefore);
    }
    EXPECT_EQ(GetDirectionPin(pSink, PINDIR_INPUT, NULL), E_POINTER);
}

TEST_F(DSGraphTest, GetMediaTypePinSearchesBothDirectionsInPinOrder) {
    // Pin 0 offers video only; pin 1, an input, is the first with audio.
    CGraphTestFilter* pMixed = Add(kMixed,
                                   {{PINDIR_OUTPUT, {VideoType(MEDIASUBTYPE_YUY2), VideoType()}},
                                    {PINDIR_INPUT, {AudioType(MEDIASUBTYPE_PCM)}},
                                    {PINDIR_OUTPUT, {AudioType(MEDIASUBTYPE_IEEE_FLOAT), AudioType()}},
                                    {PINDIR_OUTPUT, {}}},
                                   u"Mixed");
    // GUID_NULL matches any major type or subtype. Both parts must match within one media type:
    // video with PCM fails although the filter offers each of them separately. nPin is the
    // expected pin's index, -1 for none.
    struct Case {
        GUID major, sub;
        HRESULT hr;
        int nPin;
    } cases[] = {
        {MEDIATYPE_Audio, GUID_NULL, S_OK, 1},
        {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, S_OK, 1},
        {MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT, S_OK, 2},
        {MEDIATYPE_Video, MEDIASUBTYPE_YV12, S_OK, 0},  // the pin's second type
        {GUID_NULL, MEDIASUBTYPE_IEEE_FLOAT, S_OK, 2},
        {GUID_NULL, GUID_NULL, S_OK, 0},
        {MEDIATYPE_Video, MEDIASUBTYPE_PCM, E_FAIL, -1},
        {MEDIATYPE_Text, GUID_NULL, E_FAIL, -1},
    };
    const ULONG cRefBefore = RefCount(pMixed);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        IPin* pPin = NULL;
        EXPECT_EQ(GetMediaTypePin(pMixed, c.major, c.sub, &pPin), c.hr);
        EXPECT_EQ(pPin, c.nPin < 0 ? NULL : pMixed->Pin(c.nPin));
        if (pPin) pPin->Release();
    }
    EXPECT_EQ(RefCount(pMixed), cRefBefore);
    IPin* pPin = NULL;
    EXPECT_EQ(GetMediaTypePin(NULL, MEDIATYPE_Audio, GUID_NULL, &pPin), E_POINTER);
}

TEST_F(DSGraphTest, GraphSearchesByClassAndByInterface) {
    BuildPlayback();
    AddRenderers();
    // Shares its class with the first audio decoder and has no pins, so only the enumeration order
    // decides which of the two a class search returns.
    CGraphTestFilter* pSecondAudioDec = Add(kAudioDec, {}, u"Second Audio Decoder");

    // Of two filters of one class, the first in the graph's enumeration wins.
    IBaseFilter* pFirstAudioDec = NULL;
    {
        IEnumFilters* pEnum = NULL;
        ASSERT_EQ(m_pGraph->EnumFilters(&pEnum), S_OK);
        // The release in the loop header also runs for the match, so pFirstAudioDec is a borrowed
        // pointer that m_filters keeps alive. The NULL test comes before Next, so no further
        // filter is fetched, and leaked, after the match.
        for (IBaseFilter* p = NULL; pFirstAudioDec == NULL && pEnum->Next(1, &p, NULL) == S_OK;
             p->Release()) {
            CLSID clsid;
            if (p->GetClassID(&clsid) == S_OK && IsEqualGUID(clsid, kAudioDec)) pFirstAudioDec = p;
        }
        pEnum->Release();
    }
    // Either decoder may come first; the test takes the order from the graph instead of assuming
    // the order of adding.
    ASSERT_TRUE(pFirstAudioDec == m_pAudioDec || pFirstAudioDec == pSecondAudioDec);

    struct Case {
        HRESULT (*pfn)(IGraphBuilder*, GUID, IBaseFilter**);
        GUID guid;
        HRESULT hr;
        IBaseFilter* pExpected;
    } cases[] = {
        {GetCLSIDFilter, kSource, S_OK, m_pSource},
        {GetCLSIDFilter, kVideoSink, S_OK, m_pVideoSink},
        {GetCLSIDFilter, kAudioDec, S_OK, pFirstAudioDec},
        {GetCLSIDFilter, kUnused, E_FAIL, NULL},
        {GetSupportIIDFilter, IID_IBasicAudio, S_OK, m_pAudioSink},
        {GetSupportIIDFilter, IID_IBasicVideo, S_OK, m_pVideoSink},
        {GetSupportIIDFilter, IID_IMediaSeeking, E_FAIL, NULL},
    };
    // Counted after the enumeration above has released everything, so the comparison at the end
    // sees only what the searches kept.
    std::vector<ULONG> refsBefore;
    for (IBaseFilter* p : m_filters) refsBefore.push_back(RefCount(p));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        IBaseFilter* pFound = NULL;
        EXPECT_EQ(c.pfn(m_pGraph, c.guid, &pFound), c.hr);
        EXPECT_EQ(pFound, c.pExpected);
        if (pFound) {
            const ULONG cRef = RefCount(pFound);
            // The pointer is still used after this release; that works because the fixture holds a
            // reference of its own.
            pFound->Release();
            EXPECT_EQ(RefCount(pFound), cRef - 1) << "one reference handed back";
        }
        IBaseFilter* pNone = NULL;
        EXPECT_EQ(c.pfn(NULL, c.guid, &pNone), E_POINTER);
    }
    for (size_t i = 0; i < m_filters.size(); ++i)
        EXPECT_EQ(RefCount(m_filters[i]), refsBefore[i]) << "filter " << i;
}

TEST_F(DSGraphTest, GetUpstreamCLSIDFilterWalksAgainstTheDataFlow) {
    BuildPlayback();
    struct Case {
        IBaseFilter* pFrom;
        CLSID clsid;
        HRESULT hr;
        IBaseFilter* pExpected;
    } cases[] = {
        {m_pAudioDec, kSource, S_OK, m_pSource},
        {m_pVideoDec, kDemux, S_OK, m_pDemux},
        {m_pAudioDec, kAudioDec, S_OK, m_pAudioDec},  // the filter itself
        {m_pAudioDec, kVideoDec, E_FAIL, NULL},       // a sibling branch is not upstream
        {m_pSource, kDemux, E_FAIL, NULL},            // nor is downstream
        {NULL, kSource, E_POINTER, NULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // Counted for the expected filter before the call. The walk passes through other pins and
        // filters, and a reference it failed to return on the result would make the count rise by
        // more than one.
        const ULONG cRefExpected = c.pExpected ? RefCount(c.pExpected) : 0;
        IBaseFilter* pFound = NULL;
        EXPECT_EQ(GetUpstreamCLSIDFilter(c.pFrom, c.clsid, &pFound), c.hr);
        EXPECT_EQ(pFound, c.pExpected);
        if (pFound) {
            EXPECT_EQ(RefCount(pFound), cRefExpected + 1) << "exactly one more reference";
            pFound->Release();
        }
    }
}

TEST_F(DSGraphTest, DisconnectRemoveFilterHandsBackThePeerOfTheWantedType) {
    struct Case {
        const char* pszName;
        const GUID* pMajor;
        bool bPreloaded;  // the out pin already holds a pin
        bool bHandedBack;
    } cases[] = {
        {"audio", &MEDIATYPE_Audio, false, true},
        {"video type wanted", &MEDIATYPE_Video, false, false},
        {"no major type", NULL, false, false},
        {"out pin taken", &MEDIATYPE_Audio, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        IGraphBuilder* pGraph = NULL;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&pGraph)),
                  S_OK);
        // The helpers build in m_pGraph, so each case swaps its own empty graph in and the
        // fixture's out. The named filter pointers then refer to this case's filters, while
        // m_filters keeps those of all the cases until TearDown.
        std::swap(pGraph, m_pGraph);
        BuildPlayback();
        AddRenderers();

        // The preloaded pin belongs to the other branch, so it cannot be mistaken for a pin that
        // the helper might hand back. Its AddRef balances the single Release below, which serves a
        // pin handed back and a preloaded one alike.
        IPin* pPeer = c.bPreloaded ? m_pVideoDec->Pin(1) : NULL;
        if (pPeer) pPeer->AddRef();
        IPin* pPreloaded = pPeer;
        EXPECT_EQ(DisconnectRemoveFilter(m_pGraph, m_pAudioDec, c.pMajor, &pPeer), S_OK);
        EXPECT_FALSE(InGraph(m_pAudioDec));
        EXPECT_FALSE(IsConnected(m_pAudioDec->Pin(0)));
        EXPECT_FALSE(IsConnected(m_pAudioDec->Pin(1)));
        EXPECT_FALSE(IsConnected(m_pDemux->Pin(1)));
        EXPECT_FALSE(IsConnected(m_pAudioSink->Pin(0)));
        // The video branch hangs on the same demux and must keep its connection.
        EXPECT_TRUE(IsConnected(m_pDemux->Pin(2)));
        // The first connection in pin order with the type is the input's: the demux's audio pin.
        EXPECT_EQ(pPeer, c.bHandedBack ? m_pDemux->Pin(1) : pPreloaded);
        if (pPeer) pPeer->Release();

        // The fixture's graph comes back before the case's graph is released, so TearDown releases
        // the right one.
        std::swap(pGraph, m_pGraph);
        pGraph->Release();
    }
    EXPECT_EQ(DisconnectRemoveFilter(NULL, m_pAudioDec, NULL, NULL), E_POINTER);
    EXPECT_EQ(DisconnectRemoveFilter(m_pGraph, NULL, NULL, NULL), E_POINTER);
}

TEST_F(DSGraphTest, RemoveDownstreamBranchKeepsOnlyWhatReachesTheStopFilter) {
    BuildPlayback();
    AddRenderers();
    // A filter without a connected output is removed.
    CGraphTestFilter* pLoose = Add(kMixed, {{PINDIR_INPUT, {}}, {PINDIR_OUTPUT, {}}}, u"Loose");
    // The result tells whether the branch reaches the stop filter: 0 for this loose filter, which
    // goes, and 1 for the demux below, which stays.
    EXPECT_EQ(RemoveDownstreamBranch(m_pGraph, pLoose, m_pAudioSink), 0);
    EXPECT_FALSE(InGraph(pLoose));

    // The demux reaches the stop filter through its audio pin: it stays, the
    // video branch goes.
    EXPECT_EQ(RemoveDownstreamBranch(m_pGraph, m_pDemux, m_pAudioSink), 1);
    for (IBaseFilter* pKept :
         {static_cast<IBaseFilter*>(m_pSource), static_cast<IBaseFilter*>(m_pDemux),
          static_cast<IBaseFilter*>(m_pAudioDec), static_cast<IBaseFilter*>(m_pAudioSink)})
        EXPECT_TRUE(InGraph(pKept));
    EXPECT_FALSE(InGraph(m_pVideoDec));
    EXPECT_FALSE(InGraph(m_pVideoSink));
    // The demux stays but its video output must be free again, while the audio path remains
    // connected from end to end.
    EXPECT_FALSE(IsConnected(m_pDemux->Pin(2)));
    EXPECT_TRUE(IsConnected(m_pDemux->Pin(1)));
    EXPECT_TRUE(IsConnected(m_pAudioDec->Pin(1)));

    EXPECT_EQ(RemoveDownstreamBranch(NULL, m_pDemux, NULL), E_POINTER);
    EXPECT_EQ(RemoveDownstreamBranch(m_pGraph, NULL, NULL), E_POINTER);
}

TEST_F(DSGraphTest, RemoveUnusedBranchesPrunesEverythingThatMissesTheGrabber) {
    BuildPlayback();
    // Only the video renderer is added here, since AddRenderers would also take the audio
    // decoder's output, which the grabber needs.
    m_pVideoSink = Add(kVideoSink, {{PINDIR_INPUT, {VideoType()}}}, u"Video Renderer", IID_IBasicVideo);
    Connect(m_pVideoDec->Pin(1), m_pVideoSink->Pin(0));

    HRESULT hr = S_OK;
    IBaseFilter* pGrabber = NULL;
    // The query gives the new filter its first counted reference. AddFilter then takes one for the
    // fixture, and the Release after it gives this one back.
    CGetFrameFilter::CreateInstance(NULL, &hr)->NonDelegatingQueryInterface(
        IID_IBaseFilter, reinterpret_cast<void**>(&pGrabber));
    ASSERT_EQ(hr, S_OK);
    AddFilter(pGrabber, u"GetFrame Filter");
    pGrabber->Release();  // the fixture holds it
    IBaseFilter* pRender = NULL;
    CGetFrameRender::CreateInstance(NULL, &hr)->NonDelegatingQueryInterface(
        IID_IBaseFilter, reinterpret_cast<void**>(&pRender));
    ASSERT_EQ(hr, S_OK);
    AddFilter(pRender, u"Null Renderer");
    pRender->Release();

    // GetDirectionPin returns counted pins; they are needed only for the two connections and are
    // released right after them.
    IPin *pGrabberIn = NULL, *pGrabberOut = NULL, *pRenderIn = NULL;
    ASSERT_EQ(GetDirectionPin(pGrabber, PINDIR_INPUT, &pGrabberIn), S_OK);
    ASSERT_EQ(GetDirectionPin(pGrabber, PINDIR_OUTPUT, &pGrabberOut), S_OK);
    ASSERT_EQ(GetDirectionPin(pRender, PINDIR_INPUT, &pRenderIn), S_OK);
    // The kept chain is source, demux, audio decoder, grabber, null renderer. The video decoder
    // and its renderer are the only branch off it.
    Connect(m_pAudioDec->Pin(1), pGrabberIn);
    Connect(pGrabberOut, pRenderIn);
    pGrabberIn->Release();
    pGrabberOut->Release();
    pRenderIn->Release();
    // A filter outside the grabber's upstream chain is not touched.
    CGraphTestFilter* pStray = Add(kMixed, {{PINDIR_OUTPUT, {}}}, u"Stray");

    // What lies upstream of the grabber stays, and so does the renderer behind it. The side branch
    // at the demux is removed and the demux's video pin is left unconnected.
    EXPECT_EQ(RemoveUnusedBranches(m_pGraph, pGrabber, NULL), 0);
    for (IBaseFilter* pKept :
         {static_cast<IBaseFilter*>(m_pSource), static_cast<IBaseFilter*>(m_pDemux),
          static_cast<IBaseFilter*>(m_pAudioDec), pGrabber, pRender, static_cast<IBaseFilter*>(pStray)})
        EXPECT_TRUE(InGraph(pKept));
    EXPECT_FALSE(InGraph(m_pVideoDec));
    EXPECT_FALSE(InGraph(m_pVideoSink));
    EXPECT_FALSE(IsConnected(m_pDemux->Pin(2)));

    EXPECT_EQ(RemoveUnusedBranches(NULL, pGrabber, NULL), E_POINTER);
    EXPECT_EQ(RemoveUnusedBranches(m_pGraph, NULL, NULL), E_POINTER);
}

TEST_F(DSGraphTest, DumpGraphFiltersListsTheFirst128FiltersToTheLog) {
    std::vector<std::string> names;
    // Two filters more than the listing holds, so the limit takes effect. The names are plain
    // ASCII, which can be widened character by character.
    for (int i = 0; i < 130; ++i) {
        std::string name = "F" + std::to_string(i);
        names.push_back(name);
        Add(kMixed, {}, std::u16string(name.begin(), name.end()).c_str());
    }
    std::vector<ULONG> refsBefore;
    for (IBaseFilter* p : m_filters) refsBefore.push_back(RefCount(p));

    EXPECT_EQ(DumpGraphFilters(m_pGraph), 0);
    std::vector<std::string> log = Log();
    // One heading and 128 filters. Which two are left out depends on the graph's order, so the
    // test does not name them.
    ASSERT_EQ(log.size(), 129u);
    EXPECT_EQ(log[0], "%%%% [Filters] -----------------------------------------------------");
    std::vector<std::string> listed;
    for (size_t i = 1; i < log.size(); ++i) {
        ASSERT_EQ(log[i].rfind("Filter:", 0), 0u) << log[i];
        // Seven is the length of the prefix: "Filter:F12" gives "F12".
        listed.push_back(log[i].substr(7));
    }
    // Each listed once, and all of them filters of this graph.
    std::vector<std::string> sorted = listed;
    // Sorting puts equal names side by side, where adjacent_find can see a filter that was listed
    // twice.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (const std::string& name : listed)
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
    // Covers all 130 filters, so a reference kept on one that was enumerated but not listed would
    // show as well.
    for (size_t i = 0; i < m_filters.size(); ++i)
        EXPECT_EQ(RefCount(m_filters[i]), refsBefore[i]) << "filter " << i;
}

TEST_F(DSGraphTest, DumpGraphFiltersOnSmallAndNullGraphs) {
    BuildPlayback();
    // The NULL graph goes first: the log is one file for the whole test, and it can be seen to be
    // empty only before the real listing is written.
    EXPECT_EQ(DumpGraphFilters(NULL), 0);
    EXPECT_TRUE(Log().empty()) << "a NULL graph lists nothing";
    EXPECT_EQ(DumpGraphFilters(m_pGraph), 0);
    std::vector<std::string> log = Log();
    // One heading and the four filters of BuildPlayback.
    ASSERT_EQ(log.size(), 5u);
    // Leaves out the heading and sorts the rest, as the order in which the graph lists its filters
    // is not part of the check.
    std::vector<std::string> listed(log.begin() + 1, log.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"Filter:Audio Decoder", "Filter:Demux", "Filter:Source",
                                                "Filter:Video Decoder"}));
}

}  // namespace
