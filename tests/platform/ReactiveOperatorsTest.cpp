// The synchronous operators and combineLatest, driven by subjects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ReactiveRecorder.h"

namespace sorven {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::Recorder;

// Drives operators from subjects into a Recorder and compares the values and completions that come
// out. Operators from int to int share one parameterised test: a case holds a function that puts
// the operator on a publisher, the values to send and those expected. The separate tests cover
// what such a table does not show, such as a changed value type, cancelling from inside a sink and
// the combining of several inputs. Where release of a source matters, they read the subject's
// subscriberCount while the subscription handle is still in scope.
struct OperatorCase {
    std::string name;
    std::function<AnyPublisher<int>(const AnyPublisher<int>&)> apply;
    std::vector<int> input;
    std::vector<int> expected;
};

class ReactiveOperator : public ::testing::TestWithParam<OperatorCase> {};

TEST_P(ReactiveOperator, TransformsValuesAndPassesCompletionOnce) {
    const auto& c = GetParam();
    PassthroughSubject<int> subject;
    Recorder<int> r;
    // Attached before the first send, because a PassthroughSubject does not replay earlier values.
    auto handle = r.attach(c.apply(subject.eraseToAnyPublisher()));
    for (int v : c.input) subject.send(v);
    subject.send(Completion::finished);
    EXPECT_THAT(r.values, ElementsAreArray(c.expected));
    // For first() the operator has already finished when the subject does, so a count of 1 also
    // shows that the second completion is held back.
    EXPECT_EQ(r.completions, 1);
}

// The last argument makes each case's name part of its test name, so names must be unique and keep
// to characters GoogleTest accepts, such as letters and digits. The predicate case compares tens:
// 15 is dropped after 11 and 29 after 21, while 12 passes because the last value let through was
// 21.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReactiveOperator,
    ::testing::Values(
        OperatorCase{"map", [](auto& p) { return p.map([](int v) { return v * 10; }); }, {1, 2, 3}, {10, 20, 30}},
        OperatorCase{
            "filter", [](auto& p) { return p.filter([](int v) { return v % 2 == 0; }); }, {1, 2, 3, 4}, {2, 4}},
        OperatorCase{
            "compactMap",
            [](auto& p) { return p.compactMap([](int v) { return v > 0 ? std::optional(v * 2) : std::nullopt; }); },
            {-1, 1, 0, 2},
            {2, 4}},
        OperatorCase{"removeDuplicatesKeepsNonAdjacentRepeats",
                     [](auto& p) { return p.removeDuplicates(); },
                     {1, 1, 2, 2, 1, 3, 3},
                     {1, 2, 1, 3}},
        OperatorCase{"removeDuplicatesWithPredicate",
                     [](auto& p) { return p.removeDuplicates([](int a, int b) { return a / 10 == b / 10; }); },
                     {11, 15, 21, 29, 12},
                     {11, 21, 12}},
        OperatorCase{"dropFirstDefault", [](auto& p) { return p.dropFirst(); }, {1, 2, 3}, {2, 3}},
        OperatorCase{"dropFirstNone", [](auto& p) { return p.dropFirst(0); }, {1, 2}, {1, 2}},
        OperatorCase{"dropFirstMoreThanSent", [](auto& p) { return p.dropFirst(5); }, {1, 2, 3}, {}},
        OperatorCase{"firstOnlyOnce", [](auto& p) { return p.first(); }, {4, 5, 6}, {4}},
        OperatorCase{"firstOfNothing", [](auto& p) { return p.first(); }, {}, {}},
        OperatorCase{"chain",
                     [](auto& p) {
                         // The input becomes 0, 1, 2, 3, 4 after the filter, 0, 0, 1, 1, 2 after
                         // halving and 0, 1, 2 without repeats; dropping the first leaves 1, 2.
                         return p.filter([](int v) { return v >= 0; })
                             .map([](int v) { return v / 2; })
                             .removeDuplicates()
                             .dropFirst();
                     },
                     {0, 1, -5, 2, 3, 4},
                     {1, 2}}),
    [](const auto& info) { return info.param.name; });

TEST(ReactiveMap, ChangesTheValueType) {
    PassthroughSubject<int> subject;
    Recorder<std::string> r;
    auto c = r.attach(subject.eraseToAnyPublisher().map([](int v) { return std::to_string(v) + "fps"; }));
    subject.send(30);
    EXPECT_THAT(r.values, ElementsAre("30fps"));
}

