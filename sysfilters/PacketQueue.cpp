/*
 * Passes items from one producer thread to one consumer thread through a fixed ring, with one
 * mutex over all the state. Push waits for room and Pop for an item; flush and stop flags are part
 * of each wait's condition, so either can end a producer's wait. Spent packets travel the other
 * way through m_spent. The busy flag, set as Pop hands out an item and cleared at the next Pop or
 * by SetBusy, is what WaitIdle watches. After Stop, Reset is needed before items pass again.
 */
#include "PacketQueue.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace {

constexpr size_t kMaxItems = 256;
constexpr size_t kMaxBytes = 64u << 20;
// A producer that found the queue full goes on when this much of it has
// drained: enough that it wakes rarely (each wake-up costs the consumer a
// futex call, a few per cent of an audio decoder's thread at an eighth),
// little enough that the other pins' queues, fed by the same reader, still
// hold half their bound meanwhile.
constexpr size_t kRefillItems = kMaxItems / 2;
constexpr size_t kRefillBytes = kMaxBytes / 2;

}  // namespace

CPacketQueue::~CPacketQueue() {
    FreeItems();
    FreeSpent();
}

// Callers hold m_mutex, except the destructor, which needs both threads to be done with the queue.
// With an empty ring the loop body never runs, so the modulo by zero size is not reached.
void CPacketQueue::FreeItems() {
    for (size_t i = 0; i < m_cItems; ++i) Free(&m_ring[(m_iFront + i) % m_ring.size()]);
    m_iFront = 0;
    m_cItems = 0;
    m_cbQueued = 0;
}

void CPacketQueue::FreeSpent() {
    for (AVPacket*& pPacket : m_spent) av_packet_free(&pPacket);
    m_spent.clear();
}

void CPacketQueue::Free(Item* pItem) { av_packet_free(&pItem->pPacket); }

size_t CPacketQueue::Bytes(const Item& item) {
    return item.pPacket ? static_cast<size_t>(item.pPacket->size) : 0;
}

bool CPacketQueue::HasRoom(size_t cb, bool bRefill) const {
    // Always room for one item, however large.
    if (m_cItems == 0) return true;
    // Refilling halves both bounds: a producer stopped at 256 items goes on at 127, provided its
    // item also fits within 32 MiB. An item larger than that, say 40 MiB, goes on only once the
    // queue is empty.
    const size_t cMax = bRefill ? kMaxItems - kRefillItems : kMaxItems;
    const size_t cbMax = bRefill ? kMaxBytes - kRefillBytes : kMaxBytes;
    return m_cItems < cMax && m_cbQueued + cb <= cbMax;
}

bool CPacketQueue::Push(Item item, std::vector<AVPacket*>* pSpent) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_spent.empty()) {
        if (pSpent) {
            pSpent->insert(pSpent->end(), m_spent.begin(), m_spent.end());
            m_spent.clear();
        } else {
            // A producer that takes none back frees them here, outside the lock.
            std::vector<AVPacket*> spent;
            spent.swap(m_spent);
            lock.unlock();
            for (AVPacket*& pPacket : spent) av_packet_free(&pPacket);
            lock.lock();
        }
    }
    const size_t cb = Bytes(item);
    // Tested after the relock above, since a flush, a stop or a Pop may have come while the mutex
    // was open.
    if (!m_bFlushing && !m_bStopped && !HasRoom(cb, false)) {
        m_bProducerWaiting = true;
        m_cbProducerItem = cb;
        m_cvRoom.wait(lock, [&] { return m_bFlushing || m_bStopped || HasRoom(cb, true); });
        m_bProducerWaiting = false;
    }
    if (m_bFlushing || m_bStopped) {
        // The queue owns the packet even when it refuses the item, so the caller must not free it
        // again.
        Free(&item);
        return false;
    }
    if (m_ring.empty()) m_ring.resize(kMaxItems);
    m_cbQueued += cb;
    m_ring[(m_iFront + m_cItems) % m_ring.size()] = item;
    ++m_cItems;
    if (m_bConsumerWaiting) m_cvItems.notify_one();
    return true;
}

bool CPacketQueue::Pop(Item* pItem, Item* pSpent) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A packet to be freed is only noted here and freed after the unlock, which keeps the free out
    // of the time the producer may wait for the mutex.
    AVPacket* pFree = pSpent ? TakeBackLocked(pSpent) : nullptr;
    const bool bGot = PopLocked(lock, pItem);
    lock.unlock();
    av_packet_free(&pFree);
    return bGot;
}

bool CPacketQueue::PopLocked(std::unique_lock<std::mutex>& lock, Item* pItem) {
    // Coming back for more means that the last delivery is over, so WaitIdle may go on before this
    // thread sleeps.
    m_bBusy = false;
    if (m_cIdleWaiters > 0) m_cvIdle.notify_all();
    if (!m_bStopped && (m_bFlushing || m_cItems == 0)) {
        m_bConsumerWaiting = true;
        m_cvItems.wait(lock, [&] { return m_bStopped || (!m_bFlushing && m_cItems > 0); });
        m_bConsumerWaiting = false;
    }
    if (m_bStopped) return false;
    *pItem = m_ring[m_iFront];
    m_ring[m_iFront] = Item();
    m_iFront = (m_iFront + 1) % m_ring.size();
    --m_cItems;
    m_cbQueued -= Bytes(*pItem);
    // Set in the same hold of the lock that takes the item, so WaitIdle cannot find the queue idle
    // between the two.
    m_bBusy = true;
    // The same test as in the producer's wait, so that it is not woken just to sleep again.
    if (m_bProducerWaiting && HasRoom(m_cbProducerItem, true)) m_cvRoom.notify_one();
    return true;
}

AVPacket* CPacketQueue::TakeBackLocked(Item* pItem) {
    AVPacket* pPacket = pItem->pPacket;
    pItem->pPacket = nullptr;
    // Stopped, the producer may be gone: nobody would take it back.
    if (!pPacket || m_bStopped) return pPacket;
    m_spent.push_back(pPacket);
    return nullptr;
}

void CPacketQueue::Recycle(Item* pItem) {
    if (!pItem->pPacket) return;
    AVPacket* pFree = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pFree = TakeBackLocked(pItem);
    }
    av_packet_free(&pFree);
}

void CPacketQueue::BeginFlush() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bFlushing = true;
    FreeItems();
    m_cvRoom.notify_all();
}

void CPacketQueue::EndFlush() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bFlushing = false;
    m_cvItems.notify_all();
}

void CPacketQueue::Stop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStopped = true;
    m_cvItems.notify_all();
    m_cvRoom.notify_all();
    m_cvIdle.notify_all();
}

// Clears the flags without waking or waiting for anyone, so it belongs after both threads have
// left the queue.
void CPacketQueue::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    FreeItems();
    FreeSpent();
    m_bStopped = false;
    m_bFlushing = false;
    m_bBusy = false;
}

void CPacketQueue::SetBusy(bool bBusy) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bBusy = bBusy;
    if (!bBusy && m_cIdleWaiters > 0) m_cvIdle.notify_all();
}

void CPacketQueue::WaitIdle() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_cIdleWaiters;
    // A stop ends this wait too, so a return does not prove that the delivery is over.
    m_cvIdle.wait(lock, [&] { return !m_bBusy || m_bStopped; });
    --m_cIdleWaiters;
}
