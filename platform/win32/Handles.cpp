// The handle table, CloseHandle and the wait functions.
#include "KernelObject.h"

#include "Futex.h"
#include "WatchedDeadline.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

#include <sched.h>

POMREL_LAYER_NAMESPACE_BEGIN

static_assert(sizeof(Slot) == 128, "a slot is a pair of cache lines, which the CPUs fetch together");

namespace {

using Clock = WaitClock;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

inline long long NowNs() { return WaitClockNs(Clock::now()); }

// How many CPUs the calling thread may run on.
int AllowedCpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return CPU_COUNT(&set);
}

}  // namespace

// No spinning: the holder that we would wait for is most often a thread that
// we have just woken on this same CPU (a section held across SetEvent), which
// cannot run while we spin; the holds are short either way.
void ObjectLock::LockContended() {
    while (m_nState.exchange(2, std::memory_order_acquire) != 0) FutexWait(&m_nState, 2, nullptr);
}

void ObjectLock::WakeOne() { FutexWake(&m_nState, 1); }

// ---------------------------------------------------------------------------
// The handle table
// ---------------------------------------------------------------------------

namespace {

constexpr unsigned kIndexBits = 20;  // up to 2^20 handles open at once
constexpr uint32_t kChunkSlots = 1024;
constexpr uint32_t kChunks = (1u << kIndexBits) / kChunkSlots;
constexpr uint64_t kOpen = 1ull << 31;
constexpr uint64_t kPinMask = kOpen - 1;
constexpr uint64_t kLastGeneration = 0xFFFFFFFFull;

inline uint64_t GenerationOf(uint64_t nWord) { return nWord >> 32; }

struct HandleTable {
    std::atomic<Slot*> chunks[kChunks] = {};
    std::mutex mutex;  // guards the two below, and chunk creation
    std::vector<uint32_t> freeSlots;
    uint32_t nFresh = 0;  // slots below this have been used at least once
};

// Leaked on purpose: threads may still close handles while statics are destroyed.
HandleTable& Table() {
    static HandleTable* s_pTable = new HandleTable;
    return *s_pTable;
}

Slot* SlotAt(uint32_t nIndex) {
    Slot* pChunk = Table().chunks[nIndex / kChunkSlots].load(std::memory_order_acquire);
    return pChunk == nullptr ? nullptr : pChunk + nIndex % kChunkSlots;
}

// The handle's slot index and generation; false for what no handle can be.
bool DecodeHandle(HANDLE hObject, uint32_t* pnIndex, uint64_t* pnGeneration) {
    const uintptr_t nKey = reinterpret_cast<uintptr_t>(hObject);
    if ((nKey & 3) != 0) return false;
    const uint64_t n = static_cast<uint64_t>(nKey) >> 2;
    *pnIndex = static_cast<uint32_t>(n & ((1u << kIndexBits) - 1));
    *pnGeneration = n >> kIndexBits;
    return *pnGeneration != 0 && *pnGeneration <= kLastGeneration;
}

// The slot's handle is closed and its last pin gone: the object goes, and the
// slot returns for reuse under its next generation unless it has used them all.
void ReleaseSlot(Slot& slot, uint32_t nIndex) {
    KernelObject* pObject = slot.pObject;
    slot.pObject = nullptr;
    const bool bReusable = GenerationOf(slot.nWord.load(std::memory_order_relaxed)) < kLastGeneration;
    delete pObject;
    if (bReusable) {
        HandleTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.freeSlots.push_back(nIndex);
    }
}

void Unpin(Slot& slot, uint32_t nIndex) {
    const uint64_t nWord = slot.nWord.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if ((nWord & (kOpen | kPinMask)) == 0) ReleaseSlot(slot, nIndex);
}

// Pins the slot of an open handle; null if the handle is not open.
Slot* Pin(HANDLE hObject, uint32_t* pnIndex) {
    uint64_t nGeneration = 0;
    if (!DecodeHandle(hObject, pnIndex, &nGeneration)) return nullptr;
    Slot* pSlot = SlotAt(*pnIndex);
    if (pSlot == nullptr) return nullptr;
    uint64_t nWord = pSlot->nWord.load(std::memory_order_relaxed);
    do {
        if (GenerationOf(nWord) != nGeneration || (nWord & kOpen) == 0 || (nWord & kPinMask) == kPinMask)
            return nullptr;
    } while (!pSlot->nWord.compare_exchange_weak(nWord, nWord + 1, std::memory_order_acquire,
                                                 std::memory_order_relaxed));
    return pSlot;
}

}  // namespace

