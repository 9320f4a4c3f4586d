// The fixture of the decoders' graph-assembly tests: COM, a fresh graph
// manager, the test's message files, the filters a test adds (released at the
// end) and the COM objects counted from start to end. A derived fixture makes
// its decoder after SetUp and destroys it before TearDown; a table test calls
// TearDown and SetUp between its cases.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <windows.h>
#include <objbase.h>
#include <strmif.h>

#include "CompanionMessages.h"

template <class T>
IBaseFilter* AsFilter(T* pObject) {
    IBaseFilter* p = NULL;
    pObject->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&p));
    return p;
}

// The n-th output pin of a filter in its enumeration, with one reference.
IPin* NthOutputPin(IBaseFilter* pFilter, int n);
// The pin connected to a filter's first input, with one reference; NULL when
// it is not connected.
IPin* FeedingPin(IBaseFilter* pFilter);
// The subtype on a filter's first input, GUID_NULL when it is not connected.
GUID InputSubtype(IBaseFilter* pFilter);

class CAssemblyGraphTest : public ::testing::Test {
  protected:
    // pszMessages: the folder of the test data for the message files.
    explicit CAssemblyGraphTest(const char* pszMessages) : m_pszMessages(pszMessages) {}
    void SetUp() override;
    void TearDown() override;

    // Adds a filter under a name; the fixture owns the reference.
    IBaseFilter* Add(IBaseFilter* pFilter, const char16_t* name);
    // Connects output pin nOut of pUp straight to the first input of pDown.
    void Link(IBaseFilter* pUp, IBaseFilter* pDown, int nOut = 0);
    // Names of the filters in the graph, in enumeration order.
    std::vector<std::u16string> FilterNames();
    std::vector<std::string> Log() const { return m_messages.Log(); }
    std::vector<std::string> Trace() const { return m_messages.Trace(); }

    IGraphBuilder* m_pGraph = NULL;
    CCompanionMessages m_messages;

  private:
    const char* m_pszMessages;
    LONG m_nLiveAtStart = 0;
    std::vector<IBaseFilter*> m_filters;
};
