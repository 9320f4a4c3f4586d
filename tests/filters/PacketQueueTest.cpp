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

CPacketQueue::Item Packet(int cb, REFERENCE_TIME rtStart = 0)
{
    CPacketQueue::Item item;
    item.pPacket = av_packet_alloc();
    EXPECT_EQ(0, av_new_packet(item.pPacket, cb));
    item.bHaveTime = true;
    item.rtStart = rtStart;
    return item;
}

// Polls until done() or about 5 s; returns done().
template <class Done>
bool WaitFor(Done done)
{
    for (int i = 0; i < 500 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// A slow consumer and a producer far ahead of it: every item arrives, once and
// in order, with the producer blocking on the full queue many times.
TEST(PacketQueue, ItemsArriveInOrderPastTheBound)
{
    CPacketQueue queue;
    constexpr int cItems = 3 * kMaxItems + 7;
    std::thread producer([&] {
        for (int i = 0; i < cItems; ++i)
            EXPECT_TRUE(queue.Push(Packet(16, i)));
        CPacketQueue::Item eos;
        eos.kind = CPacketQueue::Kind::EndOfStream;
        EXPECT_TRUE(queue.Push(eos));
    });
    std::vector<REFERENCE_TIME> seen;
    CPacketQueue::Item item;
    while (queue.Pop(&item)) {
        const bool bEnd = item.kind == CPacketQueue::Kind::EndOfStream;
        if (!bEnd)
            seen.push_back(item.rtStart);
        CPacketQueue::Free(&item);
        if (bEnd)
            break;
        if (seen.size() % 64 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // let the producer fill up
    }
    producer.join();
    ASSERT_EQ(static_cast<size_t>(cItems), seen.size());
    for (int i = 0; i < cItems; ++i)
        ASSERT_EQ(i, seen[i]) << "item " << i;
}

// An item larger than the refill margin waits until the queue is empty, then
// goes; it must not wait for room that can never come.
TEST(PacketQueue, AnItemLargerThanTheMarginGoesOnceTheQueueHasDrained)
{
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
TEST(PacketQueue, FlushAndStopReleaseBothSides)
{
    for (bool bStop : {false, true}) {
        SCOPED_TRACE(bStop ? "stop" : "flush");
        CPacketQueue queue;
        for (int i = 0; i < kMaxItems; ++i)
            ASSERT_TRUE(queue.Push(Packet(8)));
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
            if (bGot)
                CPacketQueue::Free(&item);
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
TEST(PacketQueue, WaitIdleWaitsForTheDeliveryInProgress)
{
    CPacketQueue queue;
    ASSERT_TRUE(queue.Push(Packet(8)));
    std::atomic<bool> bDelivering{false}, bRelease{false};
    std::thread consumer([&] {
        CPacketQueue::Item item;
        while (queue.Pop(&item)) {
            bDelivering = true;
            while (!bRelease)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

}  // namespace
