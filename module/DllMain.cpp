// The module entry: hands the notifications to the kit's entry routine, which
// records the module handle, turns off the per-thread notifications and runs
// the factory templates' init routines (there are none). The diagnostic
// libraries load on first use.
#include "ModuleEntry.h"

#include "DllEntry.h"

#include <atomic>

namespace {

std::atomic<HMODULE> s_hModule{NULL};

}  // namespace

HMODULE GetPomrelModule() { return s_hModule.load(std::memory_order_acquire); }

EXTERN_C BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved) {
    switch (dwReason) {
        case DLL_PROCESS_ATTACH:
            s_hModule.store(hInstance, std::memory_order_release);
            break;
        case DLL_PROCESS_DETACH:
            s_hModule.store(NULL, std::memory_order_release);
            break;
        default:
            break;
    }
    return DllEntryPoint(hInstance, dwReason, pReserved);
}
