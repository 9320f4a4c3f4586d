// CPacketQueue: what the source's reading thread hands to one output pin's
// delivery thread, in order: packets, new segments and the end of stream.
//
// Bounded (items and bytes), so that reading runs ahead of a blocked pin only
// so far; the bound is large enough for the interleaving of ordinary files,
// so that a renderer holding its first sample in the paused state does not
// keep another pin's renderer from getting its own. Push and Pop block; Flush
// and Stop release both sides.
//
// A producer that finds the queue full waits until half of it has drained,
// and each side wakes the other only when that one waits for what it has just
// made true: a reader that runs ahead of its pin (the usual case) then sleeps
// and wakes once per 128 packets, not once per packet. The wake-up is paid by
// the consumer, whose thread is the one that decodes.
//
// Packets the consumer is done with go back to the producer (Recycle or the
// next Pop, then Push hands them over), which frees their data and reuses them: freed on the
// thread that allocated them, they cost neither thread the allocator's lock,
// which a producer allocating and a consumer freeing otherwise contend for
// once per packet.
//
// Items carry the demuxer's AVPacket as it is, so that the pin can lend it to
// the decoder downstream (ISourcePacket) without a copy; the queue never looks
// inside one.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

struct AVPacket;

class CPacketQueue {
  public:
    enum class Kind { Packet, NewSegment, EndOfStream };
    struct Item {
        Kind kind = Kind::Packet;
        AVPacket* pPacket = nullptr;  // owned by the item (Packet)
        bool bHaveTime = false;
        REFERENCE_TIME rtStart = 0;  // Packet: sample times; NewSegment: segment start and stop
        REFERENCE_TIME rtStop = 0;
        bool bPreroll = false;
        REFERENCE_TIME rtDecode = 0;  // Packet: decode time on the samples' timeline (bHaveDecodeTime)
        bool bHaveDecodeTime = false;
    };

    CPacketQueue() = default;
    ~CPacketQueue();
    CPacketQueue(const CPacketQueue&) = delete;
    CPacketQueue& operator=(const CPacketQueue&) = delete;

    // Takes the item (and its packet). FALSE, with the item freed, while
    // flushing or stopped. pSpent, when given, receives the packets recycled
    // since the last Push, still holding their data (the producer unrefs
    // them and owns them from then on); without it they are freed here.
    bool Push(Item item, std::vector<AVPacket*>* pSpent = nullptr);
    // The next item; FALSE when stopped (nothing to take). pSpent, when
    // given, is recycled first, under the same lock (it may be pItem itself).
    bool Pop(Item* pItem, Item* pSpent = nullptr);
    // Consumer: the item's packet goes back to the producer (or is freed,
    // when stopped); the item is left without it.
    void Recycle(Item* pItem);
    // Flushing: queued items are freed, Push refuses, Pop waits.
    void BeginFlush();
    void EndFlush();
    // Releases every wait for good (until Reset).
    void Stop();
    void Reset();
    // TRUE while the consumer is between Pop calls (inside a delivery).
    void SetBusy(bool bBusy);
    // Waits until the consumer is not delivering.
    void WaitIdle();

    static void Free(Item* pItem);

  private:
    static size_t Bytes(const Item& item);
    // Recycle's work under m_mutex: the packet that is to be freed outside
    // the lock (stopped), or NULL.
    AVPacket* TakeBackLocked(Item* pItem);
    bool PopLocked(std::unique_lock<std::mutex>& lock, Item* pItem);
    void FreeSpent();
    void FreeItems();
    // Room for an item of cb bytes: below the bound, or, for a producer that
    // has found the queue full, half of it below.
    bool HasRoom(size_t cb, bool bRefill) const;

    std::mutex m_mutex;
    std::condition_variable m_cvItems;  // the consumer: an item, a flush's end, stop
    std::condition_variable m_cvRoom;   // the producer: room, a flush, stop
    std::condition_variable m_cvIdle;   // WaitIdle: the consumer out of a delivery, stop
    // The items in order: a ring of kMaxItems slots, allocated once, so that
    // queueing allocates nothing per packet (a deque's blocks would be
    // allocated by the producer and freed by the consumer).
    std::vector<Item> m_ring;
    size_t m_iFront = 0;
    size_t m_cItems = 0;
    std::vector<AVPacket*> m_spent;  // recycled, for the producer's next Push
    size_t m_cbQueued = 0;
    bool m_bFlushing = false;
    bool m_bStopped = false;
    bool m_bBusy = false;
    // Who waits, so that the other side signals only then.
    bool m_bConsumerWaiting = false;
    bool m_bProducerWaiting = false;
    size_t m_cbProducerItem = 0;  // the size of the item the producer waits to push
    int m_cIdleWaiters = 0;
};
