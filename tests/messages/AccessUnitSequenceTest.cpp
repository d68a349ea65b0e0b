// The per-type counters that number video messages. Each test here touches
// its own record types' counters only through numbered construction, so the
// expectations hold whatever order the tests run in.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "kit/messages/AccessUnitMessage.h"

namespace sorven {
namespace {

TEST(AccessUnitSequence, FirstNumberedMessageOfATypeCarriesZero) {
    // Nothing else in this program builds a numbered RawH264Data.
    EXPECT_EQ(RawH264Data(ByteBuffer()).sequenceNumber, 0u);
    EXPECT_EQ(RawH264Data(ByteBuffer()).sequenceNumber, 1u);
}

TEST(AccessUnitSequence, CountersAreSeparatePerTypeAndUntouchedByExplicitNumbers) {
    const auto start = RawHEVCData::peekSequenceNumber();
    const RawHEVCData first{ByteBuffer()};
    const HEVCData other{ByteBuffer()};
    const RawHEVCData explicitNumber(7, ByteBuffer());
    const auto unpacked = RawHEVCData::unpack(RawHEVCData(99, ByteBuffer()).pack().contiguousData());
    const RawHEVCData second{ByteBuffer()};
    EXPECT_EQ(first.sequenceNumber, start);
    EXPECT_EQ(second.sequenceNumber, start + 1);
    EXPECT_EQ(explicitNumber.sequenceNumber, 7u);
    ASSERT_TRUE(unpacked.ok());
    EXPECT_EQ(unpacked.value().sequenceNumber, 99u);
    EXPECT_EQ(other.sequenceNumber + 1, HEVCData::peekSequenceNumber());
}

// Numbered construction from several threads never hands out a number twice.
TEST(AccessUnitSequence, ConcurrentConstructionNumbersEveryMessageOnce) {
    constexpr int threads = 8;
    constexpr int perThread = 5000;
    const auto start = H264Data::peekSequenceNumber();
    std::vector<std::vector<std::uint32_t>> numbers(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) numbers[t].push_back(H264Data(ByteBuffer()).sequenceNumber);
        });
    }
    for (auto& worker : workers) worker.join();
    std::set<std::uint32_t> all;
    for (const auto& list : numbers) all.insert(list.begin(), list.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(threads * perThread));
    EXPECT_EQ(*all.begin(), start);
    EXPECT_EQ(*all.rbegin(), start + threads * perThread - 1);
}

}  // namespace
}  // namespace sorven
