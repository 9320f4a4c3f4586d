// The fixture of the tests that play a test file through the system filters in
// a graph that the graph manager renders: the graph without a clock (as fast as
// it goes), its control, event and seeking interfaces, a callback on one of its
// renderers, and the COM objects counted from SetUp to TearDown.
#pragma once

#include "TestMedia.h"

#include <FilterInterfaces.h>
#include <pomrel_layer.h>

#include <dshow.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace filters_test {

// The first pin of pFilter in direction dir (one reference), or NULL.
inline IPin* PinOf(IBaseFilter* pFilter, PIN_DIRECTION dir) {
    IEnumPins* pEnum = nullptr;
    IPin* pFound = nullptr;
    if (FAILED(pFilter->EnumPins(&pEnum))) return nullptr;
    IPin* pPin = nullptr;
    while (!pFound && pEnum->Next(1, &pPin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pPin->QueryDirection(&d)) && d == dir)
            pFound = pPin;
        else
            pPin->Release();
    }
    pEnum->Release();
    return pFound;
}

}  // namespace filters_test

template <class TestBase = ::testing::Test>
class CRenderedGraphTest : public TestBase {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        m_lLiveBefore = PomrelLiveComObjects();
    }
    void TearDown() override {
        if (m_pControl) m_pControl->Stop();
        for (IUnknown* p : {static_cast<IUnknown*>(m_pSeeking), static_cast<IUnknown*>(m_pEvent),
                            static_cast<IUnknown*>(m_pControl), static_cast<IUnknown*>(m_pGraph)}) {
            if (p) p->Release();
        }
        EXPECT_EQ(m_lLiveBefore, PomrelLiveComObjects()) << "COM objects (samples, pins, filters) left alive";
        CoUninitialize();
    }

    // Renders the test file name (ASCII) and takes the graph's interfaces.
    void RenderMedia(const std::string& name) {
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         reinterpret_cast<void**>(&m_pGraph)));
        const std::string path = filters_test::MediaPath(name);
        const std::u16string wide(path.begin(), path.end());
        ASSERT_TRUE(SUCCEEDED(m_pGraph->RenderFile(wide.c_str(), nullptr)));
        ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pControl)));
        ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pEvent)));
        ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pSeeking)));
        IMediaFilter* pMediaFilter = nullptr;
        ASSERT_EQ(S_OK, m_pGraph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&pMediaFilter)));
        EXPECT_EQ(S_OK, pMediaFilter->SetSyncSource(nullptr));
        pMediaFilter->Release();
    }

    // Sets the callback of the renderer that answers riidKind (IID_IBasicVideo,
    // IID_IBasicAudio); false when there is none.
    bool HookRenderer(REFIID riidKind, RenderedDataCallback pfn, void* pContext) {
        IEnumFilters* pEnum = nullptr;
        if (FAILED(m_pGraph->EnumFilters(&pEnum))) return false;
        bool bHooked = false;
        IBaseFilter* pFilter = nullptr;
        while (!bHooked && pEnum->Next(1, &pFilter, nullptr) == S_OK) {
            IUnknown* pKind = nullptr;
            IRenderedData* pData = nullptr;
            if (SUCCEEDED(pFilter->QueryInterface(riidKind, reinterpret_cast<void**>(&pKind))) &&
                SUCCEEDED(pFilter->QueryInterface(IID_IRenderedData, reinterpret_cast<void**>(&pData)))) {
                pData->SetCallback(pfn, pContext);
                bHooked = true;
            }
            if (pData) pData->Release();
            if (pKind) pKind->Release();
            pFilter->Release();
        }
        pEnum->Release();
        return bHooked;
    }

    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEvent* m_pEvent = nullptr;
    IMediaSeeking* m_pSeeking = nullptr;

  private:
    LONG m_lLiveBefore = 0;
};
