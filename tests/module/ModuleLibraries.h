// pomrel.so and quonda.dll loaded as a host loads them, entries by ordinal.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <string>

#include "pomrel.h"
#include "pomrel_layer.h"
#include "quonda.h"

// Loads pomrel.so by path and fetches its entries by ordinal, so that tests call it the way a host
// does. SetUp turns the path into UTF-16 with WideOf, loads the module and fills one typed pointer
// per ordinal through OrdinalEntry; test bodies call the module through those pointers. The
// live-object count taken before the load is the baseline TearDown compares with, so a test must
// release the decoders it created before it ends.
inline std::u16string WideOf(const std::string& str) {
    int cch = MultiByteToWideChar(CP_UTF8, 0, str.c_str(), -1, NULL, 0);
    std::u16string wstr((size_t)cch, u'\0');
    MultiByteToWideChar(CP_UTF8, 0, str.c_str(), -1, &wstr[0], cch);
    wstr.resize(wstr.size() - 1);
    return wstr;
}

template <class TFunction>
TFunction OrdinalEntry(HMODULE hModule, int nOrdinal) {
    // The step through void (*)() avoids the compiler's warning about casting between unlike
    // function types. An ordinal the module lacks comes out as a null pointer, so callers check
    // the result before the first call.
    return reinterpret_cast<TFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(hModule, MAKEINTRESOURCEA(nOrdinal))));
}

typedef void*(POMREL_CDECL* PFN_Create)(const PomrelWChar*, int32_t, int32_t, int32_t);
typedef void(POMREL_CDECL* PFN_Destroy)(void*);
typedef QuondaDescription*(POMREL_CDECL* PFN_GetDescription)(const PomrelWChar*, int32_t);
typedef int32_t(POMREL_CDECL* PFN_FreeDescription)(QuondaDescription*);

// COM on the test thread, the module loaded, the live-object count noted.
class ModuleFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(NULL, COINIT_MULTITHREADED)));
        m_nLiveAtStart = PomrelLiveComObjects();
        m_hModule = LoadLibraryW(WideOf(std::string(POMREL_BIN_DIR) + "/pomrel.so").c_str());
        ASSERT_NE(m_hModule, nullptr);
        pfnCreateVideo = OrdinalEntry<PFN_Create>(m_hModule, POMREL_ORD_CREATE_VIDEO_DECODER);
        pfnDestroyVideo = OrdinalEntry<PFN_Destroy>(m_hModule, POMREL_ORD_DESTROY_VIDEO_DECODER);
        pfnCreateAudio = OrdinalEntry<PFN_Create>(m_hModule, POMREL_ORD_CREATE_AUDIO_DECODER);
        pfnDestroyAudio = OrdinalEntry<PFN_Destroy>(m_hModule, POMREL_ORD_DESTROY_AUDIO_DECODER);
        pfnGetDescription = OrdinalEntry<PFN_GetDescription>(m_hModule, POMREL_ORD_GET_MEDIA_DESCRIPTION);
        pfnFreeDescription = OrdinalEntry<PFN_FreeDescription>(m_hModule, POMREL_ORD_FREE_MEDIA_DESCRIPTION);
        ASSERT_TRUE(pfnCreateVideo && pfnDestroyVideo && pfnCreateAudio && pfnDestroyAudio &&
                    pfnGetDescription && pfnFreeDescription);
    }
    void TearDown() override {
        EXPECT_EQ(PomrelLiveComObjects(), m_nLiveAtStart) << "COM objects left alive";
        // GoogleTest runs TearDown even when an assertion in SetUp failed, so the handle may still
        // be NULL here.
        if (m_hModule) FreeLibrary(m_hModule);
        CoUninitialize();
    }

    HMODULE m_hModule = NULL;
    LONG m_nLiveAtStart = 0;
    PFN_Create pfnCreateVideo = NULL;
    PFN_Destroy pfnDestroyVideo = NULL;
    PFN_Create pfnCreateAudio = NULL;
    PFN_Destroy pfnDestroyAudio = NULL;
    PFN_GetDescription pfnGetDescription = NULL;
    PFN_FreeDescription pfnFreeDescription = NULL;
};