ObjectRef& ObjectRef::operator=(ObjectRef&& other) noexcept {
    if (this != &other) {
        Reset();
        m_pSlot = other.m_pSlot;
        m_nIndex = other.m_nIndex;
        other.m_pSlot = nullptr;
    }
    return *this;
}

void ObjectRef::Reset() {
    if (m_pSlot != nullptr) Unpin(*m_pSlot, m_nIndex);
    m_pSlot = nullptr;
}

ObjectRef ObjectRef::FromHandle(HANDLE hObject) {
    ObjectRef ref;
    ref.m_pSlot = Pin(hObject, &ref.m_nIndex);
    if (!ref) SetLastError(ERROR_INVALID_HANDLE);
    return ref;
}

ObjectRef ObjectRef::FromHandle(HANDLE hObject, ObjectKind kind) {
    ObjectRef ref = FromHandle(hObject);
    if (ref && ref->kind != kind) {
        ref.Reset();
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return ref;
}

HANDLE InsertHandle(KernelObject* pObject, ObjectKind kind, bool bWaitable, bool bAutoReset, bool bSignalled,
                    ObjectRef* pPin) {
    if (pObject == nullptr) return NULL;
    HandleTable& table = Table();
    uint32_t nIndex = 0;
    Slot* pSlot = nullptr;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        if (!table.freeSlots.empty()) {
            nIndex = table.freeSlots.back();
            table.freeSlots.pop_back();
        } else if (table.nFresh < (1u << kIndexBits)) {
            nIndex = table.nFresh;
            std::atomic<Slot*>& chunk = table.chunks[nIndex / kChunkSlots];
            if (chunk.load(std::memory_order_relaxed) == nullptr) {
                Slot* pChunk = new (std::nothrow) Slot[kChunkSlots];
                if (pChunk == nullptr) {
                    delete pObject;
                    return NULL;
                }
                chunk.store(pChunk, std::memory_order_release);
            }
            ++table.nFresh;
        } else {
            delete pObject;
            return NULL;
        }
        pSlot = SlotAt(nIndex);
    }
    Slot& slot = *pSlot;
    const uint64_t nGeneration = GenerationOf(slot.nWord.load(std::memory_order_relaxed)) + 1;
    slot.pObject = pObject;
    slot.kind = kind;
    slot.bWaitable = bWaitable;
    slot.bAutoReset = bAutoReset;
    slot.bSignalled = bSignalled;
    slot.nSignalCpu.store(-1, std::memory_order_relaxed);
    slot.nSpinNs.store(Slot::kInitialSpinNs, std::memory_order_relaxed);
    slot.nWord.store((nGeneration << 32) | kOpen | (pPin != nullptr ? 1 : 0), std::memory_order_release);
    if (pPin != nullptr) {
        pPin->Reset();
        pPin->m_pSlot = pSlot;
        pPin->m_nIndex = nIndex;
    }
    // Multiples of 4, as on Windows: never NULL, never INVALID_HANDLE_VALUE.
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(((nGeneration << kIndexBits) | nIndex) << 2));
}

bool RemoveHandle(HANDLE hObject, ObjectKind kind) {
    ObjectRef ref = ObjectRef::FromHandle(hObject, kind);
    // Handles are never reused, so the handle checked is the one closed.
    return ref && RemoveHandle(hObject);
}

