/*
 * Passes module load and unload on to the factory templates, walking g_Templates in index order
 * both times.
 */
#include "DllEntry.h"

#include "FactoryTemplate.h"

HINSTANCE g_hInst = NULL;

namespace {

void RunInitRoutines(BOOL bLoading) {
    for (int i = 0; i < g_cTemplates; i++) {
        const CFactoryTemplate& entry = g_Templates[i];
        // The init routine is optional.
        if (entry.m_lpfnInit != NULL) entry.m_lpfnInit(bLoading, entry.m_ClsID);
    }
}

}  // namespace

BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID /*pv*/) {
    switch (ulReason) {
        case DLL_PROCESS_ATTACH:
            // Stored before the init routines run, so they can already read g_hInst.
            g_hInst = hInstance;
            DisableThreadLibraryCalls(static_cast<HMODULE>(hInstance));
            RunInitRoutines(TRUE);
            break;
        case DLL_PROCESS_DETACH:
            RunInitRoutines(FALSE);
            break;
        default:
            break;
    }
    return TRUE;
}
