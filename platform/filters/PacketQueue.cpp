/*
 * A bounded queue that passes packets from a thread calling Push to one calling Pop, blocking
 * either side when it cannot proceed. One mutex guards the items, their byte total and the flush,
 * stop and busy flags, and one condition variable serves all waiters. BeginFlush empties the queue
 * and makes Push fail until EndFlush; Stop ends both sides until Reset.
 */
#include "PacketQueue.h"

extern "C" {
#include <libavcodec/packet.h>
}

namespace {

constexpr size_t kMaxItems = 256;
constexpr size_t kMaxBytes = 64u << 20;

}  // namespace

CPacketQueue::~CPacketQueue()
{
    for (Item& item : m_items)
        Free(&item);
}

void CPacketQueue::Free(Item* pItem)
{
    av_packet_free(&pItem->pPacket);
}

size_t CPacketQueue::Bytes(const Item& item)
{
    return item.pPacket ? static_cast<size_t>(item.pPacket->size) : 0;
}

// The queue owns the packet from the call on: a refused one is freed here, so the caller must not
// free it after false.
bool CPacketQueue::Push(Item item)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Always room for one item, however large.
    m_cv.wait(lock, [&] {
        // With 60 MiB queued a 5 MiB packet waits, since 65 exceeds the limit of 64.
        return m_bFlushing || m_bStopped || m_items.empty() ||
               (m_items.size() < kMaxItems && m_cbQueued + Bytes(item) <= kMaxBytes);
    });
    if (m_bFlushing || m_bStopped) {
        Free(&item);
        return false;
    }
    m_cbQueued += Bytes(item);
    m_items.push_back(item);
    m_cv.notify_all();
    return true;
}

bool CPacketQueue::Pop(Item* pItem)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Asking for the next item declares the previous one finished, so WaitIdle can return while
    // Pop blocks.
    m_bBusy = false;
    m_cv.notify_all();
    m_cv.wait(lock, [&] { return m_bStopped || (!m_bFlushing && !m_items.empty()); });
    if (m_bStopped)
        return false;
    *pItem = m_items.front();
    m_items.pop_front();
    m_cbQueued -= Bytes(*pItem);
    // Set under the same lock as the removal, so WaitIdle cannot slip in between the two.
    m_bBusy = true;
    m_cv.notify_all();
    return true;
}

void CPacketQueue::BeginFlush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bFlushing = true;
    for (Item& item : m_items)
        Free(&item);
    m_items.clear();
    m_cbQueued = 0;
    m_cv.notify_all();
}

void CPacketQueue::EndFlush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bFlushing = false;
    m_cv.notify_all();
}

void CPacketQueue::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStopped = true;
    m_cv.notify_all();
}

void CPacketQueue::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Item& item : m_items)
        Free(&item);
    m_items.clear();
    m_cbQueued = 0;
    m_bStopped = false;
    m_bFlushing = false;
    m_bBusy = false;
}

void CPacketQueue::SetBusy(bool bBusy)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bBusy = bBusy;
    m_cv.notify_all();
}

// Queued items do not count as work; idle lasts only while a flush keeps Pop from taking another.
void CPacketQueue::WaitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cv.wait(lock, [&] { return !m_bBusy || m_bStopped; });
}
