/*
 * Supplies the filter descriptions and the per-test life cycle that the graph tests share. SetUp
 * notes the number of live COM objects and then creates the graph; Add and Register record what a
 * test puts into it. TearDown undoes these in turn and compares the counts, so a reference leaked
 * by the graph or by the test itself fails that test. Tests therefore have to release the
 * interfaces they obtain before they end.
 */
#include "GraphFixture.h"

namespace dshowtest {

const GUID SUBTYPE_TestA = {0x7e57a001, 0x1111, 0x4a4a, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
const GUID SUBTYPE_TestB = {0x7e57a002, 0x1111, 0x4a4a, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};
const GUID SUBTYPE_TestX = {0x7e57a003, 0x1111, 0x4a4a, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}};
const GUID SUBTYPE_TestAudio = {0x7e57a004, 0x1111, 0x4a4a, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}};
const GUID MEDIATYPE_TestData = {
    0x7e57a005, 0x1111, 0x4a4a, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}};

// The number goes into Data1, so different numbers give different classes: 70 becomes 0x7e57c046.
// Tests that log Data1 alone can still tell filters apart.
CLSID TestClsid(int n) {
    return CLSID{0x7e57c000u + static_cast<DWORD>(n), 0x2222, 0x4b4b, {0x90, 0, 0, 0, 0, 0, 0, 0}};
}

FilterDesc SourceDesc(const std::vector<RegMediaType>& outputs, int cSamples) {
    FilterDesc s;
    s.kind = Kind::Source;
    s.clsid = TestClsid(1);
    s.cSamples = cSamples;
    // Numbers the pins in the order of the types, from Out0. The name has a single character for
    // the number, which gives digits up to Out9.
    int n = 0;
    for (const RegMediaType& t : outputs)
        s.pins.push_back(
            PinDesc{u"Out" + std::u16string(1, static_cast<char16_t>(u'0' + n++)), PINDIR_OUTPUT, {t}});
    return s;
}

// Pin 0 is the input and pin 1 the output; tests rely on this when they call PinI.
FilterDesc TransformDesc(int clsidNo, const RegMediaType& in, const RegMediaType& out) {
    FilterDesc s;
    s.kind = Kind::Transform;
    s.clsid = TestClsid(clsidNo);
    s.pins = {PinDesc{u"In", PINDIR_INPUT, {in}}, PinDesc{u"Out", PINDIR_OUTPUT, {out}}};
    return s;
}

FilterDesc RendererDesc(int clsidNo, const RegMediaType& in, bool bUseClock) {
    FilterDesc s;
    s.kind = Kind::Renderer;
    s.clsid = TestClsid(clsidNo);
    s.bUseClock = bUseClock;
    s.pins = {PinDesc{u"In", PINDIR_INPUT, {in}}};
    return s;
}

void GraphTest::SetUp() {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // Taken before the graph is created, so the graph itself has to be gone for the counts to
    // match in TearDown.
    m_cLiveBefore = PomrelLiveComObjects();
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&m_pGraph)));
}

void GraphTest::TearDown() {
    // The graph goes first, which drops its references on the filters; the test's own follow. The
    // null check covers a SetUp that failed, since TearDown runs even then.
    if (m_pGraph) EXPECT_EQ(0u, m_pGraph->Release());
    m_pGraph = nullptr;
    for (CTestFilter* p : m_filters) p->Release();
    m_filters.clear();
    // Entries left behind would be candidates for Connect in later tests.
    for (const CLSID& c : m_registered) pomrel::UnregisterFilter(c);
    // Nothing the graph made or took outlives it.
    EXPECT_EQ(m_cLiveBefore, PomrelLiveComObjects());
    EXPECT_EQ(0, LiveTestFilters());
    CoUninitialize();
}

CTestFilter* GraphTest::Add(const FilterDesc& desc, const char16_t* pName) {
    CTestFilter* p = new CTestFilter(desc);
    // Recorded before AddFilter so that it is released even if that fails. The returned pointer
    // stays valid until TearDown without another AddRef.
    m_filters.push_back(p);
    HRESULT hr = m_pGraph->AddFilter(p, pName);
    EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    return p;
}

void GraphTest::Register(const pomrel::FilterRegistration& entry) {
    ASSERT_EQ(S_OK, pomrel::RegisterFilter(entry));
    // Reached only if registration succeeded, because ASSERT_EQ returns from this function.
    m_registered.push_back(entry.clsid);
}

size_t GraphTest::FilterCount() { return FilterClsids().size(); }

std::vector<CLSID> GraphTest::FilterClsids() {
    std::vector<CLSID> result;
    IEnumFilters* pEnum = nullptr;
    if (FAILED(m_pGraph->EnumFilters(&pEnum))) return result;
    IBaseFilter* pFilter = nullptr;
    // Anything but S_OK ends the loop, an out-of-sync error included. The result follows the
    // enumerator's order.
    while (pEnum->Next(1, &pFilter, nullptr) == S_OK) {
        CLSID c;
        pFilter->GetClassID(&c);
        result.push_back(c);
        pFilter->Release();
    }
    pEnum->Release();
    return result;
}

}  // namespace dshowtest