TEST(ReactiveFirst, FinishesAndReleasesTheSourceRightAfterTheFirstValue) {
    PassthroughSubject<int> subject;
    Recorder<int> r;
    auto c = r.attach(subject.eraseToAnyPublisher().first());
    subject.send(1);
    EXPECT_EQ(r.completions, 1);
    // `c` is still alive here, so it was first() that let go of the subject, not the handle's
    // destruction.
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(ReactiveFirst, OfASourceThatDeliversWhileSubscribingStillReleasesIt) {
    CurrentValueSubject<int> subject(9);
    Recorder<int> r;
    // The 9 arrives while this call is still subscribing, so first() is done before the source's
    // subscription is fully set up and must still release it.
    auto c = r.attach(subject.eraseToAnyPublisher().first());
    subject.send(10);
    EXPECT_THAT(r.values, ElementsAre(9));
    EXPECT_EQ(r.completions, 1);
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(ReactiveFirst, SinkCancellingOnTheValueGetsNoCompletion) {
    PassthroughSubject<int> subject;
    int completions = 0;
    Cancellable c;
    // The sink cancels through `c`, which is assigned only once sink() returns. That works because
    // this subject delivers nothing during subscription; the first value comes with the send
    // below.
    c = subject.eraseToAnyPublisher().first().sink([&](int) { c.cancel(); }, [&] { ++completions; });
    subject.send(1);
    EXPECT_EQ(completions, 0);
}

TEST(ReactiveJust, DeliversOneValueThenFinishes) {
    Recorder<int> just, empty, never, defaulted;
    auto a = just.attach(AnyPublisher<int>::just(3));
    auto b = empty.attach(AnyPublisher<int>::empty());
    auto c = never.attach(AnyPublisher<int>::never());
    // A default-constructed publisher behaves like empty() and finishes at once, unlike never().
    auto d = defaulted.attach(AnyPublisher<int>{});
    EXPECT_THAT(just.values, ElementsAre(3));
    EXPECT_EQ(just.completions, 1);
    EXPECT_THAT(empty.values, IsEmpty());
    EXPECT_EQ(empty.completions, 1);
    EXPECT_EQ(never.completions, 0);
    EXPECT_EQ(defaulted.completions, 1);
}

TEST(ReactiveCombineLatest, EmitsOnlyOnceEveryInputHasAValue) {
    PassthroughSubject<int> a;
    PassthroughSubject<std::string> b;
    Recorder<std::tuple<int, std::string>> r;
    auto c = r.attach(combineLatest(a.eraseToAnyPublisher(), b.eraseToAnyPublisher()));
    a.send(1);
    a.send(2);
    EXPECT_THAT(r.values, IsEmpty());
    b.send("x");
    a.send(3);
    b.send("y");
    // The 1 was replaced by 2 before `b` had a value, so it appears in no tuple. After that, each
    // send emits one tuple with the other input's latest value.
    EXPECT_THAT(r.values, ElementsAre(std::tuple(2, "x"), std::tuple(3, "x"), std::tuple(3, "y")));
}

TEST(ReactiveCombineLatest, ThreeInputsWaitForTheSlowestThenTrackEach) {
    PassthroughSubject<int> a;
    CurrentValueSubject<bool> b(true);
    PassthroughSubject<double> c;
    Recorder<std::tuple<int, bool, double>> r;
    auto h = r.attach(combineLatest(a.eraseToAnyPublisher(), b.eraseToAnyPublisher(), c.eraseToAnyPublisher()));
    a.send(1);
    // `b` has held true since subscribing, so only `c` is missing; its 0.5 brings the first tuple.
    EXPECT_THAT(r.values, IsEmpty());
    c.send(0.5);
    b.send(false);
    EXPECT_THAT(r.values, ElementsAre(std::tuple(1, true, 0.5), std::tuple(1, false, 0.5)));
}

TEST(ReactiveCombineLatest, InputsThatDeliverWhileSubscribingEmitAtOnce) {
    CurrentValueSubject<int> a(1);
    Published<int> b{2};
    Recorder<std::tuple<int, int>> r;
    auto c = r.attach(combineLatest(a.eraseToAnyPublisher(), b.publisher()));
    // Exactly one tuple: the first input to deliver has nothing to pair with, and the second
    // completes the pair.
    EXPECT_THAT(r.values, ElementsAre(std::tuple(1, 2)));
}

TEST(ReactiveCombineLatest, FinishesWhenAllFinishOrWhenOneFinishesEmpty) {
    {
        PassthroughSubject<int> a, b;
        Recorder<std::tuple<int, int>> r;
        auto c = r.attach(combineLatest(a.eraseToAnyPublisher(), b.eraseToAnyPublisher()));
        a.send(1);
        b.send(2);
        a.send(Completion::finished);
        EXPECT_EQ(r.completions, 0);
        b.send(3);  // a finished but its latest value still combines
        b.send(Completion::finished);
        EXPECT_THAT(r.values, ElementsAre(std::tuple(1, 2), std::tuple(1, 3)));
        EXPECT_EQ(r.completions, 1);
    }
    {
        PassthroughSubject<int> a, b;
        Recorder<std::tuple<int, int>> r;
        auto c = r.attach(combineLatest(a.eraseToAnyPublisher(), b.eraseToAnyPublisher()));
        a.send(1);
        // `b` ends without a value, so no tuple can ever form. The result finishes at once and
        // drops `a`, although `a` is still running.
        b.send(Completion::finished);
        EXPECT_EQ(r.completions, 1);
        EXPECT_EQ(a.subscriberCount(), 0u);
    }
}

TEST(ReactiveCombineLatest, CancelReleasesEveryInput) {
    PassthroughSubject<int> a, b;
    Recorder<std::tuple<int, int>> r;
    auto c = r.attach(combineLatest(a.eraseToAnyPublisher(), b.eraseToAnyPublisher()));
    a.send(1);
    c.cancel();
    // `a` already holds 1, so without the cancel this would emit the tuple (1, 2).
    b.send(2);
    EXPECT_THAT(r.values, IsEmpty());
    EXPECT_EQ(a.subscriberCount(), 0u);
    EXPECT_EQ(b.subscriberCount(), 0u);
}

}  // namespace
}  // namespace sorven
