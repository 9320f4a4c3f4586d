// The module entry. It only records the module handle and turns off the
// per-thread notifications; the diagnostic libraries load on first use.
#include "ModuleEntry.h"

#include <atomic>

namespace {

std::atomic<HMODULE> s_hModule{NULL};

}  // namespace

HMODULE GetPomrelModule() { return s_hModule.load(std::memory_order_acquire); }

EXTERN_C BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved) {
    (void)pReserved;
    switch (dwReason) {
        case DLL_PROCESS_ATTACH:
            s_hModule.store(hInstance, std::memory_order_release);
            DisableThreadLibraryCalls(hInstance);  // failure only costs the unused notifications
            break;
        case DLL_PROCESS_DETACH:
            s_hModule.store(NULL, std::memory_order_release);
            break;
        default:
            break;
    }
    return TRUE;
}
