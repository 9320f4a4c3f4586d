// UTF-16 text for the host's narrow output streams.
#pragma once

#include <windows.h>

#include <stdio.h>

#include <string>

// pszText as UTF-8; empty for NULL.
std::string ToUtf8(LPCWSTR pszText);

// A progress bar on standard error, drawn only when it is a terminal (and
// HideProgress was not called) and erased when the object goes.
void HideProgress();

class CProgress {
  public:
    explicit CProgress(const char* pszLabel);
    ~CProgress();
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;

    // dFraction in [0, 1]; a negative value shows only a count of nDone.
    void Update(double dFraction, long nDone);

  private:
    const char* m_pszLabel;
    bool m_bShown;
    int m_nLastCells = -1;
    long m_nLastDone = -1;
};
