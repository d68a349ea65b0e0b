/*
 * Checks how numbered frames that arrive out of order are put back in order. Each table case is a
 * script: every step may reset the orderer, enqueues its frames, dequeues once, and then compares
 * the payloads released, the last sequence number and the number of frames still waiting. The
 * steps of a case share one orderer, so each starts from the state the previous one left. A frame
 * behind a gap waits until the gap fills or the orderer gives up on it.
 */
#include "kit/core/FrameOrderer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace sorven {
namespace {

constexpr std::uint32_t kLargest = std::numeric_limits<std::uint32_t>::max();

// A frame whose payload tells which arrival it was, so a test can see which
// of two duplicates was released.
struct Frame {
    std::uint32_t sequenceNumber;
    std::string payload;
};

// One round with the orderer: what goes in, and what must be true after a single dequeue.
struct Step {
    std::vector<Frame> enqueue;
    std::vector<std::string> released;  // payloads of the next dequeue, in order
    std::optional<std::uint32_t> last;
    // Frames still held back once the dequeue has returned.
    std::size_t waiting;
    // Resets before this step's frames go in, not after.
    bool resetFirst = false;
};

struct Case {
    const char* name;
    // How many waiting frames make the orderer give up on a gap. With 2, the frames 9 and 3 after
    // 5 reach the limit, so both come out as 3, 9.
    int maxFrameDelay;
    std::vector<Step> steps;
};

TEST(FrameOrdererTest, ReleasesFramesInOrder) {
    // Giving up can move the last number backwards: with a limit of 1, frame 7 is released after
    // 5, and then the late 6, leaving 6 as the last number. After the largest 32-bit number
    // nothing is next, so 0 waits behind it like any frame behind a gap.
    const Case cases[] = {
        {"a gap that fills is released in order", 10, {{{{5, "5"}, {7, "7"}, {6, "6"}}, {"5", "6", "7"}, 7, 0}}},
        {"a frame behind a gap waits", 10, {{{{5, "5"}, {7, "7"}}, {"5"}, 5, 1}}},
        {"giving up skips the gap, and a late frame goes back",
         1,
         {{{{5, "5"}}, {"5"}, 5, 0}, {{{7, "7"}}, {"7"}, 7, 0}, {{{6, "6"}}, {"6"}, 6, 0}}},
        {"giving up releases late frames too, sorted",
         2,
         {{{{5, "5"}}, {"5"}, 5, 0}, {{{9, "9"}, {3, "3"}}, {"3", "9"}, 9, 0}}},
        {"late duplicates are all released",
         3,
         {{{{5, "5"}}, {"5"}, 5, 0}, {{{9, "9"}, {3, "3a"}, {3, "3b"}}, {"3a", "3b", "9"}, 9, 0}}},
        {"a duplicate is released once: the first arrival",
         10,
         {{{{7, "7"}}, {"7"}, 7, 0}, {{{8, "8a"}, {8, "8b"}}, {"8a"}, 8, 0}}},
        {"a late duplicate of the last frame is released again",
         10,
         {{{{7, "7"}}, {"7"}, 7, 0}, {{{7, "7 again"}}, {"7 again"}, 7, 0}}},
        {"nothing before the first frame", 10, {{{}, {}, std::nullopt, 0}}},
        {"nothing after reset", 10, {{{{5, "5"}, {7, "7"}}, {"5"}, 5, 1}, {{}, {}, std::nullopt, 0, true}}},
        {"a fresh start after reset",
         10,
         {{{{5, "5"}}, {"5"}, 5, 0}, {{{100, "100"}, {101, "101"}}, {"100", "101"}, 101, 0, true}}},
        {"the largest number has no successor",
         10,
         {{{{kLargest - 1, "max-1"}, {kLargest, "max"}, {0, "0"}, {kLargest, "max dup"}},
           {"max-1", "max"},
           kLargest,
           1}}},
        {"past the largest number only giving up moves on",
         1,
         {{{{kLargest, "max"}}, {"max"}, kLargest, 0}, {{{0, "0"}}, {"0"}, 0, 0}}},
        {"a delay below one gives up on every dequeue", 0, {{{{5, "5"}, {9, "9"}}, {"5"}, 5, 1}, {{}, {"9"}, 9, 0}}},
    };
    for (const auto& c : cases) {
        FrameOrderer<Frame> orderer(c.maxFrameDelay);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& step = c.steps[i];
            if (step.resetFirst) orderer.reset();
            for (const auto& frame : step.enqueue) orderer.enqueue(frame);
            std::vector<std::string> released;
            for (auto& frame : orderer.dequeueOrderedFrames()) released.push_back(frame.payload);
            // Checked after every step, since a wrong state here would only confuse the steps that
            // follow.
            EXPECT_EQ(released, step.released) << c.name << ", step " << i;
            EXPECT_EQ(orderer.lastSequenceNumber(), step.last) << c.name << ", step " << i;
            EXPECT_EQ(orderer.waitingCount(), step.waiting) << c.name << ", step " << i;
        }
    }
}

TEST(FrameOrdererTest, FrameIsOutOfOrderUnlessItFollowsTheLast) {
    FrameOrderer<Frame> orderer(10);
    EXPECT_FALSE(orderer.frameIsOutOfOrder({42, ""})) << "no last number yet";
    // No dequeue is needed: enqueueing the first frame already sets the number that others are
    // compared with.
    orderer.enqueue({5, ""});
    EXPECT_FALSE(orderer.frameIsOutOfOrder({6, ""}));
    // A repeat of 5 and the gap before 7 count as out of order just like older numbers.
    for (std::uint32_t n : {0u, 4u, 5u, 7u, kLargest}) EXPECT_TRUE(orderer.frameIsOutOfOrder({n, ""})) << n;

    orderer.reset();
    orderer.enqueue({kLargest, ""});
    // 0 is not accepted as the successor of the largest number.
    for (std::uint32_t n : {0u, kLargest - 1, kLargest}) EXPECT_TRUE(orderer.frameIsOutOfOrder({n, ""})) << n;
}

}  // namespace
}  // namespace sorven