bool RemoveHandle(HANDLE hObject) {
    uint32_t nIndex = 0;
    uint64_t nGeneration = 0;
    Slot* pSlot = DecodeHandle(hObject, &nIndex, &nGeneration) ? SlotAt(nIndex) : nullptr;
    if (pSlot != nullptr) {
        uint64_t nWord = pSlot->nWord.load(std::memory_order_relaxed);
        while (GenerationOf(nWord) == nGeneration && (nWord & kOpen) != 0) {
            if (pSlot->nWord.compare_exchange_weak(nWord, nWord & ~kOpen, std::memory_order_acq_rel,
                                                   std::memory_order_relaxed)) {
                if ((nWord & kPinMask) == 0) ReleaseSlot(*pSlot, nIndex);
                return true;
            }
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

// ---------------------------------------------------------------------------
// Waits
// ---------------------------------------------------------------------------

namespace {

// The state word of one wait. A signaller that satisfies the wait claims it,
// takes the objects on the waiter's behalf, unlinks it and stores kDone with
// the result; a claimed wait does not time out. The waiter sets kParked
// before it sleeps, so a signaller wakes only a sleeping waiter.
constexpr uint32_t kPending = 0;
constexpr uint32_t kClaimed = 1;
constexpr uint32_t kDone = 2;
constexpr uint32_t kTimedOut = 3;
constexpr uint32_t kPhaseMask = 3;
constexpr uint32_t kParked = 4;
constexpr unsigned kResultShift = 8;
// The deadline watch sets this bit once a watched wait's time is up.
static_assert((CWatchedDeadline::kExpiredBit & (kPhaseMask | kParked)) == 0 &&
                  CWatchedDeadline::kExpiredBit < (1u << kResultShift),
              "the watch's bit is a state bit of its own");

struct Waiter;

}  // namespace

// One object of a wait, linked into that object's list while registered.
struct WaitBlock {
    Waiter* pWaiter = nullptr;
    Slot* pSlot = nullptr;
    WaitBlock* pPrev = nullptr;
    WaitBlock* pNext = nullptr;
    bool bLinked = false;  // guarded by the object's lock
    bool bLocks = false;   // the first block of its object in this wait: the one that locks it
};

namespace {

// One cache line, which a signaller takes over with its first access: a wait
// on one object keeps its block here too.
struct alignas(128) Waiter {
    std::atomic<uint32_t> nState{kPending};
    // When the signaller completed the wait (NowNs), stored just before kDone,
    // for a wait that spun (bTimed) and so measures its signals' delay.
    std::atomic<long long> nSignalNs{0};
    std::atomic<bool> bTimed{false};
    DWORD nCount = 0;
    bool bWaitAll = false;
    WaitBlock* pBlocks = nullptr;
    WaitBlock single;
};

// The wait of a block that is known to be a wait's only one, found without
// reading the block, so that the signaller's first access to the waiter's
// line is the claim that takes it over.
inline Waiter& SingleWaiterOf(WaitBlock& block) {
    return *reinterpret_cast<Waiter*>(reinterpret_cast<char*>(&block) - offsetof(Waiter, single));
}

}  // namespace

namespace {

std::mutex& MultiWaitLock() {
    static std::mutex* s_pLock = new std::mutex;
    return *s_pLock;
}

// Both under the object's lock.
void Link(WaitBlock& block) {
    Slot& slot = *block.pSlot;
    block.pPrev = slot.pLastBlock;
    block.pNext = nullptr;
    if (slot.pLastBlock != nullptr)
        slot.pLastBlock->pNext = &block;
    else
        slot.pFirstBlock = &block;
    slot.pLastBlock = &block;
    block.bLinked = true;
    if (block.pWaiter->nCount > 1) ++slot.nMultiBlocks;
}

void Unlink(WaitBlock& block) {
    if (!block.bLinked) return;
    Slot& slot = *block.pSlot;
    (block.pPrev != nullptr ? block.pPrev->pNext : slot.pFirstBlock) = block.pNext;
    (block.pNext != nullptr ? block.pNext->pPrev : slot.pLastBlock) = block.pPrev;
    block.bLinked = false;
    if (block.pWaiter->nCount > 1) --slot.nMultiBlocks;
}

// A wait was satisfied by this object (its lock held): auto-reset events reset.
inline void Acquire(Slot& slot) {
    if (slot.bAutoReset) slot.bSignalled = false;
}

// Waiters to wake once the signaller has let go of the objects' locks: a
// waiter woken on the signaller's own CPU may run at once, and would only find
// the locks still held and sleep again.
class PendingWakes {
  public:
    PendingWakes() = default;
    PendingWakes(const PendingWakes&) = delete;
    PendingWakes& operator=(const PendingWakes&) = delete;
    ~PendingWakes() { WakeAll(); }
    void Add(std::atomic<uint32_t>* pWord) {
        if (m_nCount == kCapacity) WakeAll();  // many waiters at once: wake the earlier ones now
        m_pWords[m_nCount++] = pWord;
    }
    void WakeAll() {
        for (unsigned i = 0; i < m_nCount; ++i) FutexWake(m_pWords[i], 1);
        m_nCount = 0;
    }

  private:
    static constexpr unsigned kCapacity = 8;
    std::atomic<uint32_t>* m_pWords[kCapacity];
    unsigned m_nCount = 0;
};

// Stores the result; the waiter may return, and its blocks go, at once. A
// parked waiter is woken through wakes.
void Complete(Waiter& waiter, DWORD dwResult, PendingWakes& wakes) {
    if (waiter.bTimed.load(std::memory_order_relaxed))
        waiter.nSignalNs.store(NowNs(), std::memory_order_relaxed);
    const uint32_t nOld =
        waiter.nState.exchange(kDone | (dwResult << kResultShift), std::memory_order_acq_rel);
    if ((nOld & kParked) != 0) wakes.Add(&waiter.nState);
}

// A signaller claims a pending wait before it takes anything for it, so that
// the wait cannot time out meanwhile; false when it has timed out already.
bool TryClaim(Waiter& waiter) {
    uint32_t nState = kPending;  // the usual case, tried first: one access to the waiter's line
    if (waiter.nState.compare_exchange_strong(nState, kClaimed, std::memory_order_acq_rel,
                                              std::memory_order_relaxed))
        return true;
    do {
        if ((nState & kPhaseMask) != kPending) return false;
    } while (!waiter.nState.compare_exchange_weak(nState, kClaimed | (nState & kParked),
                                                  std::memory_order_acq_rel, std::memory_order_relaxed));
    return true;
}

// The result of a wait if its objects (all locked) satisfy it now: wait-any the
// lowest signalled index, wait-all every object. Takes what it answers.
bool TryTake(WaitBlock* pBlocks, DWORD nCount, bool bWaitAll, DWORD* pdwResult) {
    if (bWaitAll) {
        for (DWORD i = 0; i < nCount; ++i)
            if (!pBlocks[i].pSlot->bSignalled) return false;
        for (DWORD i = 0; i < nCount; ++i) Acquire(*pBlocks[i].pSlot);  // no object twice in a wait-all
        *pdwResult = WAIT_OBJECT_0;
        return true;
    }
    for (DWORD i = 0; i < nCount; ++i) {
        if (pBlocks[i].pSlot->bSignalled) {
            Acquire(*pBlocks[i].pSlot);
            *pdwResult = WAIT_OBJECT_0 + i;
            return true;
        }
    }
    return false;
}

// Locks (or unlocks) the distinct objects of a wait, but for one already held.
void LockObjects(WaitBlock* pBlocks, DWORD nCount, const Slot* pHeld) {
    for (DWORD i = 0; i < nCount; ++i)
        if (pBlocks[i].bLocks && pBlocks[i].pSlot != pHeld) pBlocks[i].pSlot->lock.lock();
}
void UnlockObjects(WaitBlock* pBlocks, DWORD nCount, const Slot* pHeld) {
    for (DWORD i = 0; i < nCount; ++i)
        if (pBlocks[i].bLocks && pBlocks[i].pSlot != pHeld) pBlocks[i].pSlot->lock.unlock();
}

// Hands the signalled object (its lock held) to a wait on it alone, unless
// that has timed out; the block is unlinked either way (a wait that timed out
// then finds it so).
// Returns the next block in the object's list.
WaitBlock* SatisfySingleWait(Slot& slot, WaitBlock& block, PendingWakes& wakes) {
    Waiter& waiter = SingleWaiterOf(block);
    const bool bClaimed = TryClaim(waiter);
    WaitBlock* pNext = block.pNext;
    Unlink(block);
    if (bClaimed) {
        Acquire(slot);
        Complete(waiter, WAIT_OBJECT_0, wakes);
    }
    return pNext;
}

// The object is signalled and holds the only lock taken: every wait on it
// is on it alone.
void SatisfySingleWaits(Slot& slot, PendingWakes& wakes) {
    for (WaitBlock* pBlock = slot.pFirstBlock; pBlock != nullptr && slot.bSignalled;)
        pBlock = SatisfySingleWait(slot, *pBlock, wakes);
}

// MultiWaitLock() and the object's lock held. Tests the wait of one block with
// every object it has; true when it was satisfied (and unlinked).
bool SatisfyMultiWait(Slot& slot, WaitBlock& block, PendingWakes& wakes) {
    Waiter& waiter = *block.pWaiter;
    if ((waiter.nState.load(std::memory_order_relaxed) & kPhaseMask) != kPending) return false;
    LockObjects(waiter.pBlocks, waiter.nCount, &slot);
    bool bSatisfied = false;
    DWORD dwResult = 0;
    // Claimed before anything is taken; a wait that has timed out meanwhile is left.
    if (TryTake(waiter.pBlocks, waiter.nCount, waiter.bWaitAll, &dwResult)) {
        if (TryClaim(waiter)) {
            bSatisfied = true;
        } else if (waiter.bWaitAll) {
            // Give back what was taken (only auto-reset events reset).
            for (DWORD i = 0; i < waiter.nCount; ++i) waiter.pBlocks[i].pSlot->bSignalled = true;
        } else {
            waiter.pBlocks[dwResult - WAIT_OBJECT_0].pSlot->bSignalled = true;
        }
    }
    if (bSatisfied)
        for (DWORD i = 0; i < waiter.nCount; ++i) Unlink(waiter.pBlocks[i]);
    UnlockObjects(waiter.pBlocks, waiter.nCount, &slot);
    if (bSatisfied) Complete(waiter, dwResult, wakes);
    return bSatisfied;
}

// MultiWaitLock() and the object's lock held.
void SatisfyAllWaits(Slot& slot, PendingWakes& wakes) {
    bool bAgain = true;
    while (bAgain && slot.bSignalled) {
        bAgain = false;
        WaitBlock* pNext = nullptr;
        for (WaitBlock* pBlock = slot.pFirstBlock; pBlock != nullptr && slot.bSignalled; pBlock = pNext) {
            pNext = pBlock->pNext;
            if (pBlock->pWaiter->nCount == 1)
                (void)SatisfySingleWait(slot, *pBlock, wakes);  // pNext is read already
            else if (SatisfyMultiWait(slot, *pBlock, wakes)) {
                bAgain = true;  // its other blocks may have been the next ones here
                break;
            }
        }
    }
}

// The spin before a wait parks. Parking costs a wake-up (the signaller's
// futex call and the scheduler bringing this thread back on its CPU, some
// 25 us on a virtual machine), paid on top of the signal's own delay; a
// signal that comes sooner than the spin ends is caught at once. Each
// object's spin follows how long its signals have been taking (twice that, so
// the usual case is caught), as measured on every wait that a signal ends,
// parked ones too: a spin that shrank finds out at once when signals come
// quickly again. A hand-off that waits on the other side's work (a decode of
// some tens of microseconds) is worth covering where a spare CPU runs that
// side, up to kMaxSpinNs; signals that come later than that halve the spin.
constexpr long long kMinSpinNs = 100;
constexpr long long kMaxSpinNs = 150000;

// Spinning only pays when the thread we wait for can run meanwhile: not when
// it signalled from this CPU last time, nor, before anyone has signalled, when
// this thread has one CPU to run on.
bool SpinningCanPay(const Slot& slot) {
    const int nSignalCpu = slot.nSignalCpu.load(std::memory_order_relaxed);
    if (nSignalCpu < 0) return AllowedCpus() > 1;
    return nSignalCpu != sched_getcpu();
}

// Spins until the wait is done or the time is up; true when done.
bool SpinFor(const Waiter& waiter, Clock::time_point until) {
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if ((waiter.nState.load(std::memory_order_acquire) & kPhaseMask) == kDone) return true;
            CpuRelax();
        }
        if (Clock::now() >= until) return false;
    }
}

// A signal took nDelayNs from the start of the wait (or the wait timed out
// after that long without one).
void AdaptSpin(Slot& slot, long long nDelayNs) {
    const long long nOld = slot.nSpinNs.load(std::memory_order_relaxed);
    long long nSpin = nDelayNs <= kMaxSpinNs ? std::max(nOld, 2 * nDelayNs) : nOld / 2;
    nSpin = std::min(kMaxSpinNs, std::max(kMinSpinNs, nSpin));
    if (nSpin != nOld) slot.nSpinNs.store(static_cast<int>(nSpin), std::memory_order_relaxed);
}

// Takes a registered wait back out after it timed out.
void Unregister(Waiter& waiter) {
    if (waiter.nCount == 1) {
        std::lock_guard<ObjectLock> lock(waiter.pBlocks[0].pSlot->lock);
        Unlink(waiter.pBlocks[0]);
        return;
    }
    std::lock_guard<std::mutex> multiLock(MultiWaitLock());
    LockObjects(waiter.pBlocks, waiter.nCount, nullptr);
    for (DWORD i = 0; i < waiter.nCount; ++i) Unlink(waiter.pBlocks[i]);
    UnlockObjects(waiter.pBlocks, waiter.nCount, nullptr);
}

// A registered wait: spins while that pays, then sleeps until it is done or
// the deadline passes. start is when the wait began, read once for both the
// deadline and the spin; a wait that does not spin reads the clock only for
// a deadline, and leaves its object's spin as it is.
DWORD Await(Waiter& waiter, DWORD dwMilliseconds, Clock::time_point start) {
    Slot& spinSlot = *waiter.pBlocks[0].pSlot;  // the first object's history decides
    const bool bInfinite = dwMilliseconds == INFINITE;
    const Clock::time_point deadline = start + std::chrono::milliseconds(bInfinite ? 0 : dwMilliseconds);
    long long nStartNs = 0;
    if (SpinningCanPay(spinSlot)) {
        if (bInfinite) start = Clock::now();  // not read for the deadline
        nStartNs = WaitClockNs(start);
        waiter.bTimed.store(true, std::memory_order_relaxed);
        const long long nSpinNs = spinSlot.nSpinNs.load(std::memory_order_relaxed);
        Clock::time_point spinUntil = start + std::chrono::nanoseconds(nSpinNs);
        if (!bInfinite && spinUntil > deadline) spinUntil = deadline;
        if (SpinFor(waiter, spinUntil)) {
            AdaptSpin(spinSlot, waiter.nSignalNs.load(std::memory_order_relaxed) - nStartNs);
            return waiter.nState.load(std::memory_order_relaxed) >> kResultShift;
        }
    }

    // A long bound is kept by the deadline watch rather than by a kernel timer
    // on every sleep; it goes before the waiter returns.
    std::optional<CWatchedDeadline> watched;
    // The first round parks without looking at the clock: no time has passed
    // since start unless it spun.
    for (bool bFirst = nStartNs == 0;; bFirst = false) {
        uint32_t nState = waiter.nState.load(std::memory_order_acquire);
        const uint32_t nPhase = nState & kPhaseMask;
        if (nPhase == kDone) {
            if (nStartNs != 0)
                AdaptSpin(spinSlot, waiter.nSignalNs.load(std::memory_order_relaxed) - nStartNs);
            return nState >> kResultShift;
        }
        // A claimed wait is being completed by its signaller: no deadline then.
        const bool bDeadlinePassed = nPhase == kPending && !bInfinite && !bFirst && Clock::now() >= deadline;
        if (bDeadlinePassed) {
            if (waiter.nState.compare_exchange_strong(nState, kTimedOut, std::memory_order_acquire)) {
                Unregister(waiter);
                if (nStartNs != 0) AdaptSpin(spinSlot, NowNs() - nStartNs);
                return WAIT_TIMEOUT;
            }
            continue;  // signalled just now
        }
        if ((nState & kParked) == 0 &&
            !waiter.nState.compare_exchange_strong(nState, nState | kParked, std::memory_order_relaxed))
            continue;
        if (!bInfinite && !watched && dwMilliseconds >= CWatchedDeadline::kMinMs &&
            CWatchedDeadline::Available())
            watched.emplace(&waiter.nState, deadline);
        const bool bOwnTimeout = !bInfinite && nPhase != kClaimed && !watched;
        FutexWait(&waiter.nState, nState | kParked, bOwnTimeout ? &deadline : nullptr);
    }
}

// The clock is read for a wait's deadline only; an infinite one reads it when
// it spins.
Clock::time_point WaitStart(DWORD dwMilliseconds) {
    return dwMilliseconds == INFINITE ? Clock::time_point() : Clock::now();
}

DWORD WaitOne(Slot& slot, DWORD dwMilliseconds) {
    const Clock::time_point start = WaitStart(dwMilliseconds);
    Waiter waiter;
    WaitBlock& block = waiter.single;
    block.pWaiter = &waiter;
    block.pSlot = &slot;
    block.bLocks = true;
    waiter.nCount = 1;
    waiter.pBlocks = &block;
    {
        std::lock_guard<ObjectLock> lock(slot.lock);
        if (slot.bSignalled) {
            Acquire(slot);
            return WAIT_OBJECT_0;
        }
        if (dwMilliseconds == 0) return WAIT_TIMEOUT;
        Link(block);  // from here on a signal is handed to this wait, spinning or asleep
    }
    return Await(waiter, dwMilliseconds, start);
}

DWORD WaitMany(WaitBlock* pBlocks, DWORD nCount, bool bWaitAll, DWORD dwMilliseconds) {
    const Clock::time_point start = WaitStart(dwMilliseconds);
    Waiter waiter;
    waiter.nCount = nCount;
    waiter.bWaitAll = bWaitAll;
    waiter.pBlocks = pBlocks;
    {
        std::lock_guard<std::mutex> multiLock(MultiWaitLock());
        LockObjects(pBlocks, nCount, nullptr);
        DWORD dwResult = WAIT_TIMEOUT;
        const bool bTaken = TryTake(pBlocks, nCount, bWaitAll, &dwResult);
        if (!bTaken && dwMilliseconds != 0)
            for (DWORD i = 0; i < nCount; ++i) {
                pBlocks[i].pWaiter = &waiter;
                Link(pBlocks[i]);
            }
        UnlockObjects(pBlocks, nCount, nullptr);
        if (bTaken || dwMilliseconds == 0) return dwResult;
    }
    return Await(waiter, dwMilliseconds, start);
}

}  // namespace

void SignalObject(Slot& slot, void (*pfnUpdate)(void*), void* pArg) {
    const int nCpu = sched_getcpu();
    if (slot.nSignalCpu.load(std::memory_order_relaxed) != nCpu)
        slot.nSignalCpu.store(nCpu, std::memory_order_relaxed);
    PendingWakes wakes;  // declared first: it wakes after the locks below are let go
    {
        std::lock_guard<ObjectLock> lock(slot.lock);
        if (slot.nMultiBlocks == 0) {
            if (pfnUpdate != nullptr) pfnUpdate(pArg);
            slot.bSignalled = true;
            SatisfySingleWaits(slot, wakes);
            return;
        }
    }
    // A wait on several objects is registered here: its other objects must be
    // tested too, which needs MultiWaitLock() first. Nothing has changed yet.
    std::lock_guard<std::mutex> multiLock(MultiWaitLock());
    std::lock_guard<ObjectLock> lock(slot.lock);
    if (pfnUpdate != nullptr) pfnUpdate(pArg);
    slot.bSignalled = true;
    SatisfyAllWaits(slot, wakes);
}

POMREL_LAYER_NAMESPACE_END

using namespace pomrel_win32;

extern "C" {

BOOL WINAPI CloseHandle(HANDLE hObject) { return RemoveHandle(hObject) ? TRUE : FALSE; }

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    ObjectRef ref = ObjectRef::FromHandle(hHandle);
    if (!ref || !ref->bWaitable) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return WaitOne(*ref, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                    DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (nCount == 1) return WaitForSingleObject(lpHandles[0], dwMilliseconds);
    // The pins keep every object alive for the whole wait.
    ObjectRef refs[MAXIMUM_WAIT_OBJECTS];
    WaitBlock blocks[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < nCount; ++i) {
        refs[i] = ObjectRef::FromHandle(lpHandles[i]);
        if (!refs[i] || !refs[i]->bWaitable) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        blocks[i].pSlot = refs[i].get();
        blocks[i].bLocks = true;
        for (DWORD j = 0; j < i; ++j) {
            if (blocks[j].pSlot != blocks[i].pSlot) continue;
            // Wait-all on one object twice is refused, as documented.
            if (bWaitAll) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return WAIT_FAILED;
            }
            blocks[i].bLocks = false;
            break;
        }
    }
    return WaitMany(blocks, nCount, bWaitAll != FALSE, dwMilliseconds);
}

}  // extern "C"
