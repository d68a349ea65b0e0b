/*
 * Exercises a fixed-capacity ring between one producer and one consumer thread, and the event
 * counter that wakes the consumer. The ring never waits: push and pop return how many items they
 * moved, and callers carry on from there. Sleeping is left to EventFd, whose signals add up until
 * a wait or a consume takes them.
 */
#include "kit/platform/RealtimeRing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>

#include "kit/platform/EventFd.h"

using namespace std::chrono_literals;
using namespace sorven;

TEST(RealtimeRing, CarriesEveryValueInOrderBetweenTwoThreadsWithWakeUps) {
    // A producer in the role of an audio callback: fixed-size blocks, never
    // waiting, signalling the consumer; what does not fit is retried.
    constexpr std::uint32_t total = 2'000'000;
    RealtimeRing<std::uint32_t> ring(1024);
    EventFd wake;
    std::thread producer([&] {
        std::array<std::uint32_t, 100> block;
        std::uint32_t next = 0;
        while (next < total) {
            const auto n = std::min<std::uint32_t>(block.size(), total - next);
            for (std::uint32_t i = 0; i < n; ++i) block[i] = next + i;
            // Advancing by what was accepted makes the next block start at the first refused
            // value. If 60 of 100 fit, next grows by 60 and the other 40 are offered again.
            next += static_cast<std::uint32_t>(ring.push(block.data(), n));
            wake.signal();
        }
    });
    std::uint32_t expected = 0;
    bool inOrder = true;
    std::array<std::uint32_t, 256> out;
    while (expected < total) {
        if (ring.readAvailable() == 0) wake.wait(100ms);
        const auto n = ring.pop(out.data(), out.size());
        // A mismatch is only noted, because returning early would destroy a thread that has not
        // been joined.
        for (std::size_t i = 0; i < n; ++i) inOrder &= out[i] == expected++;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ring.readAvailable(), 0u);
}

TEST(RealtimeRing, AFullRingTakesOnlyWhatFitsAndDrainEmptiesIt) {
    RealtimeRing<float> ring(4);
    const float in[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ring.push(in, 6), 4u);
    EXPECT_FALSE(ring.push(7.0f));
    EXPECT_EQ(ring.writeAvailable(), 0u);
    float out[6] = {};
    EXPECT_EQ(ring.pop(out, 2), 2u);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);
    // Still holds 3 and 4 at this point; draining discards them.
    ring.drain();
    EXPECT_EQ(ring.readAvailable(), 0u);
    EXPECT_EQ(ring.writeAvailable(), 4u);
}

TEST(EventFd, WaitTimesOutWithoutASignalAndCountsSignals) {
    EventFd wake;
    EXPECT_EQ(wake.wait(10ms), 0u);
    wake.signal();
    wake.signal();
    EXPECT_EQ(wake.wait(10ms), 2u);
    EXPECT_EQ(wake.consume(), 0u);
}
