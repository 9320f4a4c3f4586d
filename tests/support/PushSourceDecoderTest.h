// The fixture of the decoder tests over the configurable push source
// (TestPushSource.h): COM on the test's thread and every COM object released
// by the end, a folder of the test's own for the companions' files and the
// file the decoder opens (which the push source never reads), and the decoder
// destroyed at TearDown. TDecoder: CAudioFileDecoder or CVideoFileDecoder.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>
#include <objbase.h>

#include "pomrel.h"
#include "pomrel_layer.h"

template <class TDecoder>
class PushSourceDecoderTest : public ::testing::Test {
  protected:
    // pszFolder: below the test data folder, one test's folder in it each;
    // pszFile: the name of the file the decoder opens, whose extension picks
    // the push source.
    PushSourceDecoderTest(const char* pszFolder, const char* pszFile)
        : m_pszFolder(pszFolder), m_pszFile(pszFile) {}

    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(NULL, COINIT_MULTITHREADED)));
        m_nLiveAtStart = PomrelLiveComObjects();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::path(POMREL_TEST_DATA_DIR) / m_pszFolder / info->name();
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        setenv("IVOLOG_FILE", (m_dir / "log.txt").c_str(), 1);
        setenv("ZEMBLO_FILE", (m_dir / "trace.txt").c_str(), 1);
        m_file = m_dir / m_pszFile;
        std::ofstream(m_file) << "the push source reads nothing";
    }
    void TearDown() override {
        if (m_pDecoder) m_pDecoder->ScalarDeletingDestructor(POMREL_DELETE_FLAG_FREE);
        EXPECT_EQ(m_nLiveAtStart, PomrelLiveComObjects()) << "COM objects left alive";
        CoUninitialize();
    }
    TDecoder* Open() {
        m_pDecoder = new TDecoder();
        const std::u16string path = m_file.u16string();
        EXPECT_EQ(1, m_pDecoder->Open(reinterpret_cast<LPCWSTR>(path.c_str()), 0, 0));
        return m_pDecoder;
    }

    LONG m_nLiveAtStart = 0;
    std::filesystem::path m_dir, m_file;
    TDecoder* m_pDecoder = NULL;

  private:
    const char* m_pszFolder;
    const char* m_pszFile;
};
