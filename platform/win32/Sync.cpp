// Critical sections, events, interlocked operations and time.
#include "KernelObject.h"

#include <sched.h>

#include <chrono>
#include <new>
#include <thread>

POMREL_LAYER_NAMESPACE_BEGIN

namespace {

class EventObject : public KernelObject {
public:
    EventObject(bool bManualReset, bool bSignalled) : m_bManualReset(bManualReset), m_bSignalled(bSignalled) {}

    bool IsWaitable() const override { return true; }
    bool IsSignalled() const override { return m_bSignalled; }
    void Acquire() override {
        if (!m_bManualReset) m_bSignalled = false;
    }

    // Both under WaitLock(). Every waiter is woken; for an auto-reset event the
    // first to test it takes the signal, so exactly one is released.
    void Set() {
        m_nSignalCpu.store(sched_getcpu(), std::memory_order_relaxed);
        m_bSignalled = true;
        WakeWaiters();
    }
    void Reset() { m_bSignalled = false; }

private:
    const bool m_bManualReset;
    bool m_bSignalled;
};

std::recursive_mutex* Lock(LPCRITICAL_SECTION lpCriticalSection) {
    return static_cast<std::recursive_mutex*>(lpCriticalSection->pImpl);
}

}  // namespace

POMREL_LAYER_NAMESPACE_END

using namespace pomrel_win32;

extern "C" {

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    lpCriticalSection->pImpl = new std::recursive_mutex;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    delete Lock(lpCriticalSection);
    lpCriticalSection->pImpl = nullptr;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { Lock(lpCriticalSection)->lock(); }

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    return Lock(lpCriticalSection)->try_lock() ? TRUE : FALSE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { Lock(lpCriticalSection)->unlock(); }

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    if (lpName != nullptr) {
        // Named events are shared between processes on Windows; the layer has none.
        SetLastError(ERROR_NOT_SUPPORTED);
        return NULL;
    }
    std::shared_ptr<EventObject> pEvent(new (std::nothrow) EventObject(bManualReset != FALSE, bInitialState != FALSE));
    HANDLE hEvent = pEvent ? InsertHandle(std::move(pEvent)) : NULL;
    if (hEvent == NULL) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    SetLastError(ERROR_SUCCESS);  // documented: not ERROR_ALREADY_EXISTS
    return hEvent;
}

BOOL WINAPI SetEvent(HANDLE hEvent) {
    std::shared_ptr<EventObject> pEvent = LookupHandleAs<EventObject>(hEvent);
    if (!pEvent) return FALSE;
    std::lock_guard<std::mutex> lock(WaitLock());
    pEvent->Set();
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
    std::shared_ptr<EventObject> pEvent = LookupHandleAs<EventObject>(hEvent);
    if (!pEvent) return FALSE;
    std::lock_guard<std::mutex> lock(WaitLock());
    pEvent->Reset();
    return TRUE;
}

void WINAPI Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == 0) {
        sched_yield();  // gives up the rest of the time slice
        return;
    }
    if (dwMilliseconds == INFINITE) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

DWORD WINAPI GetTickCount(void) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<DWORD>(ms.count());  // wraps after 49.7 days, as documented
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    lpPerformanceCount->QuadPart = ns.count();
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    lpFrequency->QuadPart = 1000000000;  // the counter counts nanoseconds
    return TRUE;
}

LONG WINAPI InterlockedIncrement(LONG volatile* lpAddend) { return __atomic_add_fetch(lpAddend, 1, __ATOMIC_SEQ_CST); }

LONG WINAPI InterlockedDecrement(LONG volatile* lpAddend) { return __atomic_sub_fetch(lpAddend, 1, __ATOMIC_SEQ_CST); }

LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value) {
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comperand) {
    __atomic_compare_exchange_n(Destination, &Comperand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return Comperand;  // the initial value, whether or not the exchange happened
}

}  // extern "C"
