// The layer's filter registry: a list of entries behind one lock.
#include <pomrel_filter_registry.h>

#include <objbase.h>
#include <uuids.h>

#include <algorithm>
#include <mutex>

namespace pomrel {
namespace {

// The order of entries matters: SnapshotFilters uses it to rank filters of equal merit.
struct Registry {
    std::mutex mutex;
    std::vector<FilterRegistration> entries;  // in registration order
};

// Function-local so that registrations made by other libraries' static
// constructors find it constructed.
Registry& TheRegistry() {
    static Registry* pRegistry = new Registry;  // never destroyed: late unregistrations stay safe
    return *pRegistry;
}

}  // namespace

// Registering a class again overwrites its entry in place, so each CLSID occurs once and keeps its
// original position.
HRESULT RegisterFilter(const FilterRegistration& entry) {
    if (IsEqualGUID(entry.clsid, GUID_NULL)) return E_INVALIDARG;
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (FilterRegistration& e : reg.entries) {
        if (IsEqualGUID(e.clsid, entry.clsid)) {
            e = entry;
            return S_OK;
        }
    }
    reg.entries.push_back(entry);
    return S_OK;
}

HRESULT UnregisterFilter(REFCLSID clsid) {
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = std::find_if(reg.entries.begin(), reg.entries.end(),
                           [&](const FilterRegistration& e) { return IsEqualGUID(e.clsid, clsid); });
    if (it == reg.entries.end()) return S_FALSE;
    reg.entries.erase(it);
    return S_OK;
}

// A null pEntry just asks whether the class is registered. The entry is copied under the lock, so
// it stays valid if the class is unregistered later.
bool FindRegisteredFilter(REFCLSID clsid, FilterRegistration* pEntry) {
    Registry& reg = TheRegistry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (const FilterRegistration& e : reg.entries) {
        if (IsEqualGUID(e.clsid, clsid)) {
            if (pEntry) *pEntry = e;
            return true;
        }
    }
    return false;
}

std::vector<FilterRegistration> SnapshotFilters() {
    std::vector<FilterRegistration> copy;
    {
        Registry& reg = TheRegistry();
        std::lock_guard<std::mutex> lock(reg.mutex);
        copy = reg.entries;
    }
    // Highest merit first. The stable sort keeps registration order among equals: A, B and C with
    // merits 2, 5 and 2 come out as B, A, C. It works on the copy, after the lock is released.
    std::stable_sort(copy.begin(), copy.end(), [](const FilterRegistration& a, const FilterRegistration& b) {
        return a.dwMerit > b.dwMerit;
    });
    return copy;
}

// The entry's own factory takes precedence over COM activation. The registry lock is not taken
// here, so a factory may itself use the registry without blocking on that non-recursive mutex.
HRESULT CreateRegisteredFilter(const FilterRegistration& entry, IBaseFilter** ppFilter) {
    if (!ppFilter) return E_POINTER;
    *ppFilter = nullptr;
    if (entry.factory) return entry.factory(ppFilter);
    return CoCreateInstance(entry.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                            reinterpret_cast<void**>(ppFilter));
}

}  // namespace pomrel
