// Critical sections, events, interlocked operations and time.
#include "KernelObject.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <mutex>
#include <new>
#include <thread>

POMREL_LAYER_NAMESPACE_BEGIN

namespace {

// An event's state lives in its slot; the object itself holds nothing.
class EventObject : public KernelObject {};

// A critical section: recursive, over the objects' futex lock. Sections are
// held for short steps, so a thread that finds one taken while its owner runs
// on another CPU spins a little before it sleeps (sleeping and being woken
// cost far more than the rest of a short hold). When the owner took it on
// this CPU, it cannot run while we spin: sleep at once.
//
// The owner is told by its pthread_t, which the thread pointer holds: a
// read of it costs nothing, where the thread id is a thread-local variable
// of this library's and costs a call on every entry.
class CriticalSection {
  public:
    void Enter() {
        const uintptr_t self = Self();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_nDepth;
            return;
        }
        if (!m_lock.try_lock()) EnterContended();
        m_nOwnerCpu.store(sched_getcpu(), std::memory_order_relaxed);
        m_owner.store(self, std::memory_order_relaxed);
        m_nDepth = 1;
    }
    bool TryEnter() {
        const uintptr_t self = Self();
        if (m_owner.load(std::memory_order_relaxed) == self) {
            ++m_nDepth;
            return true;
        }
        if (!m_lock.try_lock()) return false;
        m_nOwnerCpu.store(sched_getcpu(), std::memory_order_relaxed);
        m_owner.store(self, std::memory_order_relaxed);
        m_nDepth = 1;
        return true;
    }
    void Leave() {
        if (--m_nDepth != 0) return;
        m_owner.store(0, std::memory_order_relaxed);
        m_lock.unlock();
    }

  private:
    static constexpr int kSpinNs = 4000;  // longer holds are rare: the contender sleeps then

    static uintptr_t Self() { return static_cast<uintptr_t>(pthread_self()); }

    void EnterContended() {
        const int nOwnerCpu = m_nOwnerCpu.load(std::memory_order_relaxed);
        if (nOwnerCpu != sched_getcpu()) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(kSpinNs);
            do {
                for (int i = 0; i < 16; ++i) {
                    if (m_lock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
                    __builtin_ia32_pause();
#endif
                }
            } while (std::chrono::steady_clock::now() < until);
        }
        m_lock.lock();
    }

    ObjectLock m_lock;
    // Only the owner stores its own pthread_t here, so another thread never
    // reads its own unless it owns the section. 0 is no thread's.
    std::atomic<uintptr_t> m_owner{0};
    std::atomic<int> m_nOwnerCpu{-1};  // where the owner took the section: a hint
    unsigned m_nDepth = 0;             // the owner's
};

CriticalSection* Section(LPCRITICAL_SECTION lpCriticalSection) {
    return static_cast<CriticalSection*>(lpCriticalSection->pImpl);
}

}  // namespace

POMREL_LAYER_NAMESPACE_END

using namespace pomrel_win32;

extern "C" {

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    lpCriticalSection->pImpl = new CriticalSection;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    delete Section(lpCriticalSection);
    lpCriticalSection->pImpl = nullptr;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    Section(lpCriticalSection)->Enter();
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    return Section(lpCriticalSection)->TryEnter() ? TRUE : FALSE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    Section(lpCriticalSection)->Leave();
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    if (lpName != nullptr) {
        // Named events are shared between processes on Windows; the layer has none.
        SetLastError(ERROR_NOT_SUPPORTED);
        return NULL;
    }
    HANDLE hEvent = InsertHandle(new (std::nothrow) EventObject, ObjectKind::Event, true,
                                 bManualReset == FALSE, bInitialState != FALSE);
    if (hEvent == NULL) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return NULL;
    }
    SetLastError(ERROR_SUCCESS);  // documented: not ERROR_ALREADY_EXISTS
    return hEvent;
}

// SetEvent hands an auto-reset event to the oldest wait that it satisfies,
// so a ResetEvent right after it does not take the signal back from a thread
// that was already waiting; a manual-reset event releases every wait.
BOOL WINAPI SetEvent(HANDLE hEvent) {
    ObjectRef ref = ObjectRef::FromHandle(hEvent, ObjectKind::Event);
    if (!ref) return FALSE;
    SignalObject(*ref);
    return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE hEvent) {
    ObjectRef ref = ObjectRef::FromHandle(hEvent, ObjectKind::Event);
    if (!ref) return FALSE;
    std::lock_guard<ObjectLock> lock(ref->lock);
    ref->bSignalled = false;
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

LONG WINAPI InterlockedIncrement(LONG volatile* lpAddend) {
    return __atomic_add_fetch(lpAddend, 1, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedDecrement(LONG volatile* lpAddend) {
    return __atomic_sub_fetch(lpAddend, 1, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value) {
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comperand) {
    __atomic_compare_exchange_n(Destination, &Comperand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return Comperand;  // the initial value, whether or not the exchange happened
}

}  // extern "C"
