// Linux: ELF cannot import by number, and the module's own ordinal symbols
// share quonda's names (win32_ordinal_101 is a module export too), so the
// library beside the module is loaded and its ordinals looked up through the
// layer, for the span of one call; for ordinal 301's forward, for as long as
// the module is loaded.
#include <windows.h>

#include <string>

#include "QuondaLink.h"

namespace {

template <class TFunction>
bool Resolve(HMODULE hLibrary, int nOrdinal, TFunction* ppfn) {
    *ppfn = reinterpret_cast<TFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(hLibrary, MAKEINTRESOURCEA(nOrdinal))));
    return *ppfn != NULL;
}

// The module is found from this code's address, not from the module entry:
// ordinal 301 is bound by a constructor that may run before the entry's.
HMODULE LoadBesideModule() {
    HMODULE hModule = NULL;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&LoadBesideModule), &hModule))
        return NULL;
    WCHAR szPath[MAX_PATH + 16];
    DWORD cch = GetModuleFileNameW(hModule, szPath, MAX_PATH);
    if (cch == 0 || cch >= MAX_PATH) return NULL;  // a cut path names another file
    while (cch > 0 && szPath[cch - 1] != u'/') --cch;
    std::u16string strPath(szPath, cch);
    strPath += u"" QUONDA_LIBRARY_NAME;
    return LoadLibraryW(strPath.c_str());
}

int32_t QUONDA_CDECL NoFreeDescription(QuondaDescription*) { return -1; }

// The library that ordinal 301 forwards to, loaded once, freed with the module.
struct CKeptLibrary {
    HMODULE hLibrary = LoadBesideModule();
    ~CKeptLibrary() {
        if (hLibrary != NULL) FreeLibrary(hLibrary);
    }
};

}  // namespace

PFN_QuondaFreeDescription QuondaFreeDescriptionEntry() {
    static const CKeptLibrary kept;
    PFN_QuondaFreeDescription pfn = NULL;
    if (kept.hLibrary == NULL || !Resolve(kept.hLibrary, QUONDA_ORD_FREE_DESCRIPTION, &pfn))
        return &NoFreeDescription;
    return pfn;
}

CQuondaLink::CQuondaLink() {
    HMODULE hLibrary = LoadBesideModule();
    if (hLibrary == NULL) return;
    m_hLibrary = hLibrary;
    m_bLinked = Resolve(hLibrary, QUONDA_ORD_CREATE_DESCRIPTION, &pfnCreateDescription) &&
                Resolve(hLibrary, QUONDA_ORD_ADD_PROGRAM, &pfnAddProgram) &&
                Resolve(hLibrary, QUONDA_ORD_ADD_STREAM, &pfnAddStream) &&
                Resolve(hLibrary, QUONDA_ORD_FREE_DESCRIPTION, &pfnFreeDescription);
    if (!m_bLinked)
        pfnCreateDescription = NULL, pfnAddProgram = NULL, pfnAddStream = NULL, pfnFreeDescription = NULL;
}

CQuondaLink::~CQuondaLink() {
    // The records stay valid: they live on the process heap, not in the library.
    if (m_hLibrary != NULL) FreeLibrary(static_cast<HMODULE>(m_hLibrary));
}
