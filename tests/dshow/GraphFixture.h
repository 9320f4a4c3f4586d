// A graph manager created through COM for each test, with the live-object
// checks every test ends with, and the media types the tests use.
#pragma once

#include "../support/DshowTestFilters.h"

#include <gtest/gtest.h>
#include <pomrel_layer.h>

#include <string>
#include <vector>

namespace dshowtest {

// Subtypes of the test streams (made-up GUIDs; no filter but ours takes them).
extern const GUID SUBTYPE_TestA;
extern const GUID SUBTYPE_TestB;
extern const GUID SUBTYPE_TestX;
extern const GUID SUBTYPE_TestAudio;
extern const GUID MEDIATYPE_TestData;

CLSID TestClsid(int n);

FilterDesc SourceDesc(const std::vector<RegMediaType>& outputs, int cSamples = 25);
FilterDesc TransformDesc(int clsidNo, const RegMediaType& in, const RegMediaType& out);
FilterDesc RendererDesc(int clsidNo, const RegMediaType& in, bool bUseClock = true);

class GraphTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A new test filter added to the graph (one reference kept by the test).
    CTestFilter* Add(const FilterDesc& desc, const char16_t* pName);
    // Registers an entry for this test; TearDown removes it again.
    void Register(const pomrel::FilterRegistration& entry);
    size_t FilterCount();
    std::vector<CLSID> FilterClsids();

    IGraphBuilder* m_pGraph = nullptr;
    std::vector<CTestFilter*> m_filters;
    std::vector<CLSID> m_registered;
    LONG m_cLiveBefore = 0;
};

}  // namespace dshowtest
