// receiveOn, debounce and timeout. Time is a VirtualExecutor's clock, moved by
// hand, so nothing sleeps; receiveOn is also run on a real DispatchQueue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "kit/platform/DispatchQueue.h"
#include "kit/platform/VirtualExecutor.h"
#include "platform/ReactiveRecorder.h"

namespace sorven {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Recorder;

// Members are built in declaration order, so subject has to come before source, whose initializer
// calls it. The recorder's observer keeps a pointer to r, and each test's Cancellable is a local
// of the test body, so the subscriptions end before the fixture's members do.
class ReactiveOnExecutor : public ::testing::Test {
protected:
    VirtualExecutor executor;
    PassthroughSubject<int> subject;
    Recorder<int> r;
    AnyPublisher<int> source = subject.eraseToAnyPublisher();
};

TEST_F(ReactiveOnExecutor, ReceiveOnDeliversInOrderOnlyWhenTheExecutorRuns) {
    auto c = r.attach(source.receiveOn(executor));
    std::vector<bool> onExecutor;
    // A second subscription to the same source notes, for each value, whether the executor counts
    // as current during the delivery. It must be a separate sink because the recorder stores
    // values only.
    auto d = source.receiveOn(executor).sink([&](int) { onExecutor.push_back(executor.isCurrent()); });
    for (int v : {3, 1, 2}) subject.send(v);
    subject.send(Completion::finished);
    EXPECT_THAT(r.values, IsEmpty());
    executor.runPending();
    EXPECT_THAT(r.values, ElementsAre(3, 1, 2));
    EXPECT_EQ(r.completions, 1);
    EXPECT_THAT(onExecutor, ElementsAre(true, true, true));
}

TEST_F(ReactiveOnExecutor, ReceiveOnCancelDropsWhatIsStillQueued) {
    auto c = r.attach(source.receiveOn(executor));
    subject.send(1);
    subject.send(2);
    // Both values were sent but the executor has not run, so they are waiting in its queue. The
    // cancel must reach those deliveries as well as later sends: the 3 finds no subscriber, and
    // runPending has nothing left to hand over.
    c.cancel();
    subject.send(3);
    executor.runPending();
    EXPECT_THAT(r.values, IsEmpty());
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST_F(ReactiveOnExecutor, ReceiveOnSinkCancellingItselfStopsTheRestOfTheQueue) {
    // Declared before the sink is made so that the closure can capture it by reference. Nothing is
    // delivered until runPending, by which time the assignment is done and c names the live
    // subscription. The 2 is already queued when the delivery of 1 cancels it.
    Cancellable c;
    c = source.receiveOn(executor).sink([&](int v) {
        r.values.push_back(v);
        c.cancel();
    });
    subject.send(1);
    subject.send(2);
    executor.runPending();
    EXPECT_THAT(r.values, ElementsAre(1));
}

// On the virtual clock, 1 arrives at 0 ms and would be due at 100 ms. The 2 arrives at 50 ms and
// moves that to 150 ms, so nothing is out at 149 ms and only 2 comes out at 150 ms.
TEST_F(ReactiveOnExecutor, DebounceEmitsTheLastValueAfterAQuietInterval) {
    auto c = r.attach(source.debounce(100ms, executor));
    subject.send(1);
    executor.advance(50ms);
    subject.send(2);  // restarts the interval
    executor.advance(99ms);
    EXPECT_THAT(r.values, IsEmpty());
    executor.advance(1ms);
    EXPECT_THAT(r.values, ElementsAre(2));
    executor.advance(1s);
    EXPECT_THAT(r.values, ElementsAre(2));  // no repeat without a new value

    subject.send(3);
    executor.advance(100ms);
    EXPECT_THAT(r.values, ElementsAre(2, 3));
}

// The clock does not move before runPending, so the waiting 1 comes out because of the finish and
// not because its 100 ms passed. The later second runs past the original due time and would show a
// second delivery if the timer still held the value.
TEST_F(ReactiveOnExecutor, DebounceFlushesAWaitingValueWhenTheSourceFinishes) {
    auto c = r.attach(source.debounce(100ms, executor));
    subject.send(1);
    subject.send(Completion::finished);
    executor.runPending();
    EXPECT_THAT(r.values, ElementsAre(1));
    EXPECT_EQ(r.completions, 1);
    executor.advance(1s);
    EXPECT_THAT(r.values, ElementsAre(1));
}

TEST_F(ReactiveOnExecutor, DebounceCancelledWhileWaitingEmitsNothing) {
    auto c = r.attach(source.debounce(100ms, executor));
    subject.send(1);
    executor.advance(50ms);
    c.cancel();
    executor.advance(1s);
    EXPECT_THAT(r.values, IsEmpty());
}

// The 1 goes out at 0 ms and opens a window to 100 ms. The 2 and 3 fall into it, and only 3 comes
// out at its end, which opens the next window to 200 ms, where 4 comes out. At 1200 ms no window
// is open, so 5 needs only runPending.
TEST_F(ReactiveOnExecutor, ThrottleEmitsAtOnceThenTheNewestOfEachInterval) {
    auto c = r.attach(source.throttle(100ms, executor));
    subject.send(1);
    EXPECT_THAT(r.values, IsEmpty());  // delivered on the executor
    executor.runPending();
    EXPECT_THAT(r.values, ElementsAre(1));
    subject.send(2);
    subject.send(3);
    executor.advance(99ms);
    EXPECT_THAT(r.values, ElementsAre(1));
    executor.advance(1ms);
    EXPECT_THAT(r.values, ElementsAre(1, 3));  // 2 was superseded
    subject.send(4);                           // inside the interval 3 started
    executor.advance(100ms);
    EXPECT_THAT(r.values, ElementsAre(1, 3, 4));
    executor.advance(1s);  // a quiet interval closes the window
    subject.send(5);
    executor.runPending();
    EXPECT_THAT(r.values, ElementsAre(1, 3, 4, 5));
}

// The first half finishes while a value may still be held back, and both values and one completion
// must arrive. The second half lets 1 out, leaves 2 waiting in the window and cancels, so the same
// passage of time yields no more.
TEST_F(ReactiveOnExecutor, ThrottleFlushesOnFinishAndDropsWhenCancelled) {
    auto c = r.attach(source.throttle(100ms, executor));
    subject.send(1);
    subject.send(2);
    subject.send(Completion::finished);
    executor.advance(1s);
    EXPECT_THAT(r.values, ElementsAre(1, 2));
    EXPECT_EQ(r.completions, 1);

    Recorder<int> other;
    PassthroughSubject<int> second;
    auto d = other.attach(second.eraseToAnyPublisher().throttle(100ms, executor));
    second.send(1);
    executor.runPending();
    second.send(2);
    d.cancel();
    executor.advance(1s);
    EXPECT_THAT(other.values, ElementsAre(1));
}

// The value at 60 ms moves the deadline from 100 ms to 160 ms: no completion at 159 ms, one at 160
// ms. The timeout also leaves the subject, so the 2 reaches nobody, and a further second brings no
// second completion.
TEST_F(ReactiveOnExecutor, TimeoutFinishesOnlyAfterAFullQuietIntervalAndReleasesTheSource) {
    auto c = r.attach(source.timeout(100ms, executor));
    executor.advance(60ms);
    subject.send(1);  // passes through at once and restarts the interval
    EXPECT_THAT(r.values, ElementsAre(1));
    executor.advance(99ms);
    EXPECT_EQ(r.completions, 0);
    executor.advance(1ms);
    EXPECT_EQ(r.completions, 1);
    EXPECT_EQ(subject.subscriberCount(), 0u);
    subject.send(2);
    executor.advance(1s);
    EXPECT_THAT(r.values, ElementsAre(1));
    EXPECT_EQ(r.completions, 1);
}

TEST_F(ReactiveOnExecutor, TimeoutCountsFromSubscriptionWhenNothingArrives) {
    auto c = r.attach(source.timeout(100ms, executor));
    executor.advance(99ms);
    EXPECT_EQ(r.completions, 0);
    executor.advance(1ms);
    EXPECT_EQ(r.completions, 1);
}

// Two subscriptions share the subject, one ended by the source and one by its own cancel. The
// second that follows passes both deadlines: the first keeps the single completion it got from the
// source, and the cancelled one gets none.
TEST_F(ReactiveOnExecutor, TimeoutAfterTheSourceFinishedOrACancelStaysQuiet) {
    auto finished = r.attach(source.timeout(100ms, executor));
    Recorder<int> cancelled;
    auto c = cancelled.attach(source.timeout(100ms, executor));
    c.cancel();
    subject.send(Completion::finished);
    executor.advance(1s);
    EXPECT_EQ(r.completions, 1);
    EXPECT_EQ(cancelled.completions, 0);
}

TEST(ReactiveReceiveOnQueue, KeepsOrderAcrossAThreadHop) {
    DispatchQueue queue(DispatchQueue::uniqueLabel("co.sorven.tests.reactive"));
    PassthroughSubject<int> subject;
    constexpr int kCount = 2000;
    // These are plain objects written on the queue's thread and read by the test's thread. The
    // promise orders the two sides: it is set in the completion, after the values, and the test
    // reads only once its future is ready.
    std::vector<int> received;
    bool allOnQueue = true;
    std::promise<void> done;
    auto c = subject.eraseToAnyPublisher().receiveOn(queue).sink(
        [&](int v) {
            allOnQueue = allOnQueue && queue.isCurrent();
            received.push_back(v);
        },
        [&] { done.set_value(); });
    for (int i = 0; i < kCount; ++i) subject.send(i);
    subject.send(Completion::finished);
    // The limit turns a completion that never comes into a failure instead of a hang.
    ASSERT_EQ(done.get_future().wait_for(30s), std::future_status::ready);
    // The size is checked first because the loop below indexes received up to kCount.
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(received[i], i);
    EXPECT_TRUE(allOnQueue);
}

}  // namespace
}  // namespace sorven
