// Filter list and connections: names, removal, enumeration, Disconnect and
// intelligent Connect over the registry.
#include "GraphFixture.h"

#include <algorithm>

namespace dshowtest {
namespace {

// The three types share a major type and differ in subtype, so the subtype alone decides whether
// two pins agree. X is used as a type between A and B, or as a dead end.
const RegMediaType kTypeA{MEDIATYPE_Video, SUBTYPE_TestA};
const RegMediaType kTypeB{MEDIATYPE_Video, SUBTYPE_TestB};
const RegMediaType kTypeX{MEDIATYPE_Video, SUBTYPE_TestX};

using BuildTest = GraphTest;

// Four filters of one class are added: by a free name, by a clashing name, and twice with no name.
// Each must end up findable by the name it was told it joined under.
TEST_F(BuildTest, AddFilterNamesAreUniqueAndTheGraphKeepsOneReference) {
    FilterDesc desc = RendererDesc(40, kTypeA);
    CTestFilter* pFirst = Add(desc, u"Renderer");
    EXPECT_EQ(u"Renderer", pFirst->JoinedName());
    EXPECT_TRUE(pFirst->InGraph());

    // A clashing name is altered and reported.
    CTestFilter* pSecond = new CTestFilter(desc);
    // Built by hand because Add checks just SUCCEEDED, and VFW_S_DUPLICATE_NAME is a success code
    // it would hide. Recording the pointer before the call lets TearDown release it whatever
    // AddFilter returns.
    m_filters.push_back(pSecond);
    EXPECT_EQ(VFW_S_DUPLICATE_NAME, m_pGraph->AddFilter(pSecond, u"Renderer"));
    EXPECT_NE(u"Renderer", pSecond->JoinedName());
    EXPECT_FALSE(pSecond->JoinedName().empty());

    // No name: one is made up, without the duplicate-name code.
    Register(Registration(desc, u"Registered Renderer", MERIT_NORMAL));
    // With no name given, the made-up name comes from the registry entry of the filter's class.
    // The fourth filter has the same class, so its name has to be varied to stay unique, still
    // with plain S_OK.
    CTestFilter* pThird = new CTestFilter(desc);
    m_filters.push_back(pThird);
    EXPECT_EQ(S_OK, m_pGraph->AddFilter(pThird, nullptr));
    EXPECT_EQ(u"Registered Renderer", pThird->JoinedName());
    CTestFilter* pFourth = new CTestFilter(desc);
    m_filters.push_back(pFourth);
    EXPECT_EQ(S_OK, m_pGraph->AddFilter(pFourth, nullptr));
    EXPECT_NE(pThird->JoinedName(), pFourth->JoinedName());

    for (CTestFilter* p : {pFirst, pSecond, pThird, pFourth}) {
        IBaseFilter* pFound = nullptr;
        // A successful find hands back a reference. It is released in the loop, otherwise the
        // exact counts checked further down would be one too high.
        ASSERT_EQ(S_OK, m_pGraph->FindFilterByName(p->JoinedName().c_str(), &pFound));
        EXPECT_EQ(static_cast<IBaseFilter*>(p), pFound);
        pFound->Release();
    }
    // Starts as a non-null junk value so that the check below proves the failed call cleared it.
    IBaseFilter* pNone = reinterpret_cast<IBaseFilter*>(1);
    EXPECT_EQ(VFW_E_NOT_FOUND, m_pGraph->FindFilterByName(u"nobody", &pNone));
    EXPECT_EQ(nullptr, pNone);

    // The graph holds exactly one reference per filter: ours plus its own.
    EXPECT_EQ(3u, pFirst->AddRef());
    // AddRef served as a probe: 3 is the test's reference, the graph's and the probe itself. It is
    // handed back at once to keep the count right for TearDown.
    pFirst->Release();
    // The filter holds none on the graph.
    EXPECT_EQ(2u, m_pGraph->AddRef());
    // Here 2 is the fixture's reference plus the probe. A filter holding the graph would make a
    // cycle of references and raise this number.
    m_pGraph->Release();
}

TEST_F(BuildTest, RemoveFilterDisconnectsBothEndsAndLeavesTheGraph) {
    CTestFilter* pUp = Add(TransformDesc(41, kTypeA, kTypeA), u"Up");
    CTestFilter* pDown = Add(RendererDesc(42, kTypeA), u"Down");
    ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(pUp->PinI(1), pDown->PinI(0), nullptr));

