/*
 * Checks the locked value wrapper and its lock helper: concurrent additions are all counted,
 * subtraction on unsigned values stops at zero, changes made on one thread are read on another,
 * and an exception leaves the mutex free.
 */
#include "kit/core/Atomic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

using sorven::Atomic;

TEST(Atomic, EightThreadsLoseNoUpdate) {
    Atomic<int> counter(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) counter += 1;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter.value(), 8 * 20000);
}

TEST(Atomic, SubtractionTable) {
    struct Case {
        std::uint32_t start, minus, expected;
    };
    // 3 - 5 gives 0 where plain unsigned arithmetic would wrap to 4294967294.
    for (auto c : {Case{0, 1, 0}, Case{2, 1, 1}, Case{1, 1, 0}, Case{3, 5, 0}}) {
        Atomic<std::uint32_t> u(c.start);
        u -= c.minus;
        EXPECT_EQ(u.value(), c.expected) << c.start << " - " << c.minus;
    }
    // A signed value has no such floor and goes below zero.
    Atomic<int> s(0);
    s -= 1;
    EXPECT_EQ(s.value(), -1);
}

TEST(Atomic, ReplaceAndMutateAreSeenByOtherThreads) {
    Atomic<std::vector<int>> list;
    std::thread([&] { list.mutate([](auto& v) { v.push_back(7); }); }).join();
    EXPECT_EQ(list.value(), std::vector<int>{7});
    Atomic<bool> flag(false);
    flag >> true;
    EXPECT_TRUE(flag.value());
}

TEST(Atomic, WithLockReleasesOnThrow) {
    std::mutex m;
    EXPECT_THROW(sorven::withLock(m, []() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_TRUE(m.try_lock());
    // std::mutex is not recursive, so it must be free before the next withLock.
    m.unlock();
    EXPECT_EQ(sorven::withLock(m, [] { return 5; }), 5);
}
