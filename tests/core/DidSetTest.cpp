/*
 * Compares didSet with the plain stream of a Published property. Through didSet a subscriber runs
 * on the main loop after the assignment and can read the new value back; on the plain stream it
 * runs during the assignment and still reads the old one.
 */
#include "kit/core/helpers/DidSet.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kit/platform/reactive/Reactive.h"

using namespace sorven;
using namespace std::chrono_literals;

TEST(DidSet, SubscriberReadsTheNewValueOnTheMainLoop) {
    Published<int> property(0);
    std::vector<int> readBack;
    std::vector<int> delivered;
    bool onMainLoop = true;
    auto subscription = didSet(property.publisher()).sink([&](const int& value) {
        delivered.push_back(value);
        readBack.push_back(property.get());
        onMainLoop = onMainLoop && MainLoop::shared().isCurrent();
    });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return delivered.size() == 1; }, 5s));

    std::thread writer([&] {
        for (int i = 1; i <= 50; ++i) property.set(i);
    });
    // The loop is not pumped while the writer runs, so all 50 deliveries must still be pending
    // after the join.
    writer.join();
    EXPECT_EQ(delivered.size(), 1u) << "deliveries wait for the main loop";
    // The initial 0 plus the 50 assignments.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return delivered.size() == 51; }, 5s));

    EXPECT_TRUE(onMainLoop);
    for (int i = 0; i <= 50; ++i) EXPECT_EQ(delivered[static_cast<std::size_t>(i)], i);
    // Every delivery comes after its assignment; the last one sees the final value.
    EXPECT_EQ(readBack.back(), 50);
    for (std::size_t i = 0; i < readBack.size(); ++i) EXPECT_GE(readBack[i], delivered[i]);
}

TEST(DidSet, WithoutItASinkStillSeesTheOldValue) {
    // What didSet is for: the plain stream announces before storing.
    Published<int> property(1);
    int seenInside = -1;
    // Without dropFirst the current value would be delivered on subscribing and set seenInside to
    // 1 before the assignment under test.
    auto subscription = property.publisher().dropFirst().sink([&](const int&) { seenInside = property.get(); });
    property.set(2);
    EXPECT_EQ(seenInside, 1);
}
