// The handle table, CloseHandle and the wait functions.
#include "KernelObject.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include <sched.h>
#include <unistd.h>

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
        Unregister(*pWaiter->pObjects, pWaiter);
        if (pWaiter->bParked) {
            pWaiter->bDone.store(true, std::memory_order_relaxed);
            pWaiter->cv.notify_one();
        } else {
            pWaiter->bDone.store(true, std::memory_order_release);  // may end the waiter's life
        }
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

using Clock = std::chrono::steady_clock;

// Bounds of the spin before a wait parks. Parking and waking cost several
// microseconds; a signal that comes sooner is caught by spinning. The spin
// follows how long the signal took when spinning caught it and shrinks when it
// misses (the signaller is slow, or shares this CPU and cannot run while we
// spin), so a miss costs little; one wait in kProbeEvery spins the full bound.
constexpr int kMaxSpinNs = 8000;
constexpr int kMinSpinNs = 100;
constexpr unsigned kProbeEvery = 64;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Spinning only pays when the signalling thread can run meanwhile.
bool SpinningCanPay() {
    static const bool s_bMultiCpu = sysconf(_SC_NPROCESSORS_ONLN) > 1;
    return s_bMultiCpu;
}

// Spins until the waiter is satisfied or the time is up. The nanoseconds it
// took when satisfied, else -1.
long long SpinFor(const Waiter& waiter, Clock::time_point start, Clock::time_point until) {
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if (waiter.bDone.load(std::memory_order_acquire))
                return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
            CpuRelax();
        }
        if (Clock::now() >= until) return -1;
    }
}

void AdaptSpin(KernelObject& object, long long nTookNs) {
    long long nSpin = object.m_nSpinNs.load(std::memory_order_relaxed);
    if (nTookNs >= 0)
        nSpin = std::max(nSpin, 2 * nTookNs);
    else
        nSpin = nSpin * 3 / 4;
    nSpin = std::min<long long>(kMaxSpinNs, std::max<long long>(kMinSpinNs, nSpin));
    object.m_nSpinNs.store(static_cast<int>(nSpin), std::memory_order_relaxed);
}

DWORD Wait(const std::vector<std::shared_ptr<KernelObject>>& objects, bool bWaitAll, DWORD dwMilliseconds) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(dwMilliseconds);
    Waiter waiter;
    waiter.pObjects = &objects;
    waiter.bWaitAll = bWaitAll;
    std::unique_lock<std::mutex> lock(WaitLock());
    DWORD dwResult = WAIT_TIMEOUT;
    if (TryAcquire(objects, bWaitAll, &dwResult)) return dwResult;
    if (dwMilliseconds == 0) return WAIT_TIMEOUT;

    // Registered from here on: a signal is handed to this waiter (bDone) by the
    // signalling thread whether it is spinning or parked.
    for (const auto& pObject : objects) pObject->m_waiters.push_back(&waiter);

    if (SpinningCanPay() && objects.front()->m_nSignalCpu.load(std::memory_order_relaxed) != sched_getcpu()) {
        // The first object's history decides; in the handshake it is the only one.
        KernelObject& spinObject = *objects.front();
        const bool bProbe = spinObject.m_nWaits.fetch_add(1, std::memory_order_relaxed) % kProbeEvery == 0;
        const int nSpinNs = bProbe ? kMaxSpinNs : spinObject.m_nSpinNs.load(std::memory_order_relaxed);
        const Clock::time_point spinStart = Clock::now();
        Clock::time_point spinUntil = spinStart + std::chrono::nanoseconds(nSpinNs);
        if (dwMilliseconds != INFINITE && spinUntil > deadline) spinUntil = deadline;
        lock.unlock();
        const long long nTookNs = SpinFor(waiter, spinStart, spinUntil);
        if (nTookNs >= 0 || !bProbe) AdaptSpin(spinObject, nTookNs);  // a failed probe says nothing new
        if (nTookNs >= 0) return waiter.dwResult;  // already unregistered by the signaller
        lock.lock();
    }
    waiter.bParked = true;

    for (;;) {
        if (waiter.bDone.load(std::memory_order_relaxed)) {  // satisfied by the thread that signalled
            dwResult = waiter.dwResult;
            break;
        }
        if (dwMilliseconds != INFINITE && Clock::now() >= deadline) {
            dwResult = WAIT_TIMEOUT;
            break;
        }
        if (dwMilliseconds == INFINITE)
            waiter.cv.wait(lock);
        else
            waiter.cv.wait_until(lock, deadline);
    }
    if (!waiter.bDone.load(std::memory_order_relaxed)) Unregister(objects, &waiter);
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
