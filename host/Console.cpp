/*
 * Turns UTF-16 text into UTF-8 for the narrow streams and draws a one-line progress display on
 * stderr. Whether it shows is settled in the CProgress constructor, so HideProgress affects only
 * objects made after it. Update redraws over the same line, and the destructor erases it if
 * something was drawn.
 */
#include "Console.h"

#include "HostPlatform.h"

std::string ToUtf8(LPCWSTR pszText) {
    std::string strText;
    if (pszText == NULL) return strText;
    int cb = WideCharToMultiByte(CP_UTF8, 0, pszText, -1, NULL, 0, NULL, NULL);
    if (cb <= 1) return strText;
    strText.resize((size_t)cb);
    WideCharToMultiByte(CP_UTF8, 0, pszText, -1, &strText[0], cb, NULL, NULL);
    strText.resize((size_t)cb - 1);  // without the terminator
    return strText;
}

namespace {

bool s_bProgressHidden = false;  // set once while the command line is read

}  // namespace

void HideProgress() { s_bProgressHidden = true; }

CProgress::CProgress(const char* pszLabel)
    : m_pszLabel(pszLabel), m_bShown(!s_bProgressHidden && IsErrorStreamTerminal()) {}

CProgress::~CProgress() {
    if (m_bShown && m_nLastDone >= 0) {
        fputs("\r\033[K", stderr);  // erase the bar's line
        fflush(stderr);
    }
}

void CProgress::Update(double dFraction, long nDone) {
    if (!m_bShown) return;
    const int kCells = 30;
    int nCells = dFraction < 0 ? -1 : (int)(dFraction > 1.0 ? kCells : dFraction * kCells);
    // Skips redraws that would look the same: a fraction of 0.5 fills 15 of 30 cells, and nothing
    // more is written until 16 are reached. Without a fraction the cells stay -1 and the count
    // decides.
    if (nCells == m_nLastCells && (nCells >= 0 || nDone == m_nLastDone)) return;
    m_nLastCells = nCells;
    m_nLastDone = nDone;
    if (nCells < 0) {
        fprintf(stderr, "\r%s %ld", m_pszLabel, nDone);
    } else {
        std::string strBar((size_t)nCells, '#');
        strBar.resize(kCells, '.');
        fprintf(stderr, "\r%s [%s] %3d%%", m_pszLabel, strBar.c_str(), (int)(nCells * 100 / kCells));
    }
    fflush(stderr);
}
