// Many threads at once: senders, subscribers coming and going, and readers.
// Correctness is checked by counts and per-sender order; crashes and races are
// what the sanitizer build looks for here.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "kit/platform/DispatchQueue.h"
#include "kit/platform/reactive/Reactive.h"

namespace sorven {
namespace {

constexpr int kSenders = 8;
constexpr int kPerSender = 2000;

struct Event {
    int sender;
    int sequence;
};

// A subscription that either its own sink or the thread that made it cancels,
// whichever comes first; `Cancellable` itself is not meant to be cancelled
// from two threads at once, so exactly one of them does.
struct RacingHandle {
    std::atomic<bool> ready{false};
    std::atomic<bool> claimed{false};
    Cancellable handle;

    void cancelOnce() {
        if (ready.load(std::memory_order_acquire) && !claimed.exchange(true)) handle.cancel();
    }
};

// Subscribes and cancels in a loop until told to stop, half the time from
// inside a delivery running on a sender's thread.
template <class Publisher>
std::thread churn(const Publisher& publisher, std::atomic<bool>& stop, std::atomic<long>& churnDeliveries) {
    return std::thread([&publisher, &stop, &churnDeliveries] {
        while (!stop.load()) {
            auto racing = std::make_shared<RacingHandle>();
            racing->handle = publisher.sink([racing, &churnDeliveries](const Event&) {
                churnDeliveries.fetch_add(1, std::memory_order_relaxed);
                racing->cancelOnce();
            });
            racing->ready.store(true, std::memory_order_release);
            Cancellable plain = publisher.sink(
                [&churnDeliveries](const Event&) { churnDeliveries.fetch_add(1, std::memory_order_relaxed); });
            std::this_thread::yield();
            plain.cancel();
            racing->cancelOnce();
        }
    });
}

// Every value sent by one sender reaches a steady subscriber, in that sender's order.
struct SteadyCheck {
    std::atomic<long> total{0};
    std::array<int, kSenders> lastSeen;
    std::atomic<bool> outOfOrder{false};

    SteadyCheck() { lastSeen.fill(-1); }
    void see(const Event& e) {
        // Deliveries run on the sender's thread, so each slot has one writer.
        if (e.sequence != lastSeen[e.sender] + 1) outOfOrder = true;
        lastSeen[e.sender] = e.sequence;
        total.fetch_add(1, std::memory_order_relaxed);
    }
};

template <class Send>
void runSenders(Send send) {
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([s, &send] {
            for (int i = 0; i < kPerSender; ++i) send(Event{s, i});
        });
    }
    for (auto& t : senders) t.join();
}

TEST(ReactiveConcurrency, SubjectWithConcurrentSendersAndChurningSubscribers) {
    PassthroughSubject<Event> subject;
    auto publisher = subject.eraseToAnyPublisher();
    SteadyCheck steady;
    auto keep = publisher.sink([&](const Event& e) { steady.see(e); });

    std::atomic<bool> stop{false};
    std::atomic<long> churnDeliveries{0};
    std::thread a = churn(publisher, stop, churnDeliveries);
    std::thread b = churn(publisher, stop, churnDeliveries);
    runSenders([&](const Event& e) { subject.send(e); });
    stop = true;
    a.join();
    b.join();

    EXPECT_EQ(steady.total.load(), long{kSenders} * kPerSender);
    EXPECT_FALSE(steady.outOfOrder.load());
    EXPECT_EQ(subject.subscriberCount(), 1u);
}

TEST(ReactiveConcurrency, PublishedWithConcurrentAssignmentsReadersAndSubscribers) {
    Published<Event> property{Event{-1, -1}};
    auto publisher = property.publisher();
    SteadyCheck steady;
    auto keep = publisher.sink([&](const Event& e) {
        if (e.sender >= 0) steady.see(e);
    });

    std::atomic<bool> stop{false};
    std::atomic<long> churnDeliveries{0};
    std::atomic<bool> tornRead{false};
    std::thread reader([&] {
        while (!stop.load()) {
            Event e = property.get();
            if ((e.sender < 0) != (e.sequence < 0)) tornRead = true;
        }
    });
    std::thread a = churn(publisher, stop, churnDeliveries);
    runSenders([&](const Event& e) { property = e; });
    stop = true;
    a.join();
    reader.join();

    EXPECT_EQ(steady.total.load(), long{kSenders} * kPerSender);
    EXPECT_FALSE(steady.outOfOrder.load());
    EXPECT_FALSE(tornRead.load());
    Event last = property.get();
    EXPECT_EQ(last.sequence, kPerSender - 1);  // the final value is some sender's last assignment
}

TEST(ReactiveConcurrency, OperatorChainAcrossThreadsWithConcurrentCancel) {
    DispatchQueue queue(DispatchQueue::uniqueLabel("co.sorven.tests.reactive"));
    PassthroughSubject<Event> subject;
    auto chain = subject.eraseToAnyPublisher()
                     .filter([](const Event& e) { return e.sequence % 2 == 0; })
                     .map([](const Event& e) {
                         return Event{e.sender, e.sequence / 2};
                     })
                     .removeDuplicates([](const Event& x, const Event& y) {
                         return x.sender == y.sender && x.sequence == y.sequence;
                     })
                     .receiveOn(queue);
    std::atomic<long> delivered{0};
    std::atomic<bool> stop{false};
    std::atomic<long> churnDeliveries{0};
    std::thread a = churn(chain, stop, churnDeliveries);
    auto combined = combineLatest(chain, subject.eraseToAnyPublisher()).map([](const std::tuple<Event, Event>& t) {
        return std::get<0>(t);
    });
    std::thread b = churn(combined, stop, churnDeliveries);
    std::promise<void> drained;
    {
        auto keep = chain.sink([&](const Event&) { delivered.fetch_add(1); });
        runSenders([&](const Event& e) { subject.send(e); });
        stop = true;
        a.join();
        b.join();
        queue.post([&] { drained.set_value(); });
        ASSERT_EQ(drained.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
    EXPECT_EQ(delivered.load(), long{kSenders} * kPerSender / 2);
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

}  // namespace
}  // namespace sorven
