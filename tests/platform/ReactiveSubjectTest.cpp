// Subjects: who receives what, completion, and cancelling in the middle of a
// delivery.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/ReactiveRecorder.h"

namespace sorven {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Recorder;

// The late recorder joins between 1 and 2 and so misses 1. After the first finish both the 3 and
// the second finish are ignored, and the subject has let its subscribers go. Somebody who
// subscribes after that gets the completion at once and no values.
TEST(ReactivePassthroughSubject, DeliversToCurrentSubscribersOnlyAndFinishesOnce) {
    PassthroughSubject<int> subject;
    Recorder<int> early, late;
    auto a = early.attach(subject.eraseToAnyPublisher());
    subject.send(1);
    auto b = late.attach(subject.eraseToAnyPublisher());
    subject.send(2);
    subject.send(Completion::finished);
    subject.send(3);
    subject.send(Completion::finished);

    EXPECT_THAT(early.values, ElementsAre(1, 2));
    EXPECT_THAT(late.values, ElementsAre(2));
    EXPECT_EQ(early.completions, 1);
    EXPECT_EQ(late.completions, 1);
    EXPECT_EQ(subject.subscriberCount(), 0u);

    Recorder<int> afterEnd;
    auto c = afterEnd.attach(subject.eraseToAnyPublisher());
    EXPECT_THAT(afterEnd.values, IsEmpty());
    EXPECT_EQ(afterEnd.completions, 1);
}

TEST(ReactiveCurrentValueSubject, NewSubscriberStartsFromCurrentValueWhichIsStoredBeforeDelivery) {
    CurrentValueSubject<std::string> subject("a");
    Recorder<std::string> first;
    auto a = first.attach(subject.eraseToAnyPublisher());
    std::vector<std::string> seenInside;
    // Reading value() from inside the delivery shows which comes first, storing or delivering. If
    // a send delivered before it stored, this list would trail one behind and hold "a", "a", "b".
    auto b = subject.sink([&](const std::string&) { seenInside.push_back(subject.value()); });
    subject.send("b");

    Recorder<std::string> second;
    auto c = second.attach(subject.eraseToAnyPublisher());
    subject.send("c");

    EXPECT_THAT(first.values, ElementsAre("a", "b", "c"));
    EXPECT_THAT(second.values, ElementsAre("b", "c"));
    EXPECT_THAT(seenInside, ElementsAre("a", "b", "c"));
    EXPECT_EQ(subject.value(), "c");

    // Finishing freezes the subject: "ignored" is neither delivered nor stored, so value() still
    // answers "c". A new subscriber is given only the completion, not the last value.
    subject.send(Completion::finished);
    subject.send("ignored");
    Recorder<std::string> afterEnd;
    auto d = afterEnd.attach(subject.eraseToAnyPublisher());
    EXPECT_THAT(afterEnd.values, IsEmpty());
    EXPECT_EQ(afterEnd.completions, 1);
    EXPECT_EQ(subject.value(), "c");
}

TEST(ReactiveCancel, CancelledSubscriptionReceivesNothingMoreAndIsDropped) {
    PassthroughSubject<int> subject;
    Recorder<int> r;
    auto c = r.attach(subject.eraseToAnyPublisher());
    subject.send(1);
    c.cancel();
    // Cancelling twice is allowed, and the second call changes nothing.
    c.cancel();
    subject.send(2);
    subject.send(Completion::finished);
    EXPECT_THAT(r.values, ElementsAre(1));
    EXPECT_EQ(r.completions, 0);
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(ReactiveCancel, SinkCancellingItselfDuringDeliveryStopsOnlyItself) {
    PassthroughSubject<int> subject;
    std::vector<int> selfCancelling;
    // The sink reaches its own subscription through this variable. That works because a
    // passthrough subject delivers nothing on subscribing, so the assignment is complete before
    // the first send. The other recorder must still get 1 in the same send, after the list of
    // subscribers has changed.
    Cancellable self;
    self = subject.sink([&](int v) {
        selfCancelling.push_back(v);
        self.cancel();
    });
    Recorder<int> other;
    auto o = other.attach(subject.eraseToAnyPublisher());
    subject.send(1);
    subject.send(2);
    EXPECT_THAT(selfCancelling, ElementsAre(1));
    EXPECT_THAT(other.values, ElementsAre(1, 2));
}

TEST(ReactiveCancel, SinkDestroyingItsOwnCancellableDuringDeliveryIsSafe) {
    // The sink's closure owns state; dropping the Cancellable from inside must
    // not free the closure while it runs (ASan catches it if it does).
    PassthroughSubject<int> subject;
    // The closure holds a copy of this pointer, so its use count tells whether the closure still
    // exists: back at 1, the test's own copy is the last.
    auto calls = std::make_shared<int>(0);
    std::optional<Cancellable> holder;
    holder.emplace(subject.sink([&holder, calls, big = std::string(256, 'x')](int) {
        holder.reset();
        // The subscription is gone by now, yet this line and the next read the closure's own
        // captures. They are valid only if the delivery keeps the closure alive until the call
        // returns.
        ++*calls;
        EXPECT_EQ(big.size(), 256u);
    }));
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(*calls, 1);
    EXPECT_EQ(calls.use_count(), 1);  // the closure was released once the delivery ended
}

// The first sink subscribed earlier and is served earlier, so it cancels the second before the
// second's turn for the value 1. A send therefore has to look at each subscriber's state when its
// turn comes, not only when the send begins.
TEST(ReactiveCancel, SinkCancellingAnotherDuringDeliveryStopsItEvenForTheCurrentValue) {
    PassthroughSubject<int> subject;
    Cancellable second;
    Recorder<int> first;
    auto f = subject.sink([&](int v) {
        first.values.push_back(v);
        second.cancel();
    });
    Recorder<int> secondRecord;
    second = secondRecord.attach(subject.eraseToAnyPublisher());
    subject.send(1);
    subject.send(2);
    EXPECT_THAT(first.values, ElementsAre(1, 2));
    EXPECT_THAT(secondRecord.values, IsEmpty());
}

TEST(ReactiveCancel, SinkSubscribingDuringDeliveryJoinsFromTheNextSend) {
    PassthroughSubject<int> subject;
    Recorder<int> joined;
    std::optional<Cancellable> joinedHandle;
    auto c = subject.sink([&](int) {
        // The check lets only the first delivery subscribe; without it the 2 would replace the
        // handle. A subscriber added while 1 is being delivered is not part of that send and
        // starts with 2.
        if (!joinedHandle) joinedHandle.emplace(joined.attach(subject.eraseToAnyPublisher()));
    });
    subject.send(1);
    subject.send(2);
    EXPECT_THAT(joined.values, ElementsAre(2));
}

TEST(ReactiveCancel, CancelInsideCompletionAndAfterSubjectIsGoneIsHarmless) {
    Cancellable kept;
    Recorder<int> r;
    {
        auto subject = std::make_unique<PassthroughSubject<int>>();
        auto publisher = subject->eraseToAnyPublisher();
        kept = r.attach(publisher);
        Cancellable inCompletion;
        // This sink has no value handler, so the send of 1 must cope with an empty one. Its
        // completion handler cancels the subscription that is just finishing, which must leave it
        // inactive.
        inCompletion = subject->sink(nullptr, [&] { inCompletion.cancel(); });
        subject->send(1);
        subject->send(Completion::finished);
        EXPECT_FALSE(inCompletion.isActive());
    }
    // The subject and the publisher ended with the block above, so this cancel has no subject left
    // to reach. The recorder keeps what it got before.
    kept.cancel();
    EXPECT_THAT(r.values, ElementsAre(1));
    EXPECT_EQ(r.completions, 1);
}

// The subject object ends with the inner block, but the publisher made from it still works: a
// recorder attached afterwards receives the current value, 4. The state is therefore shared with
// the publisher and not owned by the subject alone.
TEST(ReactiveCancel, PublisherKeepsSubjectStateAliveForItsSubscribers) {
    AnyPublisher<int> publisher;
    Recorder<int> r;
    Cancellable c;
    {
        CurrentValueSubject<int> subject(4);
        publisher = subject.eraseToAnyPublisher();
        c = r.attach(publisher);
    }
    Recorder<int> later;
    auto d = later.attach(publisher);
    EXPECT_THAT(r.values, ElementsAre(4));
    EXPECT_THAT(later.values, ElementsAre(4));
}

// One send reaches three sinks and makes the count 3. The set then ends with its scope, which
// cancels all three, so the second send leaves the count as it was.
TEST(ReactiveCancellableSet, CancelsEverySubscriptionWhenCleared) {
    PassthroughSubject<int> subject;
    int count = 0;
    {
        CancellableSet set;
        for (int i = 0; i < 3; ++i) set.insert(subject.sink([&](int) { ++count; }));
        subject.send(1);
    }
    subject.send(2);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

}  // namespace
}  // namespace sorven
