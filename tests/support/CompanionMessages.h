// The module's messages in a test: the log and trace companions write to the
// files that IVOLOG_FILE and ZEMBLO_FILE name, a fresh pair for every test
// (CTest runs the tests as parallel processes).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

inline std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class CCompanionMessages {
  public:
    // Points both companions at empty files for the running test, in the
    // folder pszFolder of the test data. Call before the first message.
    void Start(const char* pszFolder) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        const std::filesystem::path dir = std::filesystem::path(POMREL_TEST_DATA_DIR) / pszFolder;
        std::filesystem::create_directories(dir);
        m_logFile = dir / (name + ".log");
        m_traceFile = dir / (name + ".trace");
        Clear();
        setenv("IVOLOG_FILE", m_logFile.c_str(), 1);
        setenv("ZEMBLO_FILE", m_traceFile.c_str(), 1);
    }
    // Forgets what was written so far.
    void Clear() const {
        std::filesystem::remove(m_logFile);
        std::filesystem::remove(m_traceFile);
    }
    std::vector<std::string> Log() const { return ReadLines(m_logFile); }
    std::vector<std::string> Trace() const { return ReadLines(m_traceFile); }

  private:
    std::filesystem::path m_logFile, m_traceFile;
};
