// Kernel objects behind HANDLE: events, threads and find searches.
//
// A HANDLE is a key into one process-wide table of slots (never a pointer):
// the slot's index and its generation, which goes up each time the slot is
// reused and retires the slot before it could wrap, so keys are never reused
// and a closed or made-up handle is refused with ERROR_INVALID_HANDLE instead
// of touching freed memory. Lookups take no lock: a slot carries one word with
// its generation, whether its handle is open and how many users have it
// pinned. A pin keeps the slot and its object alive, so a wait in progress
// keeps its objects even if another thread closes the handles; the object goes
// when the handle is closed and the last pin is dropped.
//
// The slot is also the object's signal state (one cache line, so a hand-off
// between two threads moves as little as possible): a small per-object lock,
// the signalled flag and the list of waits registered on it. SetEvent and a
// wait on one object take only that object's lock. A wait on several objects
// also takes one process-wide lock, MultiWaitLock(), and then the lock of each
// of its objects, so that it tests and takes them in one step (wait-all takes
// every object at once or none); an object with such a wait registered is
// signalled under MultiWaitLock() too, so the signaller can test the wait's
// other objects. Lock order: MultiWaitLock(), then object locks, which only a
// holder of MultiWaitLock() may hold more than one of.
#pragma once

#include "LayerInternal.h"

#include <atomic>
#include <cstdint>

POMREL_LAYER_NAMESPACE_BEGIN

enum class ObjectKind : uint8_t { Event, Thread, Find };

// What a kind of object holds besides its signal state; owned by its slot.
class KernelObject {
  public:
    virtual ~KernelObject() = default;
};

// A lock held for a few instructions, over a futex.
class ObjectLock {
  public:
    void lock() {
        uint32_t nExpected = 0;
        if (!m_nState.compare_exchange_strong(nExpected, 1, std::memory_order_acquire)) LockContended();
    }
    bool try_lock() {
        uint32_t nExpected = 0;
        return m_nState.compare_exchange_strong(nExpected, 1, std::memory_order_acquire);
    }
    void unlock() {
        if (m_nState.exchange(0, std::memory_order_release) == 2) WakeOne();
    }

  private:
    void LockContended();
    void WakeOne();
    std::atomic<uint32_t> m_nState{0};  // 0 free, 1 held, 2 held with sleepers
};

struct WaitBlock;

// A handle table slot: the object's header.
struct alignas(128) Slot {
    // Generation (high 32 bits), kOpen, pins (low 31 bits).
    std::atomic<uint64_t> nWord{0};
    KernelObject* pObject = nullptr;  // set before the slot opens, deleted when it is released
    ObjectLock lock;
    // Set before the slot opens.
    ObjectKind kind = ObjectKind::Event;
    bool bWaitable = false;
    bool bAutoReset = false;
    // Guarded by lock.
    bool bSignalled = false;
    WaitBlock* pFirstBlock = nullptr;  // the waits registered here, oldest first
    WaitBlock* pLastBlock = nullptr;
    uint32_t nMultiBlocks = 0;  // of those, the waits on several objects

    // The CPU of the thread that last signalled the object (-1: none yet). A
    // waiter on that same CPU does not spin: its signaller cannot run meanwhile.
    std::atomic<int> nSignalCpu{-1};
    // How long (ns) a wait on this object spins before it parks: follows how
    // long the signal has been taking to come, measured on every wait that
    // a signal ends (parked ones too), while that is shorter than a wake-up.
    std::atomic<int> nSpinNs{kInitialSpinNs};

    static constexpr int kInitialSpinNs = 2000;
};

// A pinned slot: the slot and its object stay alive while this exists.
class ObjectRef {
  public:
    ObjectRef() = default;
    ~ObjectRef() { Reset(); }
    ObjectRef(ObjectRef&& other) noexcept : m_pSlot(other.m_pSlot), m_nIndex(other.m_nIndex) {
        other.m_pSlot = nullptr;
    }
    ObjectRef& operator=(ObjectRef&& other) noexcept;
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;

    // The object behind an open handle, pinned; empty (ERROR_INVALID_HANDLE
    // set) when the handle is not open or the object is of another kind.
    static ObjectRef FromHandle(HANDLE hObject);
    static ObjectRef FromHandle(HANDLE hObject, ObjectKind kind);

    explicit operator bool() const { return m_pSlot != nullptr; }
    Slot& operator*() const { return *m_pSlot; }
    Slot* operator->() const { return m_pSlot; }
    Slot* get() const { return m_pSlot; }
    template <class T>
    T& Object() const {
        return *static_cast<T*>(m_pSlot->pObject);
    }
    void Reset();

  private:
    friend HANDLE InsertHandle(KernelObject*, ObjectKind, bool, bool, bool, ObjectRef*);
    Slot* m_pSlot = nullptr;
    uint32_t m_nIndex = 0;
};

// Enters an object (owned from here on, deleted even on failure) in the table;
// NULL when out of memory or slots. pPin, if given, receives one pin of it.
HANDLE InsertHandle(KernelObject* pObject, ObjectKind kind, bool bWaitable, bool bAutoReset, bool bSignalled,
                    ObjectRef* pPin = nullptr);

// Closes a handle; false (ERROR_INVALID_HANDLE) if it is not open or, when a
// kind is given, the object is of another kind.
bool RemoveHandle(HANDLE hObject);
bool RemoveHandle(HANDLE hObject, ObjectKind kind);

// Sets the object signalled and hands it to the waits that it satisfies,
// oldest first. Takes the object's lock (and MultiWaitLock() when a wait on
// several objects is registered); pfnUpdate(pArg), if given, runs under it
// just before the signal, for state that must change with it.
void SignalObject(Slot& slot, void (*pfnUpdate)(void*) = nullptr, void* pArg = nullptr);

POMREL_LAYER_NAMESPACE_END
