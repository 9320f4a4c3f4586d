// Apartments and the in-process class registry.
//
// There are no apartments to marshal between: every object is called directly
// on whichever thread holds a pointer. What is kept is the per-thread
// initialisation count with its documented results, and a process-wide table
// of class objects registered through CoRegisterClassObject.
#include <objbase.h>

#include <mutex>
#include <vector>

namespace {

// Per-thread COM state: how many CoInitialize(Ex) calls are outstanding and
// with which concurrency model the first one came.
struct ThreadCom {
    ULONG cInit = 0;
    DWORD dwModel = 0;
};
thread_local ThreadCom t_com;

struct ClassEntry {
    DWORD dwCookie;
    CLSID clsid;
    IUnknown* pUnk;  // one reference held until revoked
};

struct ClassTable {
    std::mutex mutex;
    std::vector<ClassEntry> entries;
    DWORD dwNextCookie = 1;
};

// Never destroyed: registrations revoked from static destructors stay safe.
ClassTable& Classes() {
    static ClassTable* pTable = new ClassTable;
    return *pTable;
}

// The registered class object for rclsid with one reference, or NULL.
IUnknown* FindClassObject(REFCLSID rclsid) {
    ClassTable& table = Classes();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (const ClassEntry& e : table.entries) {
        if (IsEqualGUID(e.clsid, rclsid)) {
            e.pUnk->AddRef();
            return e.pUnk;
        }
    }
    return NULL;
}

}  // namespace

extern "C" HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
    if (pvReserved != NULL) return E_INVALIDARG;
    const DWORD dwModel = dwCoInit & COINIT_APARTMENTTHREADED;
    if (t_com.cInit > 0) {
        if (t_com.dwModel != dwModel) return RPC_E_CHANGED_MODE;
        ++t_com.cInit;
        return S_FALSE;
    }
    t_com.cInit = 1;
    t_com.dwModel = dwModel;
    return S_OK;
}

extern "C" HRESULT WINAPI CoInitialize(LPVOID pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

extern "C" void WINAPI CoUninitialize(void) {
    // An unbalanced call is ignored, as on Windows.
    if (t_com.cInit > 0) --t_com.cInit;
}

extern "C" HRESULT WINAPI CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext,
                                                DWORD flags, LPDWORD lpdwRegister) {
    if (pUnk == NULL || lpdwRegister == NULL) return E_INVALIDARG;
    *lpdwRegister = 0;
    if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return E_INVALIDARG;
    // Single-use objects (which vanish after one CoCreateInstance) and suspended
    // registrations (which wait for CoResumeClassObjects) have no user here.
    if (flags != REGCLS_MULTIPLEUSE && flags != REGCLS_MULTI_SEPARATE) return E_INVALIDARG;
    ClassTable& table = Classes();
    std::lock_guard<std::mutex> lock(table.mutex);
    pUnk->AddRef();
    const DWORD dwCookie = table.dwNextCookie++;
    table.entries.push_back(ClassEntry{dwCookie, rclsid, pUnk});
    *lpdwRegister = dwCookie;
    return S_OK;
}

extern "C" HRESULT WINAPI CoRevokeClassObject(DWORD dwRegister) {
    IUnknown* pUnk = NULL;
    {
        ClassTable& table = Classes();
        std::lock_guard<std::mutex> lock(table.mutex);
        for (auto it = table.entries.begin(); it != table.entries.end(); ++it) {
            if (it->dwCookie == dwRegister) {
                pUnk = it->pUnk;
                table.entries.erase(it);
                break;
            }
        }
    }
    if (pUnk == NULL) return CO_E_OBJNOTREG;
    // Released outside the lock: the class object's destructor may call back in.
    pUnk->Release();
    return S_OK;
}

extern "C" HRESULT WINAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved,
                                           REFIID riid, LPVOID* ppv) {
    if (ppv == NULL) return E_POINTER;
    *ppv = NULL;
    if (pvReserved != NULL) return E_INVALIDARG;
    if (t_com.cInit == 0) return CO_E_NOTINITIALIZED;
    if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    IUnknown* pUnk = FindClassObject(rclsid);
    if (pUnk == NULL) return REGDB_E_CLASSNOTREG;
    const HRESULT hr = pUnk->QueryInterface(riid, ppv);
    pUnk->Release();
    return hr;
}

extern "C" HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext,
                                           REFIID riid, LPVOID* ppv) {
    if (ppv == NULL) return E_POINTER;
    *ppv = NULL;
    if (t_com.cInit == 0) return CO_E_NOTINITIALIZED;
    // An aggregated object can hand its outer object nothing but its inner
    // IUnknown; asking for anything else is refused before the class is asked.
    if (pUnkOuter != NULL && !IsEqualGUID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    IClassFactory* pFactory = NULL;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, NULL, IID_IClassFactory, (void**)&pFactory);
    if (FAILED(hr)) return hr;
    hr = pFactory->CreateInstance(pUnkOuter, riid, ppv);
    pFactory->Release();
    if (FAILED(hr)) *ppv = NULL;
    return hr;
}