    // The pins are still connected at this point; RemoveFilter has to break the link at both ends
    // itself, on the filter that stays as well as on the one that goes.
    ASSERT_EQ(S_OK, m_pGraph->RemoveFilter(pDown));
    IPin* pPeer = nullptr;
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pUp->PinI(1)->ConnectedTo(&pPeer));
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pDown->PinI(0)->ConnectedTo(&pPeer));
    EXPECT_FALSE(pDown->InGraph());
    EXPECT_EQ(1u, FilterCount());
    // Removing the same filter twice is an error, not a silent success.
    EXPECT_EQ(VFW_E_NOT_FOUND, m_pGraph->RemoveFilter(pDown));
    // Only our reference is left.
    EXPECT_EQ(2u, pDown->AddRef());
    pDown->Release();
}

// An enumerator is tied to the filter list as it was when created or last reset. Any add or remove
// in between makes Next and Skip fail until Reset takes up the new list.
TEST_F(BuildTest, EnumFiltersGoesOutOfSyncAfterAChangeUntilReset) {
    CTestFilter* pA = Add(RendererDesc(43, kTypeA), u"A");
    CTestFilter* pB = Add(RendererDesc(44, kTypeA), u"B");
    IEnumFilters* pEnum = nullptr;
    ASSERT_EQ(S_OK, m_pGraph->EnumFilters(&pEnum));

    // Newest first.
    IBaseFilter* apFilters[3] = {};
    ULONG cFetched = 0;
    // Asking for 3 with 2 filters present gives S_FALSE and a count of 2, so a short read is told
    // apart from a full one and the caller must go by cFetched.
    EXPECT_EQ(S_FALSE, pEnum->Next(3, apFilters, &cFetched));
    ASSERT_EQ(2u, cFetched);
    EXPECT_EQ(static_cast<IBaseFilter*>(pB), apFilters[0]);
    EXPECT_EQ(static_cast<IBaseFilter*>(pA), apFilters[1]);
    // Each pointer from Next carries a reference that the caller owes back.
    apFilters[0]->Release();
    apFilters[1]->Release();

    // Rewound while still in step, so the failures below come from the added filter and not from
    // standing at the end of the list.
    pEnum->Reset();
    Add(RendererDesc(45, kTypeA), u"C");
    IBaseFilter* pFilter = nullptr;
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Next(1, &pFilter, nullptr));
    EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, pEnum->Skip(1));
    // A second change while already out of step. One Reset covers both: A is gone and C is new, so
    // B and C remain and the count is 2 again.
    ASSERT_EQ(S_OK, m_pGraph->RemoveFilter(pA));
    EXPECT_EQ(S_OK, pEnum->Reset());
    cFetched = 0;
    EXPECT_EQ(S_FALSE, pEnum->Next(3, apFilters, &cFetched));
    EXPECT_EQ(2u, cFetched);
    for (ULONG i = 0; i < cFetched; ++i) apFilters[i]->Release();
    pEnum->Release();
}

// Disconnect works on the one pin it is given. The peer goes on reporting the connection until it
// is disconnected too, so a caller breaking a link must call it for both pins.
TEST_F(BuildTest, DisconnectBreaksOnlyOneSide) {
    CTestFilter* pUp = Add(TransformDesc(46, kTypeA, kTypeA), u"Up");
    CTestFilter* pDown = Add(RendererDesc(47, kTypeA), u"Down");
    ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(pUp->PinI(1), pDown->PinI(0), nullptr));
    EXPECT_EQ(S_OK, m_pGraph->Disconnect(pUp->PinI(1)));
    // A pin that is already free answers S_FALSE, which is still a success code.
    EXPECT_EQ(S_FALSE, m_pGraph->Disconnect(pUp->PinI(1)));
    IPin* pPeer = nullptr;
    ASSERT_EQ(S_OK, pDown->PinI(0)->ConnectedTo(&pPeer));
    pPeer->Release();
    EXPECT_EQ(S_OK, m_pGraph->Disconnect(pDown->PinI(0)));
}

