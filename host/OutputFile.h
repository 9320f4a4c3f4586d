// Where a command writes what it makes: the file named by -o, or standard
// output when the name is "-", so that the result can be piped on.
#pragma once

#include <windows.h>

#include <stdio.h>

#include <string>

class COutputFile {
  public:
    COutputFile() = default;
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Opens pszPath for binary writing; "-" is standard output. On failure
    // writes "cannot write" to stderr and returns false.
    bool Open(LPCWSTR pszPath);
    FILE* Stream() const { return m_pFile; }
    // True when the stream can be positioned, so that a header written first
    // can be completed at the end (never for a pipe).
    bool IsSeekable() const { return m_bSeekable; }
    // Flushes and closes the stream (standard output is flushed only); says
    // "cannot write" on stderr and returns false when a write failed.
    bool Close(bool bWritesOk = true);

  private:
    FILE* m_pFile = NULL;
    bool m_bStandardOutput = false;
    bool m_bSeekable = false;
    std::string m_strName;  // for messages
};

// Flushes standard output for a command that prints its result there; says
// "cannot write standard output" on stderr and returns false when a write
// to it failed (a full disk, a closed pipe).
bool FlushStandardOutput();
