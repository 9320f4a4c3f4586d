// Module loading over the dynamic loader. An HMODULE is a dlopen handle.
//
// Search order for a bare file name (LoadLibraryW, and LoadLibraryExW with
// LOAD_LIBRARY_SEARCH_* flags): the application directory (folder of the
// executable), the layer's system directory, then the dynamic loader's own
// search (LD_LIBRARY_PATH, the caller's run path, the system's libraries). The
// current directory is never searched, so a library planted there is not
// loaded. A name with a path separator is loaded from that path only.
//
// GetProcAddress by ordinal N looks up the symbol named in ordinal.h.
#include "LayerInternal.h"

#include <ordinal.h>

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

POMREL_LAYER_NAMESPACE_BEGIN

std::string ApplicationDirectory() {
    char szPath[PATH_MAX];
    ssize_t cb = readlink("/proc/self/exe", szPath, sizeof(szPath) - 1);
    if (cb <= 0) return std::string();
    std::string path(szPath, static_cast<size_t>(cb));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string SystemDirectory() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&GetSystemDirectoryW), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    char szReal[PATH_MAX];
    std::string path = realpath(info.dli_fname, szReal) ? szReal : info.dli_fname;
    size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/system32";
}

namespace {

constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;

// A bare name without an extension gets ".dll"; a trailing '.' means "no
// extension" and is dropped, as documented for LoadLibrary.
std::string WithDefaultExtension(std::string name) {
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    else if (name.find('.') == std::string::npos)
        name += ".dll";
    return name;
}

HMODULE OpenFrom(const std::string& dir, const std::string& name) {
    if (dir.empty()) return NULL;
    std::string path = dir + "/" + name;
    if (access(path.c_str(), F_OK) != 0) return NULL;
    return static_cast<HMODULE>(dlopen(path.c_str(), kOpenFlags));
}

HMODULE Load(LPCWSTR lpLibFileName, bool bApplicationDir, bool bSystemDir) {
    std::string name = PathFromWide(lpLibFileName);
    if (name.empty()) {
        SetLastError(lpLibFileName == nullptr ? ERROR_INVALID_PARAMETER : ERROR_MOD_NOT_FOUND);
        return NULL;
    }
    HMODULE hModule = NULL;
    if (name.find('/') != std::string::npos) {
        // A relative path is taken from the current directory now, so that the
        // module's file name stays right if the directory changes later.
        if (name[0] != '/') {
            char szCwd[PATH_MAX];
            if (getcwd(szCwd, sizeof(szCwd)) != nullptr) name = std::string(szCwd) + "/" + name;
        }
        hModule = static_cast<HMODULE>(dlopen(name.c_str(), kOpenFlags));
    } else {
        name = WithDefaultExtension(name);
        if (bApplicationDir) hModule = OpenFrom(ApplicationDirectory(), name);
        if (hModule == NULL && bSystemDir) hModule = OpenFrom(SystemDirectory(), name);
        // dlopen without a '/' never looks in the current directory (unless the
        // user put an empty entry into LD_LIBRARY_PATH).
        if (hModule == NULL) hModule = static_cast<HMODULE>(dlopen(name.c_str(), kOpenFlags));
    }
    if (hModule == NULL) SetLastError(ERROR_MOD_NOT_FOUND);
    return hModule;
}

link_map* MainProgram() {
    void* hSelf = dlopen(nullptr, RTLD_NOW);
    link_map* pMap = nullptr;
    if (hSelf != nullptr) {
        dlinfo(hSelf, RTLD_DI_LINKMAP, &pMap);
        dlclose(hSelf);
    }
    return pMap;
}

bool IsMainProgram(const link_map* pMap) { return pMap->l_name == nullptr || pMap->l_name[0] == 0; }

std::string ExecutablePath() {
    char szPath[PATH_MAX];
    ssize_t cb = readlink("/proc/self/exe", szPath, sizeof(szPath) - 1);
    return cb > 0 ? std::string(szPath, static_cast<size_t>(cb)) : std::string();
}

// Runs fn(first link map) while the loader's list cannot change: the loader
// holds its list lock around dl_iterate_phdr's callback, so another thread's
// FreeLibrary cannot unlink an object while the list is walked. fn must not
// load or free libraries.
template <class Fn>
void WithLoadedList(Fn fn) {
    link_map* pHead = MainProgram();  // the program's own map is never freed
    while (pHead != nullptr && pHead->l_prev != nullptr) pHead = pHead->l_prev;
    struct Call {
        Fn* pFn;
        link_map* pHead;
    } call{&fn, pHead};
    dl_iterate_phdr(
        [](dl_phdr_info*, size_t, void* pArg) -> int {
            Call* pCall = static_cast<Call*>(pArg);
            (*pCall->pFn)(pCall->pHead);
            return 1;  // once is enough
        },
        &call);
}

// Whether a handle names a loaded object, and its file name. glibc's dlopen
// handles are link_map pointers, so a handle is looked up in the loader's list
// before anything dereferences it.
bool DescribeModule(HMODULE hModule, std::string* pPath) {
    if (hModule == NULL) return false;
    bool bFound = false, bMain = false;
    WithLoadedList([&](link_map* pHead) {
        for (link_map* pMap = pHead; pMap != nullptr; pMap = pMap->l_next) {
            if (static_cast<void*>(pMap) != static_cast<void*>(hModule)) continue;
            bFound = true;
            bMain = IsMainProgram(pMap);
            if (pPath != nullptr && !bMain) *pPath = pMap->l_name;
            break;
        }
    });
    if (bFound && bMain && pPath != nullptr) *pPath = ExecutablePath();
    return bFound;
}

// Opens another reference to a loaded object; an empty name is the program.
HMODULE Reference(const std::string& loaderName, bool bPin) {
    int nFlags = RTLD_NOW | RTLD_NOLOAD | (bPin ? RTLD_NODELETE : 0);
    return static_cast<HMODULE>(dlopen(loaderName.empty() ? nullptr : loaderName.c_str(), nFlags));
}

bool SameFileName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char ca = a[i], cb = b[i];
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb) return false;
    }
    return true;
}

