#include "WatchedDeadline.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>

POMREL_LAYER_NAMESPACE_BEGIN

namespace {

constexpr long long kLongestSleepNs = 1000000000;
static_assert(kLongestSleepNs < CWatchedDeadline::kMinMs * 1000000LL,
              "each deadline is seen at least once before it passes");

}  // namespace

// A thread's registration, made on its first watched wait. The owner writes
// the word and then the deadline, and clears the deadline under lock, so that
// the watch, which fires under lock, never touches a word whose wait is over.
struct alignas(64) CWatchedDeadline::ThreadSlot {
    std::mutex lock;
    std::atomic<long long> nDeadlineNs{0};  // 0: no watched wait
    std::atomic<std::atomic<uint32_t>*> pWord{nullptr};
};

namespace {

using ThreadSlot = CWatchedDeadline::ThreadSlot;

// Never destroyed: the watch thread and other threads' exits outlive static
// destruction.
struct Watch {
    std::mutex listLock;
    std::vector<ThreadSlot*> slots;
    // 1 while the watch sleeps with nothing to watch; its futex word for
    // every sleep.
    std::atomic<uint32_t> nIdle{0};
    enum class State { NotStarted, Running, Failed } state = State::NotStarted;  // under listLock
};

Watch& TheWatch() {
    static Watch* s_pWatch = new Watch;
    return *s_pWatch;
}

void Fire(ThreadSlot& slot, long long nDeadlineNs) {
    std::lock_guard<std::mutex> lock(slot.lock);
    if (slot.nDeadlineNs.load(std::memory_order_acquire) != nDeadlineNs) return;  // that wait is over
    std::atomic<uint32_t>* pWord = slot.pWord.load(std::memory_order_relaxed);
    pWord->fetch_or(CWatchedDeadline::kExpiredBit, std::memory_order_release);
    FutexWake(pWord, 1);
}

// Fires what is due; the earliest deadline still pending (LLONG_MAX: none).
long long Scan(Watch& watch) {
    std::lock_guard<std::mutex> lock(watch.listLock);
    const long long nNow = WaitClockNs(WaitClock::now());
    long long nEarliest = LLONG_MAX;
    for (ThreadSlot* pSlot : watch.slots) {
        const long long nDeadlineNs = pSlot->nDeadlineNs.load();
        if (nDeadlineNs == 0) continue;
        if (nDeadlineNs <= nNow)
            Fire(*pSlot, nDeadlineNs);  // a waiter slow to leave is woken again at the next look
        else
            nEarliest = std::min(nEarliest, nDeadlineNs);
    }
    return nEarliest;
}

void* WatchMain(void*) {
    Watch& watch = TheWatch();
    for (;;) {
        long long nEarliest = Scan(watch);
        if (nEarliest == LLONG_MAX) {
            // Announced before the last look; a waiter registers before it
            // looks at nIdle, so one of the two sees the other.
            watch.nIdle.store(1);
            nEarliest = Scan(watch);
            if (nEarliest == LLONG_MAX) {
                while (watch.nIdle.load() == 1) FutexWait(&watch.nIdle, 1, nullptr);
                continue;
            }
            watch.nIdle.store(0);
        }
        const long long nNow = WaitClockNs(WaitClock::now());
        const WaitClock::time_point until{
            std::chrono::nanoseconds(std::min(nEarliest, nNow + kLongestSleepNs))};
        FutexWait(&watch.nIdle, 0, &until);  // nobody wakes a watch that is not idle
    }
    return nullptr;
}

// The watch thread runs this library's code until the process ends, so the
// library must stay loaded even when whoever loaded it unloads it.
bool PinThisLibrary() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&WatchMain), &info) == 0 || info.dli_fname == nullptr) return false;
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

// A child of fork has only the forking thread: the watch starts again there
// when needed, with every thread (this one too) registering anew. The old
// registrations are left to leak.
void ForkPrepare() { TheWatch().listLock.lock(); }
void ForkParent() { TheWatch().listLock.unlock(); }
void ForkChild();

bool StartWatch(Watch& watch) {  // under listLock
    if (watch.state != Watch::State::NotStarted) return watch.state == Watch::State::Running;
    static std::once_flag s_atFork;
    std::call_once(s_atFork, [] { pthread_atfork(ForkPrepare, ForkParent, ForkChild); });
    pthread_attr_t attr;
    pthread_t thread;
    bool bStarted = PinThisLibrary() && pthread_attr_init(&attr) == 0;
    if (bStarted) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        bStarted = pthread_create(&thread, &attr, WatchMain, nullptr) == 0;
        pthread_attr_destroy(&attr);
    }
    watch.state = bStarted ? Watch::State::Running : Watch::State::Failed;
    return bStarted;
}

// Takes the thread's slot out of the list when the thread ends.
struct SlotHolder {
    ThreadSlot* pSlot = nullptr;
    ~SlotHolder() {
        if (pSlot == nullptr) return;
        Watch& watch = TheWatch();
        std::lock_guard<std::mutex> lock(watch.listLock);
        watch.slots.erase(std::remove(watch.slots.begin(), watch.slots.end(), pSlot), watch.slots.end());
        delete pSlot;
    }
};

thread_local SlotHolder t_slot;

void ForkChild() {
    Watch& watch = TheWatch();
    if (watch.state == Watch::State::Running) watch.state = Watch::State::NotStarted;
    watch.nIdle.store(0);
    watch.slots.clear();
    t_slot.pSlot = nullptr;
    watch.listLock.unlock();
}

}  // namespace

bool CWatchedDeadline::Available() {
    if (t_slot.pSlot != nullptr) return true;  // registered: the watch runs
    Watch& watch = TheWatch();
    std::lock_guard<std::mutex> lock(watch.listLock);
    if (!StartWatch(watch)) return false;
    ThreadSlot* pSlot = new (std::nothrow) ThreadSlot;
    if (pSlot == nullptr) return false;
    try {
        watch.slots.push_back(pSlot);
    } catch (...) {
        delete pSlot;
        return false;
    }
    t_slot.pSlot = pSlot;
    return true;
}

CWatchedDeadline::CWatchedDeadline(std::atomic<uint32_t>* pWord, WaitClock::time_point deadline)
    : m_pSlot(t_slot.pSlot) {
    ThreadSlot& slot = *m_pSlot;
    slot.pWord.store(pWord, std::memory_order_relaxed);
    slot.nDeadlineNs.store(std::max(1LL, WaitClockNs(deadline)));
    Watch& watch = TheWatch();
    if (watch.nIdle.load() == 1 && watch.nIdle.exchange(0) == 1) FutexWake(&watch.nIdle, 1);
}

CWatchedDeadline::~CWatchedDeadline() {
    std::lock_guard<std::mutex> lock(m_pSlot->lock);
    m_pSlot->nDeadlineNs.store(0, std::memory_order_relaxed);
}

POMREL_LAYER_NAMESPACE_END
