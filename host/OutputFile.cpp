/*
 * Writes to a named file or to standard output and reports a failed write when the output is
 * closed. Standard output is flushed but left open, while a named file is closed.
 */
#include "OutputFile.h"

#include "Console.h"
#include "HostPlatform.h"

COutputFile::~COutputFile() { Close(); }

bool COutputFile::Open(LPCWSTR pszPath) {
    m_strName = ToUtf8(pszPath);
    m_bStandardOutput = m_strName == "-";
    m_pFile = m_bStandardOutput ? BinaryStandardOutput() : OpenOutputFile(pszPath);
    if (m_pFile == NULL) {
        fprintf(stderr, "pomrel: cannot write %s\n", m_strName.c_str());
        return false;
    }
    if (m_bStandardOutput) m_strName = "standard output";
    // A seek by zero moves nothing but fails on a pipe, so it tells whether the file can be
    // repositioned.
    m_bSeekable = !m_bStandardOutput && fseek(m_pFile, 0, SEEK_CUR) == 0;
    return true;
}

bool COutputFile::Close(bool bWritesOk) {
    // A repeated Close, such as the destructor's, ends here without a second message.
    if (m_pFile == NULL) return bWritesOk;
    // Read before fclose, after which the stream may no longer be used.
    bool bOk = bWritesOk && !ferror(m_pFile);
    if (m_bStandardOutput) {
        if (fflush(m_pFile) != 0) bOk = false;
    } else if (fclose(m_pFile) != 0) {
        bOk = false;
    }
    m_pFile = NULL;
    if (!bOk) fprintf(stderr, "pomrel: cannot write %s\n", m_strName.c_str());
    return bOk;
}

bool FlushStandardOutput() {
    if (fflush(stdout) == 0 && !ferror(stdout)) return true;
    fprintf(stderr, "pomrel: cannot write standard output\n");
    return false;
}
