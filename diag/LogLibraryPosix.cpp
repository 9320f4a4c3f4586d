// Linux: beside the module, then the layer's search order, which never looks
// at the current directory (the application's folder, the layer's system
// folder, then the dynamic loader's own search, LD_LIBRARY_PATH included).
#include "LogLibrary.h"

#include "ModuleDirectory.h"

HMODULE LoadLogLibraryFile(LPCWSTR pszName) {
    WCHAR szFolder[MAX_PATH];
    if (GetModuleDirectory(szFolder, MAX_PATH) > 0)
        if (HMODULE hLibrary = LoadLibraryFromFolder(szFolder, pszName)) return hLibrary;
    return LoadLibraryExW(pszName, NULL, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}
