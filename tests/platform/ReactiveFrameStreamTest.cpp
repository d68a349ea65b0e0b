// Frame streams and the latest-frame slot: what they keep (nothing, or exactly
// one), who receives a frame, and subscribing or cancelling mid-delivery.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/ReactiveRecorder.h"

namespace sorven {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Frame = std::shared_ptr<int>;

// Sends frames through FrameStream, LatestFrame and LatestFrameStream and checks who receives them
// and how long they stay alive. FrameStream hands a frame to its current subscribers and keeps
// nothing, LatestFrame holds one frame, and LatestFrameStream both stores and delivers. Lifetime
// is read through weak pointers: once the test has given up its own reference, an expired pointer
// shows that nobody else holds the frame. The threaded test checks a lower bound and the final
// subscriber count, since its interleaving varies.
TEST(ReactiveFrameStream, ReleasesEachFrameOnceDeliveredAndReplaysNothing) {
    FrameStream<Frame> stream;
    std::vector<int> seen;
    auto sub = stream.sink([&](const Frame& f) { seen.push_back(*f); });

    std::weak_ptr<int> sent;
    {
        auto frame = std::make_shared<int>(7);
        sent = frame;
        stream.send(frame);
    }
    EXPECT_TRUE(sent.expired()) << "the stream kept the frame after delivering it";
    EXPECT_THAT(seen, ElementsAre(7));

    testing::Recorder<Frame> late;
    auto lateSub = late.attach(stream.publisher());
    EXPECT_THAT(late.values, IsEmpty()) << "a late subscriber was handed an old frame";
    stream.send(std::make_shared<int>(8));
    ASSERT_EQ(late.values.size(), 1u);
    EXPECT_EQ(*late.values[0], 8);
}

TEST(ReactiveFrameStream, SubscribeAndCancelDuringDeliveryTakeEffectFromTheNextFrame) {
    FrameStream<int> stream;
    std::vector<int> first, second, joined;
    // Declared before firstSub because its sink refers to them; they are therefore destroyed after
    // it.
    Cancellable secondSub, joinedSub;
    auto firstSub = stream.sink([&](int v) {
        first.push_back(v);
        // firstSub subscribed first and gets frame 1 first, so cancelling here comes before
        // secondSub's turn. The sink added here misses frame 1 and starts with 2.
        if (v == 1) {
            secondSub.cancel();
            joinedSub = stream.sink([&](int w) { joined.push_back(w); });
        }
    });
    secondSub = stream.sink([&](int v) { second.push_back(v); });

    stream.send(1);
    stream.send(2);
    firstSub.cancel();
    stream.send(3);

    EXPECT_THAT(first, ElementsAre(1, 2));
    EXPECT_THAT(second, IsEmpty()) << "a subscriber cancelled mid-delivery still got the frame";
    EXPECT_THAT(joined, ElementsAre(2, 3));
    EXPECT_EQ(stream.subscriberCount(), 1u);
}

TEST(ReactiveFrameStream, SendsFromManyThreadsWhileSubscribersComeAndGo) {
    FrameStream<int> stream;
    std::atomic<int> delivered{0};
    auto steady = stream.sink([&](int) { delivered.fetch_add(1); });
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop.load()) {
            // A sink that sends again from inside a delivery must not deadlock.
            auto sub = stream.sink([&](int v) {
                // Only a 2 is answered, and with a 1, so the nested sends stop after one level.
                if (v == 2) stream.send(1);
            });
        }
    });
    constexpr int perThread = 2000;
    std::vector<std::thread> senders;
    for (int t = 0; t < 2; ++t)
        senders.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) stream.send(2);
        });
    for (auto& s : senders) s.join();
    stop.store(true);
    churn.join();
    // The 2 * 2000 direct sends give at least 4000 deliveries; the churning sinks add a number of
    // 1s that depends on timing.
    EXPECT_GE(delivered.load(), 2 * perThread);
    EXPECT_EQ(stream.subscriberCount(), 1u);
}

TEST(ReactiveLatestFrame, HoldsExactlyTheNewestFrameUntilCleared) {
    LatestFrame<Frame> latest;
    EXPECT_FALSE(latest.get());

    auto a = std::make_shared<int>(1);
    std::weak_ptr<int> weakA = a;
    // Moving leaves the test without a reference of its own, so the frame's life depends on the
    // slot alone.
    latest.set(std::move(a));
    auto b = std::make_shared<int>(2);
    std::weak_ptr<int> weakB = b;
    latest.set(std::move(b));

    EXPECT_TRUE(weakA.expired()) << "the slot kept more than one frame";
    ASSERT_TRUE(latest.get());
    // The first dereference unwraps what get() returns, the second follows the shared pointer to
    // the number.
    EXPECT_EQ(**latest.get(), 2);

    latest.clear();
    EXPECT_TRUE(weakB.expired());
    EXPECT_FALSE(latest.get());
}

TEST(ReactiveLatestFrameStream, SubscribersReadTheFrameTheyAreGivenAndNoneClearsIt) {
    LatestFrameStream<Frame> output;
    std::vector<std::optional<int>> seen, readInSink;
    auto sub = output.publisher().sink([&](const std::optional<Frame>& f) {
        seen.push_back(f ? std::optional<int>(**f) : std::nullopt);
        // Reading back inside the sink shows that the frame is stored before it is announced;
        // otherwise readInSink would trail one entry behind `seen`.
        const auto now = output.get();
        readInSink.push_back(now ? std::optional<int>(**now) : std::nullopt);
    });

    auto first = std::make_shared<int>(1);
    std::weak_ptr<int> weakFirst = first;
    output.set(std::move(first));
    output.set(std::make_shared<int>(2));
    EXPECT_TRUE(weakFirst.expired()) << "more than the newest frame was kept";

    testing::Recorder<std::optional<Frame>> late;
    auto lateSub = late.attach(output.publisher());
    EXPECT_THAT(late.values, IsEmpty()) << "a late subscriber was handed the stored frame";

    // Setting nullopt empties the slot and is also delivered, so `seen` gets a third entry and
    // `late` its only one.
    output.set(std::nullopt);
    EXPECT_FALSE(output.get());
    EXPECT_THAT(seen, ElementsAre(1, 2, std::nullopt));
    EXPECT_EQ(readInSink, seen);
    ASSERT_EQ(late.values.size(), 1u);
    EXPECT_FALSE(late.values[0]);
}

}  // namespace
}  // namespace sorven
