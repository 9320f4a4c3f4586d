// The handle table, CloseHandle and the wait functions.
#include "KernelObject.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

POMREL_LAYER_NAMESPACE_BEGIN

namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t nNextKey = 1;
};

// Leaked on purpose: threads may still close handles while statics are destroyed.
HandleTable& Table() {
    static HandleTable* s_pTable = new HandleTable;
    return *s_pTable;
}

}  // namespace

std::mutex& WaitLock() {
    static std::mutex* s_pLock = new std::mutex;
    return *s_pLock;
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> pObject) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    // Multiples of 4, as on Windows: never NULL, never INVALID_HANDLE_VALUE.
    uintptr_t key = table.nNextKey++ * 4;
    table.objects.emplace(key, std::move(pObject));
    return reinterpret_cast<HANDLE>(key);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE hObject) {
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(hObject));
    if (it == table.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

bool RemoveHandle(HANDLE hObject) {
    std::shared_ptr<KernelObject> pObject;  // released outside the table lock
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(hObject));
    if (it == table.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    pObject = std::move(it->second);
    table.objects.erase(it);
    return true;
}

namespace {

void Unregister(const std::vector<std::shared_ptr<KernelObject>>& objects, Waiter* pWaiter) {
    for (const auto& pObject : objects) {
        auto& waiters = pObject->m_waiters;
        waiters.erase(std::remove(waiters.begin(), waiters.end(), pWaiter), waiters.end());
    }
}

}  // namespace

void KernelObject::WakeWaiters() {
    // Completing a wait unregisters it, which edits m_waiters: walk a copy.
    std::vector<Waiter*> waiters = m_waiters;
    for (Waiter* pWaiter : waiters) {
        if (pWaiter->bDone || !TryAcquire(*pWaiter->pObjects, pWaiter->bWaitAll, &pWaiter->dwResult)) continue;
        pWaiter->bDone = true;
        Unregister(*pWaiter->pObjects, pWaiter);
        pWaiter->cv.notify_one();
        if (!IsSignalled()) break;  // an auto-reset event was taken
    }
}

bool TryAcquire(const std::vector<std::shared_ptr<KernelObject>>& objects, bool bWaitAll, DWORD* pdwResult) {
    if (bWaitAll) {
        for (const auto& pObject : objects)
            if (!pObject->IsSignalled()) return false;
        for (const auto& pObject : objects) pObject->Acquire();
        *pdwResult = WAIT_OBJECT_0;
        return true;
    }
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->IsSignalled()) {
            objects[i]->Acquire();
            *pdwResult = WAIT_OBJECT_0 + static_cast<DWORD>(i);
            return true;
        }
    }
    return false;
}

namespace {

DWORD Wait(const std::vector<std::shared_ptr<KernelObject>>& objects, bool bWaitAll, DWORD dwMilliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(dwMilliseconds);
    Waiter waiter;
    waiter.pObjects = &objects;
    waiter.bWaitAll = bWaitAll;
    bool bRegistered = false;
    DWORD dwResult = WAIT_TIMEOUT;
    std::unique_lock<std::mutex> lock(WaitLock());
    for (;;) {
        if (waiter.bDone) {  // satisfied by the thread that signalled
            dwResult = waiter.dwResult;
            break;
        }
        if (TryAcquire(objects, bWaitAll, &dwResult)) break;
        if (dwMilliseconds != INFINITE && Clock::now() >= deadline) {
            dwResult = WAIT_TIMEOUT;
            break;
        }
        if (!bRegistered) {
            for (const auto& pObject : objects) pObject->m_waiters.push_back(&waiter);
            bRegistered = true;
        }
        if (dwMilliseconds == INFINITE)
            waiter.cv.wait(lock);
        else
            waiter.cv.wait_until(lock, deadline);
    }
    if (bRegistered) Unregister(objects, &waiter);
    return dwResult;
}

}  // namespace

POMREL_LAYER_NAMESPACE_END

using namespace pomrel_win32;

extern "C" {

BOOL WINAPI CloseHandle(HANDLE hObject) { return RemoveHandle(hObject) ? TRUE : FALSE; }

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<KernelObject>> objects;
    objects.reserve(nCount);
    for (DWORD i = 0; i < nCount; ++i) {
        std::shared_ptr<KernelObject> pObject = LookupHandle(lpHandles[i]);
        if (!pObject || !pObject->IsWaitable()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        // Wait-all on one object twice is refused, as documented.
        if (bWaitAll) {
            for (const auto& pSeen : objects) {
                if (pSeen == pObject) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
            }
        }
        objects.push_back(std::move(pObject));
    }
    return Wait(objects, bWaitAll != FALSE, dwMilliseconds);
}

}  // extern "C"