TEST_F(BuildTest, ReconnectRemakesTheConnectionWhileStopped) {
    CTestFilter* pUp = Add(TransformDesc(51, kTypeA, kTypeA), u"Up");
    CTestFilter* pDown = Add(RendererDesc(52, kTypeA), u"Down");
    IFilterGraph2* pGraph2 = nullptr;
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&pGraph2)));
    // Reconnecting needs an existing connection to remake.
    EXPECT_EQ(VFW_E_NOT_CONNECTED, pGraph2->ReconnectEx(pDown->PinI(0), nullptr));
    ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(pUp->PinI(1), pDown->PinI(0), nullptr));
    // Either end will do: the input pin is passed here and the output pin in the next call.
    EXPECT_EQ(S_OK, pGraph2->ReconnectEx(pDown->PinI(0), nullptr));
    EXPECT_EQ(S_OK, m_pGraph->Reconnect(pUp->PinI(1)));
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, pDown->PinI(0)->ConnectionMediaType(&mt));
    EXPECT_TRUE(IsEqualGUID(SUBTYPE_TestA, mt.subtype));

    IMediaControl* pControl = nullptr;
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&pControl)));
    // The result is not checked, since no source feeds this graph and the pause may stay
    // incomplete. Leaving the stopped state is enough for the two refusals below.
    pControl->Pause();
    EXPECT_EQ(VFW_E_NOT_STOPPED, pGraph2->ReconnectEx(pDown->PinI(0), nullptr));
    EXPECT_EQ(VFW_E_NOT_STOPPED, m_pGraph->RemoveFilter(pDown));
    EXPECT_EQ(S_OK, pControl->Stop());
    pControl->Release();
    // Interfaces queried from the graph count as references on it; one left over would make the
    // final Release in TearDown return more than 0.
    pGraph2->Release();
}

TEST_F(BuildTest, ConnectDirectChecksGraphDirectionAndCycles) {
    CTestFilter* pUp = Add(TransformDesc(48, kTypeA, kTypeA), u"Up");
    CTestFilter* pMid = Add(TransformDesc(49, kTypeA, kTypeA), u"Mid");
    CTestFilter* pOutside = new CTestFilter(RendererDesc(50, kTypeA));
    // Never added to the graph, but still recorded so that TearDown releases it.
    m_filters.push_back(pOutside);
    EXPECT_EQ(VFW_E_NOT_IN_GRAPH, m_pGraph->ConnectDirect(pUp->PinI(1), pOutside->PinI(0), nullptr));
    EXPECT_EQ(VFW_E_NOT_IN_GRAPH, m_pGraph->Connect(pUp->PinI(1), pOutside->PinI(0)));
    EXPECT_EQ(VFW_E_INVALID_DIRECTION, m_pGraph->ConnectDirect(pUp->PinI(0), pMid->PinI(0), nullptr));
    // Up to Mid is a legal link. It sets up the next call, where Mid's output into Up's input
    // would close a loop even though both pins are free and their types agree.
    ASSERT_EQ(S_OK, m_pGraph->ConnectDirect(pUp->PinI(1), pMid->PinI(0), nullptr));
    EXPECT_EQ(VFW_E_CIRCULAR_GRAPH, m_pGraph->ConnectDirect(pMid->PinI(1), pUp->PinI(0), nullptr));
}

// Connect from an A output into a B-only renderer through registry transforms.
struct ConnectCase {
    const char* name;
    struct Entry {
        int clsidNo;
        DWORD dwMerit;
        // The output comes before the input here, the reverse of TransformDesc. {76, MERIT_NORMAL,
        // kTypeX, kTypeA} therefore turns A into X.
        RegMediaType out;
        RegMediaType in;
    };
    std::vector<Entry> registry;
    std::vector<int> expectedInserted;  // class numbers, empty: Connect fails
};

// Found by googletest through the argument's namespace, so a failing case is reported by name
// instead of as raw bytes.
void PrintTo(const ConnectCase& c, std::ostream* os) { *os << c.name; }

class ConnectByMeritTest : public GraphTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectByMeritTest, PicksTheHighestMeritThatWorksAndUndoesFailures) {
    const ConnectCase& c = GetParam();
    for (const ConnectCase::Entry& e : c.registry)
        Register(Registration(TransformDesc(e.clsidNo, e.in, e.out), u"T", e.dwMerit));
    CTestFilter* pUp = Add(TransformDesc(60, kTypeA, kTypeA), u"Up");
    CTestFilter* pDown = Add(RendererDesc(61, kTypeB), u"Down");

