// Linux has no DLL entry: the module's constructor and destructor stand in for
// the loader's process-attach and process-detach notifications.
#include "ModuleEntry.h"

namespace {

HMODULE ThisModule() {
    HMODULE hModule = NULL;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&DllMain), &hModule);
    return hModule;  // NULL if the layer cannot tell; DllMain records what it gets
}

__attribute__((constructor)) void AttachModule() { DllMain(ThisModule(), DLL_PROCESS_ATTACH, NULL); }

__attribute__((destructor)) void DetachModule() { DllMain(GetPomrelModule(), DLL_PROCESS_DETACH, NULL); }

}  // namespace