// A loaded module by name: a bare name matches the file name of a loaded
// object (ignoring ASCII case, as Windows does), a path matches the full path.
// Gives the loader's name of the object ("" for the program).
bool FindLoaded(const std::string& name, std::string* pLoaderName) {
    bool bBare = name.find('/') == std::string::npos;
    std::string wanted = bBare ? WithDefaultExtension(name) : name;
    std::string exe = ExecutablePath();
    bool bFound = false;
    WithLoadedList([&](link_map* pHead) {
        for (link_map* pMap = pHead; pMap != nullptr && !bFound; pMap = pMap->l_next) {
            std::string path = IsMainProgram(pMap) ? exe : std::string(pMap->l_name);
            size_t slash = path.rfind('/');
            bFound = bBare ? SameFileName(slash == std::string::npos ? path : path.substr(slash + 1), wanted)
                           : path == wanted;
            if (bFound) *pLoaderName = IsMainProgram(pMap) ? std::string() : path;
        }
    });
    return bFound;
}

}  // namespace

POMREL_LAYER_NAMESPACE_END

using namespace pomrel_win32;

extern "C" {

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) { return Load(lpLibFileName, true, true); }

HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
    const DWORD dwSearchFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    if (hFile != NULL || (dwFlags & ~dwSearchFlags) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    if (dwFlags == 0) return LoadLibraryW(lpLibFileName);
    // The loader resolves a library's own dependencies through its run path,
    // which stands in for DLL_LOAD_DIR; the layer has no user directories.
    bool bDefault = (dwFlags & LOAD_LIBRARY_SEARCH_DEFAULT_DIRS) != 0;
    return Load(lpLibFileName, bDefault || (dwFlags & LOAD_LIBRARY_SEARCH_APPLICATION_DIR),
                bDefault || (dwFlags & LOAD_LIBRARY_SEARCH_SYSTEM32));
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
    if (!DescribeModule(hLibModule, nullptr)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (dlclose(hLibModule) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    // dlsym(NULL) would search the whole process; a NULL module has no exports.
    if (!DescribeModule(hModule, nullptr)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::string symbol;
    if (IS_INTRESOURCE(lpProcName)) {
        WORD wOrdinal = LOWORD(lpProcName);
        if (wOrdinal == 0) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        symbol = POMREL_ORDINAL_PREFIX + std::to_string(wOrdinal);
    } else {
        symbol = lpProcName;
    }
    dlerror();
    void* pSymbol = dlsym(hModule, symbol.c_str());
    // dlsym also searches the module's dependencies; a module's exports are
    // only what it defines itself.
    Dl_info info;
    link_map* pOwner = nullptr;
    if (pSymbol == nullptr ||
        dladdr1(pSymbol, &info, reinterpret_cast<void**>(&pOwner), RTLD_DL_LINKMAP) == 0 ||
        static_cast<void*>(pOwner) != static_cast<void*>(hModule)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(pSymbol);
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    std::string path;
    if (hModule == NULL) {
        path = ExecutablePath();
    } else {
        if (!DescribeModule(hModule, &path)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
    }
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::u16string wide = WideFromUtf8(path);
    if (nSize == 0 || lpFilename == nullptr) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (wide.size() >= nSize) {
        // Documented: cut to nSize units including the terminator, return nSize.
        wide.copy(lpFilename, nSize - 1);
        lpFilename[nSize - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    wide.copy(lpFilename, wide.size());
    lpFilename[wide.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(wide.size());
}

BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
    const DWORD dwKnown = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
    bool bPin = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0;
    bool bUnchanged = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) != 0;
    if (phModule == nullptr || (dwFlags & ~dwKnown) != 0 || (bPin && bUnchanged)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phModule = NULL;
    bool bFound = false;
    std::string loaderName;  // "" is the program
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        Dl_info info;
        link_map* pOwner = nullptr;
        // The address keeps its object loaded while this runs (the caller's
        // promise, as on Windows), so its map may be read.
        if (dladdr1(lpModuleName, &info, reinterpret_cast<void**>(&pOwner), RTLD_DL_LINKMAP) != 0 && pOwner) {
            bFound = true;
            if (!IsMainProgram(pOwner)) loaderName = pOwner->l_name;
        }
    } else if (lpModuleName == nullptr) {
        bFound = true;
    } else {
        bFound = FindLoaded(PathFromWide(lpModuleName), &loaderName);
    }
    HMODULE hModule = bFound ? Reference(loaderName, bPin) : NULL;
    if (hModule == NULL) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // The handle stays valid while the object is loaded, which it is for as
    // long as anything else holds it (the address given lies inside it).
    if (bUnchanged) dlclose(hModule);
    *phModule = hModule;
    return TRUE;
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE) { return TRUE; }  // the layer sends no thread notifications

UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
    std::u16string wide = WideFromUtf8(SystemDirectory());
    if (wide.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    // Documented: too small a buffer gives the size needed, terminator included.
    if (lpBuffer == nullptr || wide.size() >= uSize) return static_cast<UINT>(wide.size() + 1);
    wide.copy(lpBuffer, wide.size());
    lpBuffer[wide.size()] = 0;
    return static_cast<UINT>(wide.size());
}

}  // extern "C"
