// The module's calls into the media-description library quonda.dll, which it
// imports by ordinal. Windows binds them through quonda's import library;
// Linux looks the ordinals up in the library beside the module
// (QuondaLinkWin32.cpp, QuondaLinkPosix.cpp).
#pragma once

#include "quonda.h"

// The entries for the span of one call into the module. IsLinked() is false
// when the library or one of its entries is missing; the entries are then NULL.
class CQuondaLink {
  public:
    CQuondaLink();
    ~CQuondaLink();
    CQuondaLink(const CQuondaLink&) = delete;
    CQuondaLink& operator=(const CQuondaLink&) = delete;

    bool IsLinked() const { return m_bLinked; }

    PFN_QuondaCreateDescription pfnCreateDescription = NULL;  // ordinal 101
    PFN_QuondaAddProgram pfnAddProgram = NULL;                // ordinal 102
    PFN_QuondaAddStream pfnAddStream = NULL;                  // ordinal 103
    PFN_QuondaFreeDescription pfnFreeDescription = NULL;      // ordinal 106

  private:
    void* m_hLibrary = NULL;  // what the per-OS part keeps loaded, if anything
    bool m_bLinked = false;
};

// Linux only (Windows forwards ordinal 301 in pomrel.def): the library's
// ordinal 106, with the library kept loaded while the module is; without the
// library or the entry, a stand-in that gives -1.
PFN_QuondaFreeDescription QuondaFreeDescriptionEntry();
