// The source's packet queue between a producer and a consumer thread: order,
// the bound with its refill, and the releases by flush and stop. Real threads;
// the packets are real AVPackets, so a lost or doubly freed one shows under
// the sanitizers.
#include <PacketQueue.h>

extern "C" {
#include <libavcodec/packet.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// The queue's bounds, as PacketQueue.cpp sets them.
constexpr int kMaxItems = 256;
constexpr int kMaxBytes = 64 << 20;

CPacketQueue::Item Packet(int cb, REFERENCE_TIME rtStart = 0) {
    CPacketQueue::Item item;
    item.pPacket = av_packet_alloc();
    EXPECT_EQ(0, av_new_packet(item.pPacket, cb));
    item.bHaveTime = true;
    item.rtStart = rtStart;
    return item;
}

// Polls until done() or about 5 s; returns done().
template <class Done>
bool WaitFor(Done done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// A slow consumer and a producer far ahead of it: every item arrives, once and
// in order, with the producer blocking on the full queue many times.
TEST(PacketQueue, ItemsArriveInOrderPastTheBound) {
    CPacketQueue queue;
    constexpr int cItems = 3 * kMaxItems + 7;
    std::thread producer([&] {
        for (int i = 0; i < cItems; ++i) EXPECT_TRUE(queue.Push(Packet(16, i)));
        CPacketQueue::Item eos;
        eos.kind = CPacketQueue::Kind::EndOfStream;
        EXPECT_TRUE(queue.Push(eos));
    });
    std::vector<REFERENCE_TIME> seen;
    CPacketQueue::Item item;
    while (queue.Pop(&item)) {
        const bool bEnd = item.kind == CPacketQueue::Kind::EndOfStream;
        if (!bEnd) seen.push_back(item.rtStart);
        CPacketQueue::Free(&item);
        if (bEnd) break;
        if (seen.size() % 64 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // let the producer fill up
    }
    producer.join();
    ASSERT_EQ(static_cast<size_t>(cItems), seen.size());
    for (int i = 0; i < cItems; ++i) ASSERT_EQ(i, seen[i]) << "item " << i;
}

// An item larger than the refill margin waits until the queue is empty, then
// goes; it must not wait for room that can never come.
TEST(PacketQueue, AnItemLargerThanTheMarginGoesOnceTheQueueHasDrained) {
    CPacketQueue queue;
    ASSERT_TRUE(queue.Push(Packet(kMaxBytes / 4 * 3)));
    std::atomic<bool> bPushed{false};
    std::thread producer([&] {
        EXPECT_TRUE(queue.Push(Packet(kMaxBytes / 4 * 3)));
        bPushed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(bPushed) << "over the byte bound";
    CPacketQueue::Item item;
    ASSERT_TRUE(queue.Pop(&item));
    CPacketQueue::Free(&item);
    EXPECT_TRUE(WaitFor([&] { return bPushed.load(); })) << "the producer stays blocked on an empty queue";
    producer.join();
    ASSERT_TRUE(queue.Pop(&item));
    CPacketQueue::Free(&item);
}

// A producer blocked on the full queue, and a consumer waiting on an empty or
// flushing one, are released by flush and by stop; what was queued is freed.
TEST(PacketQueue, FlushAndStopReleaseBothSides) {
    for (bool bStop : {false, true}) {
        SCOPED_TRACE(bStop ? "stop" : "flush");
        CPacketQueue queue;
        for (int i = 0; i < kMaxItems; ++i) ASSERT_TRUE(queue.Push(Packet(8)));
        std::atomic<int> nResult{-1};
        std::thread producer([&] { nResult = queue.Push(Packet(8)) ? 1 : 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(-1, nResult.load()) << "pushed past the bound";
        if (bStop)
            queue.Stop();
        else
            queue.BeginFlush();
        producer.join();
        EXPECT_EQ(0, nResult.load()) << "a refused item is not queued";

        std::atomic<int> nPopped{-1};
        std::thread consumer([&] {
            CPacketQueue::Item item;
            const bool bGot = queue.Pop(&item);
            if (bGot) CPacketQueue::Free(&item);
            nPopped = bGot ? 1 : 0;
        });
        if (bStop) {
            consumer.join();
            EXPECT_EQ(0, nPopped.load()) << "Pop after Stop";
            continue;
        }
        // Flushing: Pop waits (nothing survives the flush) until items come again.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(-1, nPopped.load()) << "an item survived the flush";
        EXPECT_FALSE(queue.Push(Packet(8))) << "accepted while flushing";
        queue.EndFlush();
        EXPECT_TRUE(queue.Push(Packet(8)));
        consumer.join();
        EXPECT_EQ(1, nPopped.load());
        queue.Stop();
    }
}

// WaitIdle returns once the consumer is back for the next item, and at once
// after a stop.
TEST(PacketQueue, WaitIdleWaitsForTheDeliveryInProgress) {
    CPacketQueue queue;
    ASSERT_TRUE(queue.Push(Packet(8)));
    std::atomic<bool> bDelivering{false}, bRelease{false};
    std::thread consumer([&] {
        CPacketQueue::Item item;
        while (queue.Pop(&item)) {
            bDelivering = true;
            while (!bRelease) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            CPacketQueue::Free(&item);
        }
    });
    ASSERT_TRUE(WaitFor([&] { return bDelivering.load(); }));
    std::atomic<bool> bIdle{false};
    std::thread waiter([&] {
        queue.WaitIdle();
        bIdle = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(bIdle) << "idle while delivering";
    bRelease = true;
    EXPECT_TRUE(WaitFor([&] { return bIdle.load(); }));
    waiter.join();
    queue.Stop();
    consumer.join();
    queue.WaitIdle();
}

// Packets the consumer recycles come back to the producer's next Push with
// their data, each once and on the producer's thread; recycled after a stop,
// or with a producer that takes none back, they are freed. The test holds a
// reference of its own to every packet's data, so that it sees each release.
TEST(PacketQueue, RecycledPacketsGoBackToTheProducerOrAreFreed) {
    CPacketQueue queue;
    constexpr int cItems = 2 * kMaxItems;
    std::vector<AVBufferRef*> data(cItems, nullptr);
    std::vector<AVPacket*> spent;
    std::atomic<int> cRecycled{0};
    std::thread consumer([&] {
        CPacketQueue::Item item;
        while (queue.Pop(&item)) {
            queue.Recycle(&item);
            EXPECT_EQ(nullptr, item.pPacket);
            ++cRecycled;
        }
    });
    for (int i = 0; i < cItems; ++i) {
        CPacketQueue::Item item = Packet(32, i);
        data[i] = av_buffer_ref(item.pPacket->buf);
        ASSERT_TRUE(queue.Push(item, &spent));
    }
    ASSERT_TRUE(WaitFor([&] { return cRecycled.load() == cItems; }));
    CPacketQueue::Item next = Packet(32, cItems);
    AVBufferRef* pNext = av_buffer_ref(next.pPacket->buf);
    ASSERT_TRUE(queue.Push(next, &spent));  // hands back the rest
    ASSERT_TRUE(WaitFor([&] { return cRecycled.load() == cItems + 1; }));
    ASSERT_EQ(static_cast<size_t>(cItems), spent.size());
    for (size_t i = 0; i < spent.size(); ++i) {
        ASSERT_EQ(data[i]->data, spent[i]->data) << "packet " << i << " out of order or emptied";
        EXPECT_EQ(32, spent[i]->size);
        EXPECT_EQ(2, av_buffer_get_ref_count(data[i]));
        av_packet_free(&spent[i]);
        EXPECT_EQ(1, av_buffer_get_ref_count(data[i]));
    }
    spent.clear();

    // A Push without a list frees what waits (the packet pushed last above).
    CPacketQueue::Item last = Packet(32);
    AVBufferRef* pLast = av_buffer_ref(last.pPacket->buf);
    EXPECT_EQ(2, av_buffer_get_ref_count(pNext));
    ASSERT_TRUE(queue.Push(last));
    EXPECT_EQ(1, av_buffer_get_ref_count(pNext));
    ASSERT_TRUE(WaitFor([&] { return cRecycled.load() == cItems + 2; }));
    // Stopped, the consumer's recycled packet is freed at once; the one still
    // held back goes with Reset.
    queue.Stop();
    consumer.join();
    CPacketQueue::Item late = Packet(32);
    AVBufferRef* pLate = av_buffer_ref(late.pPacket->buf);
    queue.Recycle(&late);
    EXPECT_EQ(nullptr, late.pPacket);
    EXPECT_EQ(1, av_buffer_get_ref_count(pLate));
    EXPECT_EQ(2, av_buffer_get_ref_count(pLast));
    queue.Reset();
    EXPECT_EQ(1, av_buffer_get_ref_count(pLast));
    av_buffer_unref(&pLate);
    av_buffer_unref(&pLast);
    av_buffer_unref(&pNext);
    for (AVBufferRef*& p : data) av_buffer_unref(&p);
}

// A Pop given the item just delivered recycles its packet as Recycle does,
// even where it is the item that receives the next one; stopped, it frees it.
TEST(PacketQueue, PopTakesTheSpentItemBackFirst) {
    CPacketQueue queue;
    std::vector<AVBufferRef*> data;
    for (int i = 0; i < 3; ++i) {
        CPacketQueue::Item item = Packet(32, i);
        data.push_back(av_buffer_ref(item.pPacket->buf));
        ASSERT_TRUE(queue.Push(item));
    }
    CPacketQueue::Item item;
    ASSERT_TRUE(queue.Pop(&item, &item));
    ASSERT_TRUE(queue.Pop(&item, &item));
    EXPECT_EQ(1, item.rtStart);
    std::vector<AVPacket*> spent;
    ASSERT_TRUE(queue.Push(Packet(32), &spent));
    ASSERT_EQ(1u, spent.size());
    EXPECT_EQ(data[0]->data, spent[0]->data) << "not the first packet, or emptied";
    av_packet_free(&spent[0]);
    queue.Stop();
    EXPECT_FALSE(queue.Pop(&item, &item));
    EXPECT_EQ(nullptr, item.pPacket);
    EXPECT_EQ(1, av_buffer_get_ref_count(data[1])) << "the packet recycled after the stop is still held";
    for (AVBufferRef*& p : data) av_buffer_unref(&p);
}

}  // namespace
