// Registers the graph manager's classes (CLSID_FilterGraph, CLSID_SystemClock)
// in the layer's COM class registry when the library is loaded.
//
// The class objects live as long as the process; they are not counted as live
// COM objects, which count what a piece of work leaves behind.
#include "FilterGraph.h"
#include "SystemClock.h"

#include <uuids.h>

namespace pomrel {
namespace {

typedef HRESULT (*PFN_CREATE)(IUnknown* pOuter, REFIID riid, void** ppv);

class CStaticClassFactory final : public IClassFactory {
  public:
    explicit CStaticClassFactory(PFN_CREATE pfnCreate) : m_pfnCreate(pfnCreate) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pOuter, REFIID riid, void** ppv) override {
        return m_pfnCreate(pOuter, riid, ppv);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  private:
    PFN_CREATE m_pfnCreate;
};

CStaticClassFactory g_filterGraphFactory(&CFilterGraph::CreateInstance);
CStaticClassFactory g_systemClockFactory(&CSystemClock::CreateInstance);

struct CRegistration {
    CRegistration() {
        DWORD dwCookie = 0;
        // A failure leaves the class unregistered; CoCreateInstance then says so.
        CoRegisterClassObject(CLSID_FilterGraph, &g_filterGraphFactory, CLSCTX_INPROC_SERVER,
                              REGCLS_MULTIPLEUSE, &dwCookie);
        CoRegisterClassObject(CLSID_SystemClock, &g_systemClockFactory, CLSCTX_INPROC_SERVER,
                              REGCLS_MULTIPLEUSE, &dwCookie);
    }
};

CRegistration g_registration;

}  // namespace
}  // namespace pomrel
