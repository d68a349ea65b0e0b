// The gate through which other threads reach a part: closing it waits for
// the call in progress, and a call after it never reaches the part.
#include "kit/platform/PartGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace sorven {
namespace {

using namespace std::chrono_literals;

struct Counter {
    std::atomic<int> calls{0};
    int answer() {
        ++calls;
        return 7;
    }
};

TEST(PartGate, ClosingWaitsForTheCallInProgressAndLaterCallsGetTheAnswerForAGonePart) {
    Counter part;
    PartGate<Counter> gate(&part);
    std::promise<void> entered, leave;
    auto leaving = leave.get_future().share();
    std::thread caller([&] {
        const int answer = gate.ask(
            [&](Counter& counter) {
                entered.set_value();
                leaving.wait();
                return counter.answer();
            },
            [] { return -1; });
        EXPECT_EQ(answer, 7);
    });
    entered.get_future().wait();

    auto closing = std::async(std::launch::async, [&] { gate.close(); });
    // Still inside the call: the gate stays closing. (No timing decides the
    // outcome: a close that did not wait would return here and fail below.)
    EXPECT_EQ(closing.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(part.calls, 0);
    leave.set_value();
    closing.get();
    EXPECT_EQ(part.calls, 1) << "the call in progress finished before the close returned";
    caller.join();

    EXPECT_EQ(gate.ask([](Counter& counter) { return counter.answer(); }, [] { return -1; }), -1);
    gate.ask([](Counter& counter) { counter.answer(); });
    EXPECT_EQ(part.calls, 1);

    gate.open(part);
    EXPECT_EQ(gate.ask([](Counter& counter) { return counter.answer(); }, [] { return -1; }), 7);
}

TEST(PartGate, CallsRunSideBySideAndNestWithoutWaitingForEachOther) {
    Counter part;
    PartGate<Counter> gate(&part);
    std::promise<void> firstInside;
    std::promise<void> secondDone;
    std::thread first([&] {
        gate.ask([&](Counter&) {
            firstInside.set_value();
            // The other thread's call, and a nested one, go through meanwhile.
            secondDone.get_future().wait();
            EXPECT_EQ(gate.ask([](Counter& counter) { return counter.answer(); }, [] { return -1; }), 7);
        });
    });
    firstInside.get_future().wait();
    EXPECT_EQ(gate.ask([](Counter& counter) { return counter.answer(); }, [] { return -1; }), 7);
    secondDone.set_value();
    first.join();
    EXPECT_EQ(part.calls, 2);
}

}  // namespace
}  // namespace sorven