    HRESULT hr = m_pGraph->Connect(pUp->PinI(1), pDown->PinI(0));
    std::vector<CLSID> clsids = FilterClsids();
    if (c.expectedInserted.empty()) {
        EXPECT_EQ(VFW_E_CANNOT_CONNECT, hr);
        EXPECT_EQ(2u, clsids.size());  // the graph is left as it was
        IPin* pPeer = nullptr;
        EXPECT_EQ(VFW_E_NOT_CONNECTED, pUp->PinI(1)->ConnectedTo(&pPeer));
        return;
    }
    EXPECT_EQ(S_OK, hr);
    // The exact count rules out leftovers from failed attempts; the loop then checks which classes
    // were added, without regard to their order.
    ASSERT_EQ(2u + c.expectedInserted.size(), clsids.size());
    for (int n : c.expectedInserted) {
        EXPECT_TRUE(std::any_of(clsids.begin(), clsids.end(),
                                [&](const CLSID& x) { return IsEqualGUID(x, TestClsid(n)); }))
            << "missing transform " << n;
    }
    IPin* pPeer = nullptr;
    ASSERT_EQ(S_OK, pDown->PinI(0)->ConnectedTo(&pPeer));
    pPeer->Release();
}

// In the dead-end case 74 is tried before 75 because of its merit, but it yields X, which nothing
// accepts. It has to be taken out again before 75 turns A into B, so the graph ends with three
// filters and not four.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectByMeritTest,
    ::testing::Values(
        ConnectCase{"HighestMeritWins",
                    {{70, MERIT_NORMAL, kTypeB, kTypeA}, {71, MERIT_PREFERRED, kTypeB, kTypeA}},
                    {71}},
        ConnectCase{"DoNotUseIsNeverPicked", {{72, MERIT_DO_NOT_USE, kTypeB, kTypeA}}, {}},
        ConnectCase{"BelowDoNotUseIsNeverPicked", {{73, MERIT_SW_COMPRESSOR, kTypeB, kTypeA}}, {}},
        ConnectCase{"ADeadEndIsRemovedAndTheNextTried",
                    {{74, MERIT_PREFERRED, kTypeX, kTypeA}, {75, MERIT_UNLIKELY, kTypeB, kTypeA}},
                    {75}},
        ConnectCase{"TwoStepChain",
                    {{76, MERIT_NORMAL, kTypeX, kTypeA}, {77, MERIT_NORMAL, kTypeB, kTypeX}},
                    {76, 77}},
        ConnectCase{"NothingFits", {{78, MERIT_NORMAL, kTypeX, kTypeA}}, {}}),
    [](const ::testing::TestParamInfo<ConnectCase>& info) { return std::string(info.param.name); });

// Nothing is registered by this test. Mid already sits unconnected in the graph and turns A into
// B, so Connect must route through it; a count of 3 shows that no filter was added.
TEST_F(BuildTest, ConnectUsesAFreeFilterAlreadyInTheGraph) {
    CTestFilter* pUp = Add(TransformDesc(62, kTypeA, kTypeA), u"Up");
    CTestFilter* pMid = Add(TransformDesc(63, kTypeA, kTypeB), u"Mid");
    CTestFilter* pDown = Add(RendererDesc(64, kTypeB), u"Down");
    EXPECT_EQ(S_OK, m_pGraph->Connect(pUp->PinI(1), pDown->PinI(0)));
    IPin* pPeer = nullptr;
    ASSERT_EQ(S_OK, pMid->PinI(0)->ConnectedTo(&pPeer));
    pPeer->Release();
    EXPECT_EQ(3u, FilterCount());
}

// The graph hands out both interfaces even when empty. The lack of a renderer shows up on the
// first call through them.
TEST_F(BuildTest, BasicAudioAndVideoWithoutARendererSayNoInterface) {
    IBasicAudio* pAudio = nullptr;
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&pAudio)));
    LONG lVolume = 0;
    EXPECT_EQ(E_NOINTERFACE, pAudio->get_Volume(&lVolume));
    pAudio->Release();
    IBasicVideo* pVideo = nullptr;
    ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&pVideo)));
    LONG w = 0, h = 0;
    EXPECT_EQ(E_NOINTERFACE, pVideo->GetVideoSize(&w, &h));
    pVideo->Release();
}

}  // namespace
}  // namespace dshowtest
