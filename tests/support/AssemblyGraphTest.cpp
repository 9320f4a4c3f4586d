/*
 * Builds and inspects DirectShow graphs for the tests: SetUp starts COM and makes a graph manager,
 * Add and Link put filters together, and the free functions read back what got connected. Pins
 * handed out carry a reference that the caller releases. TearDown lets go of the filters and the
 * graph before it compares the live object count.
 */
#include "AssemblyGraphTest.h"

#include "DSGraph.h"
#include "pomrel_layer.h"

IPin* NthOutputPin(IBaseFilter* pFilter, int n) {
    IEnumPins* pEnum = NULL;
    IPin* pPin = NULL;
    if (FAILED(pFilter->EnumPins(&pEnum))) return NULL;
    for (int i = 0; pEnum->Next(1, &pPin, NULL) == S_OK;) {
        PIN_DIRECTION dir = PINDIR_INPUT;
        // The counter moves only on output pins: with pins in, out, out and n = 1 the second
        // output breaks the loop, its reference still held.
        if (SUCCEEDED(pPin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT && i++ == n) break;
        pPin->Release();
        pPin = NULL;
    }
    pEnum->Release();
    return pPin;
}

IPin* FeedingPin(IBaseFilter* pFilter) {
    IPin* pIn = NULL;
    IPin* pPeer = NULL;
    if (FAILED(GetDirectionPin(pFilter, PINDIR_INPUT, &pIn))) return NULL;
    if (FAILED(pIn->ConnectedTo(&pPeer))) pPeer = NULL;
    pIn->Release();
    return pPeer;
}

GUID InputSubtype(IBaseFilter* pFilter) {
    GUID subtype = GUID_NULL;
    IPin* pIn = NULL;
    if (FAILED(GetDirectionPin(pFilter, PINDIR_INPUT, &pIn))) return subtype;
    AM_MEDIA_TYPE mt;
    if (SUCCEEDED(pIn->ConnectionMediaType(&mt))) {
        subtype = mt.subtype;
        // ConnectionMediaType hands over the format block and pUnk, so both are freed here once
        // the subtype is copied.
        if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
        if (mt.pUnk) mt.pUnk->Release();
    }
    pIn->Release();
    return subtype;
}

void CAssemblyGraphTest::SetUp() {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(NULL, COINIT_MULTITHREADED)));
    m_nLiveAtStart = PomrelLiveComObjects();
    m_messages.Start(m_pszMessages);
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, NULL, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                           reinterpret_cast<void**>(&m_pGraph))));
}

void CAssemblyGraphTest::TearDown() {
    for (IBaseFilter* p : m_filters) p->Release();
    // Emptied so that another SetUp and TearDown in the same test does not release these filters
    // twice.
    m_filters.clear();
    if (m_pGraph) m_pGraph->Release();
    m_pGraph = NULL;
    EXPECT_EQ(m_nLiveAtStart, PomrelLiveComObjects()) << "COM objects left alive";
    CoUninitialize();
}

IBaseFilter* CAssemblyGraphTest::Add(IBaseFilter* pFilter, const char16_t* name) {
    // Stored before AddFilter, so the reference is released even when adding fails.
    m_filters.push_back(pFilter);
    EXPECT_EQ(S_OK, m_pGraph->AddFilter(pFilter, name));
    return pFilter;
}

void CAssemblyGraphTest::Link(IBaseFilter* pUp, IBaseFilter* pDown, int nOut) {
    IPin* pOut = NthOutputPin(pUp, nOut);
    IPin* pIn = NULL;
    ASSERT_NE(nullptr, pOut);
    ASSERT_EQ(S_OK, GetDirectionPin(pDown, PINDIR_INPUT, &pIn));
    // Unlike Connect, ConnectDirect puts no other filter in between.
    EXPECT_EQ(S_OK, m_pGraph->ConnectDirect(pOut, pIn, NULL));
    pOut->Release();
    pIn->Release();
}

std::vector<std::u16string> CAssemblyGraphTest::FilterNames() {
    std::vector<std::u16string> names;
    IEnumFilters* pEnum = NULL;
    if (FAILED(m_pGraph->EnumFilters(&pEnum))) return names;
    for (IBaseFilter* p = NULL; pEnum->Next(1, &p, NULL) == S_OK; p->Release()) {
        FILTER_INFO fi;
        if (SUCCEEDED(p->QueryFilterInfo(&fi))) {
            names.push_back(fi.achName);
            if (fi.pGraph) fi.pGraph->Release();
        }
    }
    pEnum->Release();
    return names;
}
