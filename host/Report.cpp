/*
 * Builds a nested report as one string, in JSON or indented text. Scalars, arrays and objects
 * below the root pass through Key, which writes the separator, the indentation and the name; the
 * size of m_vFirst is the current depth. Each Begin call pushes a level that its End call pops, so
 * they must be paired, and the root object must come first.
 */
#include "Report.h"

#include <math.h>
#include <stdio.h>

namespace {

std::string JsonString(const std::string& str) {
    std::string strOut = "\"";
    for (unsigned char ch : str) {
        if (ch == '"' || ch == '\\') {
            strOut += '\\';
            strOut += (char)ch;
        } else if (ch < 0x20) {
            char sz[8];
            snprintf(sz, sizeof(sz), "\\u%04x", ch);
            strOut += sz;
        } else {
            strOut += (char)ch;
        }
    }
    return strOut + "\"";
}

}  // namespace

// The lowest byte is the first character: 0x34363248 gives "H264". Zero gives "0x00000000".
std::string FourCCText(uint32_t dwFourCC) {
    char sz[16];
    bool bPrintable = dwFourCC != 0;
    for (int i = 0; i < 4; ++i) {
        unsigned ch = (dwFourCC >> (8 * i)) & 0xFF;
        if (ch < 0x20 || ch > 0x7E) bPrintable = false;
        sz[i] = (char)ch;
    }
    sz[4] = 0;
    if (!bPrintable) snprintf(sz, sizeof(sz), "0x%08X", dwFourCC);
    return sz;
}

// In JSON the comma goes before each member but the first of its level, so none trails. In text
// the root has no line of its own, so its members (depth 1) are indented by 0 and the next level
// by 2.
void CReport::Key(const char* pszKey) {
    if (m_bJson) {
        if (!m_vFirst.empty()) {
            if (!m_vFirst.back()) m_strOut += ",";
            m_vFirst.back() = false;
            m_strOut += "\n" + std::string(m_vFirst.size() * 2, ' ');
        }
        if (pszKey != NULL) m_strOut += JsonString(pszKey) + ": ";
        return;
    }
    m_strOut += std::string(m_vFirst.size() * 2 - (m_vFirst.empty() ? 0 : 2), ' ');
    if (pszKey != NULL) {
        m_strOut += pszKey;
    } else if (!m_vIndex.empty()) {
        m_strOut += "[" + std::to_string(m_vIndex.back()++) + "]";
    }
}

void CReport::BeginObject(const char* pszKey) {
    if (m_bJson) {
        if (m_strOut.empty() && m_vFirst.empty()) {
            m_strOut += "{";
        } else {
            Key(pszKey);
            m_strOut += "{";
        }
    } else if (!(m_strOut.empty() && m_vFirst.empty())) {
        Key(pszKey);
        m_strOut += ":\n";
    }
    m_vFirst.push_back(true);
}

void CReport::EndObject() {
    // Popped first, so that the closing brace lines up with the line that opened the object.
    m_vFirst.pop_back();
    if (m_bJson) m_strOut += "\n" + std::string(m_vFirst.size() * 2, ' ') + "}";
}

void CReport::BeginArray(const char* pszKey) {
    Key(pszKey);
    m_strOut += m_bJson ? "[" : ":\n";
    m_vFirst.push_back(true);
    m_vIndex.push_back(0);
}

void CReport::EndArray() {
    m_vFirst.pop_back();
    m_vIndex.pop_back();
    if (m_bJson) m_strOut += "\n" + std::string(m_vFirst.size() * 2, ' ') + "]";
}

void CReport::Scalar(const char* pszKey, const std::string& strJson, const std::string& strText) {
    Key(pszKey);
    m_strOut += m_bJson ? strJson : ": " + strText + "\n";
}

void CReport::Text(const char* pszKey, const std::string& strValue) {
    Scalar(pszKey, JsonString(strValue), strValue);
}

void CReport::Number(const char* pszKey, double dValue) {
    char sz[64];
    if (isfinite(dValue))
        snprintf(sz, sizeof(sz), "%.17g", dValue);
    else
        snprintf(sz, sizeof(sz), "null");  // JSON has no NaN or infinity
    char szText[64];
    snprintf(szText, sizeof(szText), "%.6g", dValue);
    Scalar(pszKey, sz, szText);
}

void CReport::Integer(const char* pszKey, int64_t nValue) {
    std::string str = std::to_string(nValue);
    Scalar(pszKey, str, str);
}

std::string CReport::Finish() {
    if (m_bJson) return m_strOut + "\n";
    return m_strOut;
}
