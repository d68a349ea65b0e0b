// merge: values of all inputs in arrival order, one completion once every
// input has finished, nothing after cancelling.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kit/platform/reactive/Reactive.h"
#include "platform/ReactiveRecorder.h"

namespace sorven {
namespace {

using ::testing::ElementsAre;
using testing::Recorder;

// Merges subjects into one publisher and records its output while values, completions and a cancel
// are sent in a fixed order. The 7 comes first because CurrentValueSubject delivers its stored
// value on subscription, before anything is sent.
TEST(ReactiveMerge, InterleavesInputsAndFinishesAfterTheLast) {
    PassthroughSubject<int> a, b;
    CurrentValueSubject<int> c(7);
    Recorder<int> seen;
    auto subscription =
        seen.attach(merge<int>({a.eraseToAnyPublisher(), b.eraseToAnyPublisher(), c.eraseToAnyPublisher()}));
    a.send(1);
    b.send(2);
    a.send(3);
    a.send(Completion::finished);
    b.send(4);
    b.send(Completion::finished);
    EXPECT_EQ(seen.completions, 0) << "one input still runs";
    c.send(5);
    c.send(Completion::finished);
    EXPECT_THAT(seen.values, ElementsAre(7, 1, 2, 3, 4, 5));
    EXPECT_EQ(seen.completions, 1);
}

TEST(ReactiveMerge, WithoutInputsFinishesAtOnceAndCancelStopsDelivery) {
    Recorder<int> none;
    // With no inputs there is nothing left to wait for, so the completion arrives while attaching.
    auto empty = none.attach(merge<int>({}));
    EXPECT_EQ(none.completions, 1);

    PassthroughSubject<int> a;
    Recorder<int> seen;
    auto subscription = seen.attach(merge<int>({a.eraseToAnyPublisher()}));
    a.send(1);
    subscription.cancel();
    a.send(2);
    // The only input finishes here, which would complete the merge had it not been cancelled.
    a.send(Completion::finished);
    EXPECT_THAT(seen.values, ElementsAre(1));
    EXPECT_EQ(seen.completions, 0);
}

}  // namespace
}  // namespace sorven
