// Nested key/value output of the probe command: indented text for a person,
// or JSON for a program.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

class CReport {
  public:
    explicit CReport(bool bJson) : m_bJson(bJson) {}

    void BeginObject(const char* pszKey);  // pszKey NULL inside an array
    void EndObject();
    void BeginArray(const char* pszKey);
    void EndArray();
    void Text(const char* pszKey, const std::string& strValue);
    void Number(const char* pszKey, double dValue);
    void Integer(const char* pszKey, int64_t nValue);

    // The whole report, ending in a newline.
    std::string Finish();

  private:
    void Key(const char* pszKey);
    void Scalar(const char* pszKey, const std::string& strJson, const std::string& strText);

    bool m_bJson;
    std::string m_strOut;
    std::vector<bool> m_vFirst;  // per open level: nothing written in it yet
    std::vector<int> m_vIndex;   // per open array level: the next element's index (text form)
};

// A FOURCC as its four characters when they are printable, else as hex.
std::string FourCCText(uint32_t dwFourCC);
