// ordtest.dll: exports one function by name and one by ordinal 7 only, and
// records the handle that the layer reports for it while it is being loaded.
#include <windows.h>
#include <ordinal.h>

namespace {
HMODULE g_hSelfAtLoad = NULL;

__attribute__((constructor)) void RecordSelf() {
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&RecordSelf), &g_hSelfAtLoad);
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int OrdTestByName(void) { return 42; }

__attribute__((visibility("default"))) HMODULE OrdTestSelfAtLoad(void) { return g_hSelfAtLoad; }

// Hidden under its own name; visible only as the ordinal symbol.
int OrdTestSeven(void) { return 7; }

}  // extern "C"

POMREL_EXPORT_ORDINAL(7, OrdTestSeven);
