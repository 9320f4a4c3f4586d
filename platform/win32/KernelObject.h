// Kernel objects behind HANDLE: events, threads and find searches.
//
// A HANDLE is a key into one process-wide table (never a pointer), so a closed
// or made-up handle is refused with ERROR_INVALID_HANDLE instead of touching
// freed memory. Keys are never reused. Objects are reference counted: a wait in
// progress keeps its objects alive even if another thread closes the handles.
//
// The signal state of all waitable objects is guarded by one lock, WaitLock(),
// so that a wait on several objects tests and takes them in one step (wait-all
// takes every object at once or none). Each waiting thread has its own
// condition variable, registered with every object it waits on.
#pragma once

#include "LayerInternal.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

POMREL_LAYER_NAMESPACE_BEGIN

class KernelObject;

// One thread in a wait. When an object it waits on is signalled, the signalling
// thread tests the waiter's objects and, if the wait is satisfied, takes them on
// the waiter's behalf (bDone, dwResult) before waking it. So SetEvent on an
// auto-reset event releases a waiting thread even when ResetEvent follows at
// once, as on Windows. A waiter is registered for the whole wait, also while
// it spins before parking on cv, so a spinning thread is handed the signal
// the same way; it watches bDone instead of sleeping.
struct Waiter {
    std::condition_variable cv;
    const std::vector<std::shared_ptr<KernelObject>>* pObjects = nullptr;
    bool bWaitAll = false;
    // Written under WaitLock(), read by the spinning waiter without it. While
    // bParked is false the signaller's store to bDone is its last touch of the
    // waiter, so a spinning waiter that sees it may return at once.
    std::atomic<bool> bDone{false};
    bool bParked = false;  // guarded by WaitLock(); set before the waiter sleeps on cv
    DWORD dwResult = 0;    // guarded by WaitLock()
};

class KernelObject {
public:
    virtual ~KernelObject() = default;

    // The three below are called with WaitLock() held.
    virtual bool IsWaitable() const { return false; }
    virtual bool IsSignalled() const { return false; }
    // A wait was satisfied by this object: auto-reset events reset here.
    virtual void Acquire() {}

    // The object became signalled: satisfies the registered waiters that can
    // now proceed, oldest first, and wakes them; WaitLock() held.
    void WakeWaiters();

    std::vector<Waiter*> m_waiters;  // guarded by WaitLock()

    // How long (ns) a wait on this object spins before it parks: grows while
    // the signal tends to come within it, shrinks when it does not.
    std::atomic<int> m_nSpinNs{kInitialSpinNs};
    static constexpr int kInitialSpinNs = 2000;
    // Waits started on this object; every so often one spins the full bound,
    // so a spin that shrank to nothing can find out that it would pay again.
    std::atomic<unsigned> m_nWaits{0};
    // The CPU of the thread that last signalled the object (-1: none yet). A
    // waiter on that same CPU does not spin: its signaller cannot run meanwhile.
    std::atomic<int> m_nSignalCpu{-1};
};

std::mutex& WaitLock();

// Enters an object in the handle table; NULL when out of memory.
HANDLE InsertHandle(std::shared_ptr<KernelObject> pObject);
// The object behind a handle, or null (ERROR_INVALID_HANDLE set) when the handle
// is not open or not of type T.
std::shared_ptr<KernelObject> LookupHandle(HANDLE hObject);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE hObject) {
    std::shared_ptr<T> p = std::dynamic_pointer_cast<T>(LookupHandle(hObject));
    if (!p) SetLastError(ERROR_INVALID_HANDLE);
    return p;
}
// Tests the objects of a wait and takes them when it is satisfied (wait-all:
// all or none); WaitLock() held.
bool TryAcquire(const std::vector<std::shared_ptr<KernelObject>>& objects, bool bWaitAll, DWORD* pdwResult);

// Takes a handle out of the table; false (ERROR_INVALID_HANDLE) if not open.
bool RemoveHandle(HANDLE hObject);

POMREL_LAYER_NAMESPACE_END
